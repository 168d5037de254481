#!/usr/bin/python3
"""Writes the extraction bench archive to the path given: 5,000 small text files in 50 folders plus one 128 MiB
file whose blocks are half random bytes and half zeros, all deflated."""

import os
import random
import sys
import zipfile

rng = random.Random(7)
words = ["alpha", "beta", "gamma", "delta", "sorvane", "halvo", "package", "message", "update", "value"]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for i in range(5000):
        text = " ".join(rng.choice(words) for _ in range(rng.randint(20, 400))) + "\n"
        z.writestr("small/%02d/file%04d.txt" % (i % 50, i), text)
    with z.open("big/payload.bin", "w", force_zip64=True) as big:
        for _ in range(128):
            big.write(os.urandom(512 * 1024))
            big.write(bytes(512 * 1024))
