#!/usr/bin/python3
"""Writes small Parakeet TDT model directories whose transcripts are known in advance.

The files have the real export's names, tensor names, element types and ranks; the weights are engineered so
that the audio itself says which token to emit, how many times and how far to skip afterwards. See README.md in
this folder for the audio code and the list of variants.

Usage: make_test_models.py OUTPUT_DIR      (one sub-folder per variant)
       make_test_models.py --audio OUT.raw TEXT   (float32 little-endian 16 kHz audio for TEXT, standard vocab)
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
HOP = 160            # preprocessor frame: 10 ms at 16 kHz
SUBSAMPLING = 8      # encoder frame: 8 preprocessor frames = 80 ms
FRAME_SAMPLES = HOP * SUBSAMPLING
LEVELS = 128         # a channel value v is carried by the amplitude v / LEVELS
WIDTH = 8            # encoder width: one value per 10 ms sub-frame
DURATIONS = 5        # TDT duration classes 0..4
STATE_LAYERS = 2
STATE_HIDDEN = 4
WORD_START = "\u2581"

WORDS = ["hello", "world", "the", "new", "york", "how", "are", "you", "there", "costs", "dollars", "is", "this",
         "test", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "one", "two", "three", "good", "morning",
         "thank", "yes", "no", "okay"]


def vocabulary():
    """Token texts by id; the blank "<blk>" is the last id, as in the real export."""
    letters = [chr(c) for c in range(ord("a"), ord("z") + 1)]
    tokens = ["<unk>", WORD_START] + letters + [WORD_START + c for c in letters]
    tokens += [".", ",", "?", "!", "'", "-"] + [str(d) for d in range(10)]
    tokens += [WORD_START + w for w in WORDS]
    tokens.append("<blk>")
    assert len(tokens) <= LEVELS - 1
    return tokens


VOCAB = vocabulary()
V = len(VOCAB)
BLANK = V - 1


# ----------------------------------------------------------------------------------------------------------------
# Audio code


def frame_values(token, count, cumulative, duration):
    """The eight channel values (0..127) of one encoder frame."""
    values = [0] * WIDTH
    values[0] = 0 if token is None else token + 1
    values[1] = cumulative % LEVELS
    values[2] = duration
    return values


def synthesize(frames):
    """frames: list of (token id or None, count, duration). Returns float32 samples, 1280 per frame.

    Sub-frame j (160 samples) of a frame is a square wave of amplitude value_j / 128: value_0 = token + 1 (0 =
    silence), value_1 = running total of counts mod 128, value_2 = duration class. The decoder emits the frame's
    token while its own count (kept in its state) is behind the running total, then a blank.
    """
    out = []
    total = 0
    sign = np.where(np.arange(HOP) % 2 == 0, 1.0, -1.0).astype(np.float32)
    for token, count, duration in frames:
        if token is not None:
            total += count
        for value in frame_values(token, count, total, duration):
            out.append(sign * np.float32(value / LEVELS))
    return np.concatenate(out).astype(np.float32) if out else np.zeros(0, np.float32)


def tokenize(text, vocab=VOCAB):
    """Longest match over the vocabulary; a word start uses the U+2581 form."""
    ids = {t: i for i, t in enumerate(vocab)}
    result = []
    for word in text.split():
        pos = 0
        while pos < len(word):
            for length in range(len(word) - pos, 0, -1):
                piece = word[pos:pos + length]
                key = WORD_START + piece if pos == 0 else piece
                if key in ids:
                    result.append(ids[key])
                    pos += length
                    break
            else:
                raise ValueError("cannot spell %r with the test vocabulary" % word[pos])
    return result


def audio_for_text(text, silence_frames=2):
    frames = [(None, 0, 1)] * silence_frames + [(t, 1, 1) for t in tokenize(text)] + [(None, 0, 1)] * silence_frames
    return synthesize(frames)


# ----------------------------------------------------------------------------------------------------------------
# Graph helpers


class Graph:
    def __init__(self):
        self.nodes = []
        self.inits = []
        self.counter = 0

    def name(self, prefix):
        self.counter += 1
        return "%s_%d" % (prefix, self.counter)

    def const(self, value, dtype):
        n = self.name("c")
        self.inits.append(numpy_helper.from_array(np.array(value, dtype=dtype), n))
        return n

    def op(self, op_type, inputs, output=None, **attrs):
        output = output or self.name(op_type.lower())
        self.nodes.append(helper.make_node(op_type, inputs, [output], **attrs))
        return output

    def model(self, name, inputs, outputs):
        graph = helper.make_graph(self.nodes, name, inputs, outputs, self.inits)
        m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="sorvane-testmodels")
        m.ir_version = 8
        onnx.checker.check_model(m)
        return m


def tensor(name, dtype, dims):
    return helper.make_tensor_value_info(name, dtype, dims)


# ----------------------------------------------------------------------------------------------------------------
# Networks


def preprocessor(channels, lens_name="features_lens", lens_type=TensorProto.INT64):
    """waveforms [batch, samples] -> features [batch, channels, samples // 160]: every channel holds the mean
    absolute amplitude of each 10 ms frame."""
    g = Graph()
    shape = g.op("Shape", ["waveforms"])
    n = g.op("Gather", [shape, g.const([1], np.int64)], axis=0)
    batch = g.op("Gather", [shape, g.const([0], np.int64)], axis=0)
    frames = g.op("Div", [n, g.const([HOP], np.int64)])
    used = g.op("Mul", [frames, g.const([HOP], np.int64)])
    x = g.op("Slice", ["waveforms", g.const([0], np.int64), used, g.const([1], np.int64)])
    # allowzero: a computed 0 (audio shorter than one frame) means 0, not "copy the input's dimension".
    x = g.op("Reshape", [x, g.op("Concat", [batch, frames, g.const([HOP], np.int64)], axis=0)], allowzero=1)
    loud = g.op("ReduceMean", [g.op("Abs", [x])], axes=[2], keepdims=0)
    loud = g.op("Unsqueeze", [loud, g.const([1], np.int64)])
    g.op("Tile", [loud, g.const([1, channels, 1], np.int64)], output="features")
    lens = g.op("Div", ["waveforms_lens", g.const(HOP, np.int64)])
    if lens_type == TensorProto.INT64:
        g.op("Identity", [lens], output=lens_name)
    else:
        g.op("Cast", [lens], output=lens_name, to=lens_type)
    return g.model(
        "preprocessor",
        [tensor("waveforms", TensorProto.FLOAT, ["batch", "samples"]),
         tensor("waveforms_lens", TensorProto.INT64, ["batch"])],
        [tensor("features", TensorProto.FLOAT, ["batch", channels, "frames"]),
         tensor(lens_name, lens_type, ["batch"])])


def encoder(channels, level_shift=0, lengths_name="encoded_lengths"):
    """audio_signal [batch, channels, frames] -> outputs [batch, 8, frames // 8]: channel j of encoder frame t is
    the loudness of 10 ms frame 8t + j. level_shift raises the token channel of loud frames by that many levels."""
    g = Graph()
    shape = g.op("Shape", ["audio_signal"])
    batch = g.op("Gather", [shape, g.const([0], np.int64)], axis=0)
    frames = g.op("Gather", [shape, g.const([2], np.int64)], axis=0)
    t = g.op("Div", [frames, g.const([SUBSAMPLING], np.int64)])
    used = g.op("Mul", [t, g.const([SUBSAMPLING], np.int64)])
    x = g.op("Slice", ["audio_signal", g.const([0, 0], np.int64), g.op("Concat", [g.const([1], np.int64), used], axis=0),
                       g.const([1, 2], np.int64)])
    x = g.op("Reshape", [x, g.op("Concat", [batch, t, g.const([SUBSAMPLING], np.int64)], axis=0)], allowzero=1)
    x = g.op("Transpose", [x], perm=[0, 2, 1])
    if level_shift:
        mask = np.zeros((1, WIDTH, 1), np.float32)
        mask[0, 0, 0] = level_shift / LEVELS
        loud = g.op("Cast", [g.op("Greater", [x, g.const(0.5 / LEVELS, np.float32)])], to=TensorProto.FLOAT)
        x = g.op("Add", [x, g.op("Mul", [loud, g.const(mask, np.float32)])])
    g.op("Identity", [x], output="outputs")
    g.op("Div", ["length", g.const(SUBSAMPLING, np.int64)], output=lengths_name)
    return g.model(
        "encoder",
        [tensor("audio_signal", TensorProto.FLOAT, ["batch", channels, "frames"]),
         tensor("length", TensorProto.INT64, ["batch"])],
        [tensor("outputs", TensorProto.FLOAT, ["batch", WIDTH, "encoded_frames"]),
         tensor(lengths_name, TensorProto.INT64, ["batch"])])


def decoder_joint(token_shift=0, durations=True, logits_count=None, with_state2=True, state_out_rank=3,
                  state_in_rank=3):
    """One step of the decoder-joint network. The state's element [0, 0, 0] of input_states_1 counts emitted
    tokens (mod 128); input_states_2[0, 0, 0] remembers the last target. The step emits token (level - 1 +
    token_shift) while the count is behind the frame's running total, else the blank; the duration logits pick
    the frame's duration class."""
    g = Graph()
    e = g.op("Reshape", ["encoder_outputs", g.const([-1], np.int64)])
    levels = g.op("Round", [g.op("Mul", [e, g.const(float(LEVELS), np.float32)])])
    level = g.op("Gather", [levels, g.const(0, np.int64)], axis=0)
    total = g.op("Gather", [levels, g.const(1, np.int64)], axis=0)
    duration = g.op("Gather", [levels, g.const(2, np.int64)], axis=0)

    s1 = g.op("Reshape", ["input_states_1", g.const([-1], np.int64)])
    count = g.op("Gather", [s1, g.const(0, np.int64)], axis=0)
    behind = g.op("Mod", [g.op("Add", [g.op("Sub", [total, count]), g.const(float(LEVELS), np.float32)]),
                          g.const(float(LEVELS), np.float32)], fmod=1)
    emit = g.op("And", [g.op("Greater", [level, g.const(0.5, np.float32)]),
                        g.op("And", [g.op("Greater", [behind, g.const(0.5, np.float32)]),
                                     g.op("Less", [behind, g.const(LEVELS / 2, np.float32)])])])
    token = g.op("Min", [g.op("Add", [level, g.const(float(token_shift - 1), np.float32)]),
                         g.const(float(V - 2), np.float32)])
    chosen = g.op("Where", [emit, token, g.const(float(BLANK), np.float32)])
    n_tokens = V if logits_count is None else logits_count
    ids = g.const(np.arange(n_tokens, dtype=np.float32), np.float32)
    token_logits = g.op("Mul", [g.op("Cast", [g.op("Equal", [ids, chosen])], to=TensorProto.FLOAT),
                                g.const(10.0, np.float32)])
    parts = [token_logits]
    if durations:
        klass = g.op("Min", [duration, g.const(float(DURATIONS - 1), np.float32)])
        classes = g.const(np.arange(DURATIONS, dtype=np.float32), np.float32)
        parts.append(g.op("Mul", [g.op("Cast", [g.op("Equal", [classes, klass])], to=TensorProto.FLOAT),
                                  g.const(5.0, np.float32)]))
    flat = g.op("Concat", parts, axis=0) if len(parts) > 1 else parts[0]
    g.op("Reshape", [flat, g.const([1, 1, 1, -1], np.int64)], output="outputs")

    mask = np.zeros((STATE_LAYERS, 1, STATE_HIDDEN), np.float32)
    mask[0, 0, 0] = 1.0
    mask_c = g.const(mask, np.float32)
    next_count = g.op("Mod", [g.op("Add", [count, g.const(1.0, np.float32)]), g.const(float(LEVELS), np.float32)],
                      fmod=1)
    s1_in = "input_states_1"
    if state_in_rank != 3:
        s1_in = g.op("Reshape", ["input_states_1", g.const([STATE_LAYERS, 1, STATE_HIDDEN], np.int64)])
    new_s1 = g.op("Add", [s1_in, g.op("Mul", [mask_c, g.op("Sub", [next_count, count])])])
    if state_out_rank == 3:
        g.op("Identity", [new_s1], output="output_states_1")
    else:
        g.op("Reshape", [new_s1, g.const([STATE_LAYERS, STATE_HIDDEN], np.int64)], output="output_states_1")
    target = g.op("Cast", [g.op("Reshape", ["targets", g.const([-1], np.int64)])], to=TensorProto.FLOAT)
    target = g.op("Gather", [target, g.const(0, np.int64)], axis=0)
    if with_state2:
        s2 = g.op("Reshape", ["input_states_2", g.const([-1], np.int64)])
        old_target = g.op("Gather", [s2, g.const(0, np.int64)], axis=0)
        g.op("Add", ["input_states_2", g.op("Mul", [mask_c, g.op("Sub", [target, old_target])])],
             output="output_states_2")
    else:
        g.op("Identity", [new_s1], output="output_states_2")
    g.op("Identity", ["target_length"], output="prednet_lengths")

    state_in_dims = [STATE_LAYERS, "batch", STATE_HIDDEN] if state_in_rank == 3 else [STATE_LAYERS, STATE_HIDDEN]
    state_out_dims = [STATE_LAYERS, "batch", STATE_HIDDEN] if state_out_rank == 3 else [STATE_LAYERS, STATE_HIDDEN]
    inputs = [tensor("encoder_outputs", TensorProto.FLOAT, ["batch", WIDTH, "time"]),
              tensor("targets", TensorProto.INT32, ["batch", "target_len"]),
              tensor("target_length", TensorProto.INT32, ["batch"]),
              tensor("input_states_1", TensorProto.FLOAT, state_in_dims)]
    if with_state2:
        inputs.append(tensor("input_states_2", TensorProto.FLOAT, [STATE_LAYERS, "batch", STATE_HIDDEN]))
    outputs = [tensor("outputs", TensorProto.FLOAT, ["batch", "time", "target_len", "classes"]),
               tensor("prednet_lengths", TensorProto.INT32, ["batch"]),
               tensor("output_states_1", TensorProto.FLOAT, state_out_dims),
               tensor("output_states_2", TensorProto.FLOAT, [STATE_LAYERS, "batch", STATE_HIDDEN])]
    return g.model("decoder_joint", inputs, outputs)


# ----------------------------------------------------------------------------------------------------------------
# Directories


def vocab_text(vocab=VOCAB, blank=True, extra_lines=()):
    lines = ["%s %d" % (t, i) for i, t in enumerate(vocab) if blank or t != "<blk>"]
    return "\n".join(list(lines) + list(extra_lines)) + "\n"


def bpe_text(vocab=VOCAB):
    # Pieces in id order (so a piece's position is its token id), scores falling like merge ranks.
    return "".join("%s %s\n" % (t, "0" if i == 0 else "-%d" % i) for i, t in enumerate(vocab) if t != "<blk>")


def write_dir(root, name, files):
    path = os.path.join(root, name)
    os.makedirs(path, exist_ok=True)
    for old in os.listdir(path):
        os.remove(os.path.join(path, old))
    for file_name, content in files.items():
        target = os.path.join(path, file_name)
        if isinstance(content, onnx.ModelProto):
            onnx.save(content, target)
        else:
            with open(target, "wb") as f:
                f.write(content.encode("utf-8") if isinstance(content, str) else content)


def variants():
    nemo80 = preprocessor(80)
    nemo128 = preprocessor(128)
    enc80 = encoder(80)
    enc128 = encoder(128)
    dec = decoder_joint()
    common = {"vocab.txt": vocab_text(), "bpe.vocab": bpe_text()}

    def standard(**overrides):
        files = {"nemo128.onnx": nemo128, "encoder-model.int8.onnx": enc128, "decoder_joint-model.int8.onnx": dec}
        files.update(common)
        files.update(overrides)
        return {k: v for k, v in files.items() if v is not None}

    return {
        # Working directories.
        "standard": standard(),
        "nemo80": standard(**{"nemo80.onnx": nemo80, "encoder-model.int8.onnx": enc80}),
        "nemo80_int8_only": standard(**{"nemo80.int8.onnx": nemo80}),
        "both_precisions": standard(**{"encoder-model.onnx": encoder(128, level_shift=1),
                                       "decoder_joint-model.onnx": decoder_joint(token_shift=2)}),
        "regular_only": standard(**{"encoder-model.int8.onnx": None, "decoder_joint-model.int8.onnx": None,
                                    "encoder-model.onnx": encoder(128, level_shift=1),
                                    "decoder_joint-model.onnx": decoder_joint(token_shift=2)}),
        "no_duration": standard(**{"decoder_joint-model.int8.onnx": decoder_joint(durations=False)}),
        "no_bpe": standard(**{"bpe.vocab": None}),
        # Faults.
        "missing_features_lens": standard(**{"nemo128.onnx": preprocessor(128, lens_name="features_length")}),
        "features_lens_int32": standard(**{"nemo128.onnx": preprocessor(128, lens_type=TensorProto.INT32)}),
        "missing_encoded_lengths": standard(**{"encoder-model.int8.onnx": encoder(128, lengths_name="encoded_len")}),
        "missing_state2": standard(**{"decoder_joint-model.int8.onnx": decoder_joint(with_state2=False)}),
        "state_input_rank2": standard(**{"decoder_joint-model.int8.onnx": decoder_joint(state_in_rank=2)}),
        "state_output_rank2": standard(**{"decoder_joint-model.int8.onnx": decoder_joint(state_out_rank=2)}),
        "short_logits": standard(**{"decoder_joint-model.int8.onnx": decoder_joint(durations=False,
                                                                                  logits_count=V - 1)}),
        "corrupt_encoder": standard(**{"encoder-model.int8.onnx": b"\x08\x07this is not an onnx model\xff\x00"}),
        "missing_encoder": standard(**{"encoder-model.int8.onnx": None}),
        "missing_blank": standard(**{"vocab.txt": vocab_text(blank=False)}),
        "absurd_token_id": standard(**{"vocab.txt": vocab_text(extra_lines=["x 18446744073709551615"])}),
        "vocab_not_utf8": standard(**{"vocab.txt": vocab_text().encode("utf-8") + b"\xff\xfe 7\n"}),
        "missing_vocab": standard(**{"vocab.txt": None}),
    }


def main(argv):
    if len(argv) == 4 and argv[1] == "--audio":
        audio_for_text(argv[3]).astype("<f4").tofile(argv[2])
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    root = argv[1]
    os.makedirs(root, exist_ok=True)
    for name, files in variants().items():
        write_dir(root, name, files)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
