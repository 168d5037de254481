#!/usr/bin/python3
"""Trains the test speech model on the output of make_data.py.

Usage: train.py DATA_DIR CHECKPOINT [--minutes M] [--threads 4] [--seed 7]

Runs until the time budget is spent, evaluates the greedy word error rate on the held-out split every few hundred
steps and keeps the checkpoint with the lowest one. Uses at most --threads CPU threads.
"""

import argparse
import math
import os
import random
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import grammar  # noqa: E402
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
        torch.save((feats_list, texts), cache)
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
    y = torch.zeros(len(idx), int(tgt_lens.max()), dtype=torch.long)
    for b, i in enumerate(idx):
        y[b, :len(items[i][1])] = torch.tensor(items[i][1])
    return x, lens, y, tgt_lens


def evaluate(model, items, words):
    model.eval()
    errors = total = 0
    for feats, _, text in items:
        hyp = [words[k] for k in model.greedy(feats.float().unsqueeze(0), torch.tensor([feats.shape[1]]))]
        errors += word_errors(text.split(), hyp)
        total += len(text.split())
    model.train()
    return errors / max(total, 1)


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
    ap.add_argument("--eval-every", type=int, default=150)
    ap.add_argument("--eval-count", type=int, default=100, help="held-out utterances scored during training")
    args = ap.parse_args()

    torch.set_num_threads(1)
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)
    words = grammar.vocabulary() + ["<blk>"]
    frontend = LogMel()
    t0 = time.time()
    heldout = load_split(os.path.join(args.data, "heldout.npz"), frontend, words)
    train, loaded = [], set()

    def load_new_shards():
        # make_data.py may still be writing shards: every epoch picks up the ones finished since. One thread:
        # the per-utterance transforms are too small to gain from more.
        torch.set_num_threads(1)
        for name in sorted(os.listdir(args.data)):
            if name.startswith("train-") and name.endswith(".npz") and ".part" not in name and name not in loaded:
                train.extend(load_split(os.path.join(args.data, name), frontend, words))
                loaded.add(name)
        print(f"training set: {len(train)} utterances from {len(loaded)} shards", flush=True)
        torch.set_num_threads(args.threads)

    load_new_shards()
    while not train:
        time.sleep(10)
        load_new_shards()
    print(f"features ready in {time.time() - t0:.0f} s", flush=True)

    model = Transducer(len(words))
    if args.init:
        model.load_state_dict(torch.load(args.init)["model"])
    print(f"parameters: {sum(p.numel() for p in model.parameters())}", flush=True)
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-3)
    budget = args.minutes * 60.0
    start = time.time()
    step, best, warmup = 0, float("inf"), 100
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
            loss = model.loss(x, lens, y, tgt_lens)
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            opt.step()
            step += 1
            if step % 50 == 0:
                print(f"step {step} t={elapsed / 60:.1f}m lr={lr:.2e} loss={loss.item():.3f}", flush=True)
            if step % args.eval_every == 0:
                wer = evaluate(model, heldout[:args.eval_count], words)
                print(f"step {step} held-out WER {wer * 100:.2f} %", flush=True)
                if wer <= best:
                    best = wer
                    torch.save({"model": model.state_dict(), "words": words, "step": step, "wer": wer},
                               args.checkpoint)
    wer = evaluate(model, heldout[:args.eval_count], words)
    print(f"final step {step} held-out WER {wer * 100:.2f} % (best {best * 100:.2f} %)", flush=True)
    if wer <= best:
        torch.save({"model": model.state_dict(), "words": words, "step": step, "wer": wer}, args.checkpoint)


if __name__ == "__main__":
    main()
