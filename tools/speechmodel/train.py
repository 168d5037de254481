#!/usr/bin/python3
"""Trains the test speech model on the output of make_data.py.

Usage: train.py DATA_DIR CHECKPOINT [--minutes M] [--threads 2] [--seed 7] [--init CKPT | --init-export DIR]

Runs until the time budget is spent, evaluates the greedy word error rate on the validation split every few hundred
steps and keeps the checkpoint with the lowest one. Words decoded from a non-speech validation utterance (empty
transcript) count as errors. The held-out split is never used here: it is the test set. Uses at most --threads CPU
threads.

--init-export continues from an exported model directory (see from_onnx.py); its batch norms are folded into the
convolutions, so they stay in inference mode while training.
"""

import argparse
import math
import os
import random
import sys
import time

import numpy as np

# OpenMP threads that spin while they wait for each other lose most of their time on a machine whose cores are
# busy with other work; passive waiting was twice as fast per step on a shared 8-core machine. Set before torch
# loads its OpenMP runtime.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
import torch  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import grammar  # noqa: E402
from from_onnx import load_exported  # noqa: E402
from model import LogMel, Transducer  # noqa: E402


def word_errors(ref, hyp):
    """Levenshtein distance between two word lists."""
    prev = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        cur = [i] + [0] * len(hyp)
        for j, h in enumerate(hyp, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r != h))
        prev = cur
    return prev[-1]


def load_split(path, frontend, words):
    """[(features [80, T] float16, token ids, text)]; the features are cached beside the audio."""
    cache = path[:-len(".npz")] + ".features.pt"
    if os.path.exists(cache):
        feats_list, texts = torch.load(cache)
    else:
        data = np.load(path)
        audio, offsets, texts = data["audio"], data["offsets"], [str(t) for t in data["texts"]]
        feats_list = []
        for i in range(len(texts)):
            wave = torch.from_numpy(audio[offsets[i]:offsets[i + 1]].astype(np.float32) / 32768.0)
            feats_list.append(frontend.fast(wave).half())
        torch.save((feats_list, texts), cache + ".part")
        os.replace(cache + ".part", cache)  # a reader in another process never sees half a file
    index = {w: i for i, w in enumerate(words)}
    return [(f, [index[w] for w in t.split()], t) for f, t in zip(feats_list, texts)]


def spec_augment(feats, rng):
    feats = feats.clone()
    n_mels, frames = feats.shape
    for _ in range(2):
        w = rng.randint(0, 8)
        f0 = rng.randint(0, n_mels - w)
        feats[f0:f0 + w] = 0.0
    for _ in range(2):
        w = rng.randint(0, min(10, max(frames // 10, 1)))
        t0 = rng.randint(0, max(frames - w, 0))
        feats[:, t0:t0 + w] = 0.0
    return feats


def batches(items, rng, max_frames):
    order = sorted(range(len(items)), key=lambda i: items[i][0].shape[1] + rng.random() * 30)
    out, cur, longest = [], [], 0
    for i in order:
        n = items[i][0].shape[1]
        if cur and max(longest, n) * (len(cur) + 1) > max_frames:
            out.append(cur)
            cur, longest = [], 0
        cur.append(i)
        longest = max(longest, n)
    if cur:
        out.append(cur)
    rng.shuffle(out)
    return out


def collate(items, idx, rng):
    feats = [spec_augment(items[i][0].float(), rng) for i in idx]
    lens = torch.tensor([f.shape[1] for f in feats])
    x = torch.zeros(len(idx), feats[0].shape[0], int(lens.max()))
    for b, f in enumerate(feats):
        x[b, :, :f.shape[1]] = f
    tgt_lens = torch.tensor([len(items[i][1]) for i in idx])
    # At least one target column: a batch of only non-speech utterances (empty transcripts) is valid.
    y = torch.zeros(len(idx), max(int(tgt_lens.max()), 1), dtype=torch.long)
    for b, i in enumerate(idx):
        y[b, :len(items[i][1])] = torch.tensor(items[i][1])
    return x, lens, y, tgt_lens


def set_training(model, frozen_norms):
    model.train()
    if frozen_norms:
        for m in model.modules():
            if isinstance(m, torch.nn.BatchNorm1d):
                m.eval()


def evaluate(model, items, words, frozen_norms):
    """(word error rate, non-speech utterances that gave words, non-speech utterances)."""
    model.eval()
    errors = total = noisy = silent = 0
    for feats, _, text in items:
        hyp = [words[k] for k in model.greedy(feats.float().unsqueeze(0), torch.tensor([feats.shape[1]]))]
        errors += word_errors(text.split(), hyp)
        total += len(text.split())
        if not text:
            silent += 1
            noisy += bool(hyp)
    set_training(model, frozen_norms)
    return errors / max(total, 1), noisy, silent


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data")
    ap.add_argument("checkpoint")
    ap.add_argument("--minutes", type=float, default=55.0)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--max-frames", type=int, default=12000, help="padded feature frames per batch")
    ap.add_argument("--lr", type=float, default=1.5e-3)
    ap.add_argument("--init", help="checkpoint to start from (its weights; a fresh optimiser and schedule)")
    ap.add_argument("--init-export", help="exported model directory to start from (batch norms stay frozen)")
    ap.add_argument("--ctc-weight", type=float, default=0.3, help="weight of the auxiliary CTC loss")
    ap.add_argument("--warmup", type=int, default=100, help="warm-up steps of the learning rate")
    ap.add_argument("--eval-every", type=int, default=150)
    ap.add_argument("--eval-at-start", action="store_true", help="score the starting weights first")
    ap.add_argument("--features-only", action="store_true", help="cache the features of DATA_DIR's splits and exit")
    args = ap.parse_args()

    torch.set_num_threads(1)
    if args.features_only:
        # Caches the features of every split in DATA_DIR (run beside a training run while shards appear).
        words = grammar.vocabulary() + ["<blk>"]
        # Last shard first: a training run beside this one computes what it needs from the first shard on.
        for name in sorted(os.listdir(args.data), reverse=True):
            if name.startswith(("train-", "validation")) and name.endswith(".npz") and ".part" not in name:
                load_split(os.path.join(args.data, name), LogMel(), words)
                print(f"features of {name} cached", flush=True)
        return
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)
    words = grammar.vocabulary() + ["<blk>"]
    frontend = LogMel()
    t0 = time.time()
    # validation.npz and every other validation-*.npz (such as the cut-off endings) choose the checkpoint together.
    validation = []
    for name in sorted(os.listdir(args.data)):
        if name.startswith("validation") and name.endswith(".npz") and ".part" not in name:
            validation.extend(load_split(os.path.join(args.data, name), frontend, words))
    train, loaded = [], set()

    def load_new_shards():
        # make_data.py may still be writing shards: every epoch picks up the ones finished since. Shards whose
        # features are cached (by an earlier run or by a --features-only process beside this one) load at once;
        # at most two others have their features computed here per epoch, so training starts early. One thread:
        # the per-utterance transforms are too small to gain from more.
        torch.set_num_threads(1)
        computed = 0
        for name in sorted(os.listdir(args.data)):
            if name.startswith("train-") and name.endswith(".npz") and ".part" not in name and name not in loaded:
                path = os.path.join(args.data, name)
                if not os.path.exists(path[:-len(".npz")] + ".features.pt"):
                    if computed == 2:
                        continue
                    computed += 1
                train.extend(load_split(path, frontend, words))
                loaded.add(name)
        print(f"training set: {len(train)} utterances from {len(loaded)} shards", flush=True)
        torch.set_num_threads(args.threads)

    load_new_shards()
    while not train:
        time.sleep(10)
        load_new_shards()
    print(f"features ready in {time.time() - t0:.0f} s", flush=True)

    frozen_norms = bool(args.init_export)
    if args.init_export:
        model = load_exported(args.init_export, len(words))
    else:
        model = Transducer(len(words))
    if args.init:
        model.load_state_dict(torch.load(args.init)["model"])
    set_training(model, frozen_norms)
    print(f"parameters: {sum(p.numel() for p in model.parameters())}", flush=True)
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-3)
    budget = args.minutes * 60.0
    start = time.time()
    step, best, warmup = 0, float("inf"), args.warmup

    def save(wer):
        torch.save({"model": model.state_dict(), "words": words, "step": step, "wer": wer}, args.checkpoint)

    if args.eval_at_start:
        wer, noisy, silent = evaluate(model, validation, words, frozen_norms)
        print(f"start: validation WER {wer * 100:.2f} %, {noisy} of {silent} non-speech gave words", flush=True)
    while time.time() - start < budget:
        if step:
            load_new_shards()
        for idx in batches(train, rng, args.max_frames):
            elapsed = time.time() - start
            if elapsed >= budget:
                break
            frac = min(elapsed / budget, 1.0)
            lr = args.lr * min(1.0, (step + 1) / warmup) * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * frac)))
            for g in opt.param_groups:
                g["lr"] = lr
            x, lens, y, tgt_lens = collate(train, idx, rng)
            loss = model.loss(x, lens, y, tgt_lens, ctc_weight=args.ctc_weight)
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            opt.step()
            step += 1
            if step % 50 == 0:
                print(f"step {step} t={elapsed / 60:.1f}m lr={lr:.2e} loss={loss.item():.3f}", flush=True)
            if step % args.eval_every == 0:
                wer, noisy, silent = evaluate(model, validation, words, frozen_norms)
                print(f"step {step} validation WER {wer * 100:.2f} %, {noisy} of {silent} non-speech gave words",
                      flush=True)
                if wer <= best:
                    best = wer
                    save(wer)
    wer, noisy, silent = evaluate(model, validation, words, frozen_norms)
    print(f"final step {step} validation WER {wer * 100:.2f} % (best {best * 100:.2f} %), {noisy} of {silent} "
          f"non-speech gave words", flush=True)
    if wer <= best:
        save(wer)


if __name__ == "__main__":
    main()
