#!/usr/bin/python3
"""Synthesises the training and held-out speech of the test model with espeak-ng and sox.

Usage: make_data.py OUT_DIR [--train N] [--validation N] [--heldout N] [--tails N] [--validation-tails N] [--jobs J]

Writes OUT_DIR/train-NNN.npz (shards of 1000), OUT_DIR/validation.npz and OUT_DIR/heldout.npz (16 kHz mono int16
audio concatenated, per-utterance offsets, texts and voice settings) and OUT_DIR/heldout.tsv (the held-out voice
settings and sentences, in the form the engine's word-error-rate test reads). Everything is drawn from fixed seeds,
so a second run gives the same files.

Training audio: espeak-ng with a training voice variant, speed, pitch and word gap drawn per utterance; sox
resamples to 16 kHz, pads silence on both sides (0.05-0.4 s, or up to 1.5 s for half of the utterances) and sets
the peak level; noise made by sox (white, pink or brown) is mixed in at a drawn signal-to-noise ratio for three
utterances in four. About one utterance in eight is no speech at all, with an empty transcript: digital silence,
white, pink or brown noise, or mains hum, 0.2-3 s long, at -70 to -25 dBFS.
Cut-off endings (train-tails-NNN.npz, validation-tails.npz, their own seeds): the last 40-250 ms of a spoken
sentence, cut hard, followed by 0.5-1.5 s of digital silence or faint noise, with an empty transcript. That is what
the engine's VAD hands over as the last segment of a recording: its boundary falls some frames after the detector
stops hearing speech, so the audio after it may start with what is left of the last word.
The validation split (checkpoint selection) is drawn the same way from its own seed, with sentences that neither
the training nor the held-out set contains. Held-out audio uses variants that the training set never uses and
sentences that it never contains, without noise (the engine test does the same).
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import grammar  # noqa: E402

SAMPLE_RATE = 16000
BASE_VOICES = ["en-us", "en-gb", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-rp", "en-gb-x-gbcwmd", "en-029",
               "en-us-nyc"]
TRAIN_VARIANTS = ["", "m1", "m2", "m4", "m5", "m6", "m7", "m8", "f1", "f2", "f3", "f5", "klatt", "klatt3",
                  "klatt4", "klatt5", "klatt6", "Alex", "Alicia", "Andrea", "Annie", "Denis", "Gene", "Hugo",
                  "Jacky", "Lee", "Mario", "Michael", "Mike", "Nguyen", "adam", "anika", "announcer", "aunty",
                  "benjamin", "boris", "caleb", "david", "ed", "edward", "grandma", "grandpa", "gustave", "iven",
                  "iven2", "john", "linda", "marcelo", "michel", "norbert", "paul", "pedro", "rob", "robert",
                  "sandro", "shelby", "steph", "travis", "victor", "robosoft", "Storm", "croak"]
HELDOUT_VARIANTS = ["m3", "f4", "klatt2", "Andy", "belinda", "max", "quincy", "steph2"]
TRAIN_SEED, HELDOUT_SEED = 1, 2


def voice_name(base, variant):
    return f"{base}+{variant}" if variant else base


def synthesise(text, voice, speed, pitch, gap, peak_db, pad_start, pad_end):
    """espeak-ng | sox -> int16 samples at 16 kHz."""
    espeak = subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "-g", str(gap),
                             "--stdout", text], check=True, capture_output=True).stdout
    out = subprocess.run(["sox", "-R", "-t", "wav", "-", "-t", "raw", "-r", str(SAMPLE_RATE), "-e", "signed",
                          "-b", "16", "-c", "1", "-", "pad", f"{pad_start:.3f}", f"{pad_end:.3f}",
                          "gain", "-n", f"{peak_db:.1f}"], input=espeak, check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype=np.int16)


def noise_bank(seconds=30):
    """White, pink and brown noise from sox (repeatable mode), as float arrays of unit RMS."""
    bank = {}
    with tempfile.TemporaryDirectory() as tmp:
        for kind in ("whitenoise", "pinknoise", "brownnoise"):
            path = os.path.join(tmp, kind + ".raw")
            subprocess.run(["sox", "-R", "-n", "-r", str(SAMPLE_RATE), "-e", "signed", "-b", "16", "-c", "1", path,
                            "synth", str(seconds), kind, "vol", "0.3"], check=True)
            n = np.fromfile(path, dtype=np.int16).astype(np.float32)
            bank[kind] = n / max(float(np.sqrt(np.mean(n * n))), 1.0)
    return bank


_BANK = None


def _init_worker():
    global _BANK
    _BANK = noise_bank()


NON_SPEECH_KINDS = ["silence", "whitenoise", "pinknoise", "brownnoise", "hum"]


def non_speech(kind, seconds, level_dbfs, seed):
    """Float samples (int16 scale) of one non-speech utterance with an RMS level of `level_dbfs`."""
    n = int(round(seconds * SAMPLE_RATE))
    if kind == "silence":
        return np.zeros(n, dtype=np.float32)
    rng = np.random.default_rng(seed)
    if kind == "hum":
        # Mains hum: 50 or 60 Hz with a few odd and even harmonics of random strength and phase, a little hiss.
        base = 50.0 if rng.random() < 0.5 else 60.0
        t = np.arange(n) / SAMPLE_RATE
        x = np.zeros(n)
        for h in range(1, 8):
            x += rng.uniform(0.0, 1.0 / h) * np.sin(2 * np.pi * base * h * t + rng.uniform(0, 2 * np.pi))
        x += np.sin(2 * np.pi * base * t) + 0.02 * rng.standard_normal(n)
    else:
        bank = _BANK[kind]
        offset = int(rng.integers(len(bank)))
        x = np.tile(bank, int(np.ceil((offset + n) / len(bank))) + 1)[offset:offset + n].astype(np.float64)
    rms = float(np.sqrt(np.mean(x * x))) or 1.0
    return (x * (32768.0 * 10.0 ** (level_dbfs / 20.0) / rms)).astype(np.float32)


def _make(job):
    text, voice, speed, pitch, gap, peak_db, pad_start, pad_end, noise = job
    if not text:
        kind, seconds, level_dbfs, seed = noise
        return np.clip(np.round(non_speech(kind, seconds, level_dbfs, seed)), -32768, 32767).astype(np.int16)
    audio = synthesise(text, voice, speed, pitch, gap, peak_db, pad_start, pad_end).astype(np.float32)
    if noise is not None:
        kind, snr_db, offset = noise
        n = _BANK[kind]
        reps = int(np.ceil((offset + len(audio)) / len(n)))
        segment = np.tile(n, reps)[offset:offset + len(audio)]
        rms = float(np.sqrt(np.mean(audio * audio))) if len(audio) else 0.0
        audio = audio + segment * (rms / (10.0 ** (snr_db / 20.0)))
    return np.clip(np.round(audio), -32768, 32767).astype(np.int16)


NON_SPEECH_SHARE = 1.0 / 8.0


def speech_end(audio, floor_db=-35.0):
    """Sample index just after the last 10 ms block whose RMS is within floor_db of the loudest block's."""
    block = SAMPLE_RATE // 100
    n = len(audio) // block
    if n == 0:
        return len(audio)
    rms = np.sqrt(np.mean(audio[:n * block].reshape(n, block) ** 2, axis=1))
    loud = np.nonzero(rms >= rms.max() * 10.0 ** (floor_db / 20.0))[0]
    return (int(loud[-1]) + 1) * block if len(loud) else len(audio)


def _make_tail(job):
    _, _, (sentence, voice, speed, pitch, gap, peak_db, tail_s, silence_s, background) = job
    audio = synthesise(sentence, voice, speed, pitch, gap, peak_db, 0.0, 0.0).astype(np.float32)
    end = speech_end(audio)
    tail = audio[max(0, end - int(round(tail_s * SAMPLE_RATE))):end]
    out = np.concatenate([tail, np.zeros(int(round(silence_s * SAMPLE_RATE)), dtype=np.float32)])
    if background is not None:
        kind, level_dbfs, seed = background
        out = out + non_speech(kind, len(out) / SAMPLE_RATE, level_dbfs, seed)[:len(out)]
    return np.clip(np.round(out), -32768, 32767).astype(np.int16)


def tail_jobs(texts, variants, seed):
    """Cut-off endings: (empty transcript, description, synthesis settings) per sentence."""
    rng = random.Random(seed)
    jobs = []
    for text in texts:
        voice = voice_name(rng.choice(BASE_VOICES), rng.choice(variants))
        speed, pitch, gap = rng.randint(130, 210), rng.randint(25, 75), rng.randint(0, 3)
        peak_db = -rng.uniform(1.0, 20.0)
        tail_s, silence_s = rng.uniform(0.04, 0.25), rng.uniform(0.5, 1.5)
        background = None
        if rng.random() < 0.4:
            background = (rng.choice(NON_SPEECH_KINDS[1:]), rng.uniform(-75.0, -45.0), rng.randrange(2 ** 31))
        jobs.append(("", f"tail of {voice}",
                     (text, voice, speed, pitch, gap, peak_db, tail_s, silence_s, background)))
    return jobs


def jobs_for(texts, variants, seed, with_noise):
    rng = random.Random(seed)
    jobs = []
    for text in texts:
        if rng.random() < NON_SPEECH_SHARE:
            noise = (rng.choice(NON_SPEECH_KINDS), rng.uniform(0.2, 3.0), rng.uniform(-70.0, -25.0),
                     rng.randrange(2 ** 31))
            jobs.append(("", f"none ({noise[0]})", 0, 0, 0, 0.0, 0.0, 0.0, noise))
            continue
        voice = voice_name(rng.choice(BASE_VOICES), rng.choice(variants))
        speed, pitch, gap = rng.randint(130, 210), rng.randint(25, 75), rng.randint(0, 3)
        peak_db = -rng.uniform(1.0, 20.0)
        longest_pad = 1.5 if rng.random() < 0.5 else 0.4
        pad_start, pad_end = rng.uniform(0.05, longest_pad), rng.uniform(0.05, longest_pad)
        noise = None
        if with_noise and rng.random() < 0.75:
            noise = (rng.choice(["whitenoise", "pinknoise", "brownnoise"]), rng.uniform(10.0, 40.0),
                     rng.randrange(SAMPLE_RATE * 30))
        jobs.append((text, voice, speed, pitch, gap, peak_db, pad_start, pad_end, noise))
    return jobs


def write_split(path, jobs, pool, make=_make):
    audios = list(pool.imap(make, jobs, chunksize=16))
    lengths = np.array([len(a) for a in audios], dtype=np.int64)
    offsets = np.concatenate([[0], np.cumsum(lengths)]).astype(np.int64)
    np.savez(path, audio=np.concatenate(audios), offsets=offsets, texts=np.array([j[0] for j in jobs]),
             voices=np.array([j[1] for j in jobs]))
    return float(lengths.sum()) / SAMPLE_RATE


def heldout_settings(seed, count):
    """Held-out sentences with a held-out voice, speed and pitch each (no noise, peak at -3 dB)."""
    rng = random.Random(seed + 100)
    train = set(grammar.sentences(TRAIN_SEED, TRAIN_SENTENCES))
    rows = []
    for text in grammar.sentences(seed, count, exclude=train):
        rows.append((voice_name(rng.choice(BASE_VOICES), rng.choice(HELDOUT_VARIANTS)), rng.randint(140, 190),
                     rng.randint(35, 65), text))
    return rows


def validation_texts(seed, count, heldout_texts):
    """Sentences for checkpoint selection: in neither the training set nor the held-out set."""
    exclude = set(grammar.sentences(TRAIN_SEED, TRAIN_SENTENCES)) | set(heldout_texts)
    return grammar.sentences(seed, count, exclude=exclude)


TRAIN_SENTENCES = 12000
SHARD = 1000
VALIDATION_SEED = 3
TAILS_SEED, VALIDATION_TAILS_SEED = 4, 5


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--train", type=int, default=23000)
    ap.add_argument("--validation", type=int, default=240)
    ap.add_argument("--heldout", type=int, default=300)
    ap.add_argument("--tails", type=int, default=2400, help="cut-off endings for training")
    ap.add_argument("--validation-tails", type=int, default=60)
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    heldout = heldout_settings(HELDOUT_SEED, args.heldout)
    with open(os.path.join(args.out, "heldout.tsv"), "w") as f:
        for voice, speed, pitch, text in heldout:
            f.write(f"{voice}\t{speed}\t{pitch}\t{text}\n")

    sentences = grammar.sentences(TRAIN_SEED, TRAIN_SENTENCES)
    texts = [sentences[i % len(sentences)] for i in range(args.train)]
    train_jobs = jobs_for(texts, TRAIN_VARIANTS, TRAIN_SEED, with_noise=True)
    heldout_jobs = [(text, voice, speed, pitch, 0, -3.0, 0.2, 0.2, None) for voice, speed, pitch, text in heldout]
    validation_sentences = validation_texts(VALIDATION_SEED, args.validation, [r[3] for r in heldout])
    validation_jobs = jobs_for(validation_sentences, TRAIN_VARIANTS, VALIDATION_SEED, with_noise=True)
    with Pool(args.jobs, initializer=_init_worker) as pool:
        path = os.path.join(args.out, "heldout.npz")
        if not os.path.exists(path):
            seconds = write_split(path, heldout_jobs, pool)
            print(f"heldout: {len(heldout_jobs)} utterances, {seconds / 60:.1f} min", flush=True)
        path = os.path.join(args.out, "validation.npz")
        if not os.path.exists(path):
            seconds = write_split(path, validation_jobs, pool)
            print(f"validation: {len(validation_jobs)} utterances, {seconds / 60:.1f} min", flush=True)
        # Training audio in shards of SHARD utterances, so an interrupted run resumes and training can start on
        # the shards that are ready.
        for first in range(0, len(train_jobs), SHARD):
            path = os.path.join(args.out, f"train-{first // SHARD:03d}.npz")
            if os.path.exists(path):
                continue
            seconds = write_split(path + ".part.npz", train_jobs[first:first + SHARD], pool)
            os.replace(path + ".part.npz", path)
            print(f"{os.path.basename(path)}: {seconds / 3600:.2f} h", flush=True)
        path = os.path.join(args.out, "validation-tails.npz")
        if args.validation_tails and not os.path.exists(path):
            rng = random.Random(VALIDATION_TAILS_SEED)
            texts = [rng.choice(validation_sentences) for _ in range(args.validation_tails)]
            seconds = write_split(path, tail_jobs(texts, TRAIN_VARIANTS, VALIDATION_TAILS_SEED), pool, _make_tail)
            print(f"validation-tails: {args.validation_tails} utterances, {seconds / 60:.1f} min", flush=True)
        rng = random.Random(TAILS_SEED)
        jobs = tail_jobs([rng.choice(sentences) for _ in range(args.tails)], TRAIN_VARIANTS, TAILS_SEED)
        for first in range(0, len(jobs), SHARD):
            path = os.path.join(args.out, f"train-tails-{first // SHARD:03d}.npz")
            if os.path.exists(path):
                continue
            seconds = write_split(path + ".part.npz", jobs[first:first + SHARD], pool, _make_tail)
            os.replace(path + ".part.npz", path)
            print(f"{os.path.basename(path)}: {seconds / 3600:.2f} h", flush=True)

if __name__ == "__main__":
    main()
