#!/usr/bin/env python3
"""Writes the session fuzzer's seed inputs to corpus/session.

An input is one piece-size byte (0xff: the next 1021 bytes) followed by the frames a client sends after the
connection preface. Header blocks use HPACK literals without indexing or Huffman coding, so a mutation of a name
or value stays readable to the decoder.
"""
import pathlib
import struct

TOKEN = "fuzz-token"


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def literal(name, value):
    name, value = name.encode(), value.encode()
    return b"\x00" + bytes([len(name)]) + name + bytes([len(value)]) + value


def request(stream, method, token=TOKEN, extra=(), end=False):
    fields = [(":method", "POST"), (":scheme", "http"), (":path", method), (":authority", "localhost"),
              ("content-type", "application/grpc"), ("te", "trailers"), *extra]
    if token:
        fields.append(("authorization", "Bearer " + token))
    return frame(1, 0x4 | (0x1 if end else 0), stream, b"".join(literal(k, v) for k, v in fields))


def message(body, stream, end=False):
    return frame(0, 0x1 if end else 0, stream, b"\x00" + struct.pack(">I", len(body)) + body)


def audio_field(n):
    samples = struct.pack("<%df" % n, *([0.1] * n))
    return b"\x0a" + bytes([len(samples)]) + samples


SERVICE = "/stt.v1.SttEngine/"
SETTINGS = frame(4, 0, 0)
SEEDS = {
    "unary": SETTINGS + request(1, SERVICE + "LoadModel", extra=[("grpc-timeout", "5S")])
    + message(b"\x0a\x0b/models/tdt", 1, end=True),
    "transcribe": SETTINGS + request(1, SERVICE + "Transcribe", extra=[("grpc-timeout", "1n")])
    + message(audio_field(4) + b"\x10\x80\x7d", 1, end=True)
    + request(3, SERVICE + "GetStatus") + message(b"", 3, end=True),
    "stream": SETTINGS + request(3, SERVICE + "TranscribeStream") + message(audio_field(1), 3)
    + message(audio_field(1), 3, end=True),
    "stream_reset": SETTINGS + request(5, SERVICE + "TranscribeStream") + message(audio_field(2), 5)
    + frame(3, 0, 5, struct.pack(">I", 8)) + request(7, SERVICE + "HealthCheck", end=True),
    "no_token": SETTINGS + request(1, SERVICE + "GetSettings", token=None) + message(b"", 1, end=True),
    "unknown_path": SETTINGS + request(5, "/nope", extra=[("grpc-encoding", "gzip")], end=True),
}

here = pathlib.Path(__file__).resolve().parent / "corpus" / "session"
here.mkdir(parents=True, exist_ok=True)
for name, frames in SEEDS.items():
    assert len(frames) <= 1021, name
    (here / name).write_bytes(b"\xff" + frames)
