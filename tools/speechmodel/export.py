#!/usr/bin/python3
"""Exports a trained checkpoint as a model directory the engine loads.

Usage: export.py CHECKPOINT OUT_DIR [--heldout HELDOUT_TSV] [--no-durations]

Writes nemo80.onnx (log-mel preprocessor), encoder-model.onnx, decoder_joint-model.onnx and vocab.txt, then checks
every graph with onnx.checker and ONNX shape inference and verifies the tensor names, element types and ranks the
engine relies on.

Tensors (batch size 1 is what the engine uses; batch and time axes are symbolic):
  nemo80:         waveforms FLOAT [B, N], waveforms_lens INT64 [B] -> features FLOAT [B, 80, T], features_lens INT64 [B]
  encoder-model:  audio_signal FLOAT [B, 80, T], length INT64 [B] -> outputs FLOAT [B, 256, T'], encoded_lengths INT64 [B]
  decoder_joint:  encoder_outputs FLOAT [B, 256, 1], targets INT32 [B, 1], target_length INT32 [B],
                  input_states_1 / input_states_2 FLOAT [1, B, 128]
                  -> outputs FLOAT [B, 1, 1, V + 5], prednet_lengths INT32 [B], output_states_1 / output_states_2
By default the decoder-joint output ends with five duration logits (0 to 4 frames) that always pick one frame, so
the engine's token-and-duration decoding behaves exactly like plain transducer decoding; --no-durations gives V
logits only.
"""

import argparse
import os
import shutil
import sys

import onnx
import torch
from torch import nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model import N_MELS, Encoder, LogMel, Predictor, Transducer  # noqa: E402

OPSET = 17
DURATIONS = 5
WORD_START = "\u2581"


class Preprocessor(nn.Module):
    def __init__(self):
        super().__init__()
        self.logmel = LogMel()

    def forward(self, waveforms, waveforms_lens):
        return self.logmel(waveforms, waveforms_lens)


class DecoderJoint(nn.Module):
    def __init__(self, model, durations):
        super().__init__()
        self.predictor = model.predictor
        self.joint = model.joint
        fixed = torch.full((durations,), -10.0)
        if durations > 1:
            fixed[1] = 10.0
        self.register_buffer("durations", fixed)
        self.n_durations = durations

    def forward(self, encoder_outputs, targets, target_length, input_states_1, input_states_2):
        pred, (h, c) = self.predictor(targets.long(), (input_states_1, input_states_2))
        logits = self.joint(encoder_outputs.transpose(1, 2), pred)  # [B, 1, 1, V]
        if self.n_durations:
            dur = self.durations.expand(logits.shape[0], 1, 1, self.n_durations)
            logits = torch.cat([logits, dur], dim=-1)
        return logits, target_length, h, c


def export(module, args, path, inputs, outputs, axes):
    torch.onnx.export(module, args, path, input_names=inputs, output_names=outputs, dynamic_axes=axes,
                      opset_version=OPSET, do_constant_folding=True)


def check(path, expected):
    """expected: {name: (elem_type, rank)} over inputs and outputs."""
    model = onnx.load(path)
    onnx.checker.check_model(model, full_check=True)
    onnx.shape_inference.infer_shapes(model, check_type=True, strict_mode=True)
    seen = {}
    for v in list(model.graph.input) + list(model.graph.output):
        t = v.type.tensor_type
        seen[v.name] = (t.elem_type, len(t.shape.dim))
    for name, want in expected.items():
        if seen.get(name) != want:
            raise SystemExit(f"{os.path.basename(path)}: {name} is {seen.get(name)}, expected {want}")
    print(f"{os.path.basename(path)}: ok, {os.path.getsize(path) / 1e6:.2f} MB")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("checkpoint")
    ap.add_argument("out")
    ap.add_argument("--no-durations", action="store_true")
    ap.add_argument("--heldout", help="make_data.py's heldout.tsv, copied beside the model for the engine tests")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    ckpt = torch.load(args.checkpoint)
    words = ckpt["words"]
    model = Transducer(len(words))
    model.load_state_dict(ckpt["model"])
    model.eval()
    F, I64, I32 = onnx.TensorProto.FLOAT, onnx.TensorProto.INT64, onnx.TensorProto.INT32
    durations = 0 if args.no_durations else DURATIONS

    with torch.no_grad():
        wave = torch.zeros(1, 16000)
        p = os.path.join(args.out, "nemo80.onnx")
        export(Preprocessor(), (wave, torch.tensor([16000])), p, ["waveforms", "waveforms_lens"],
               ["features", "features_lens"], {"waveforms": {0: "batch", 1: "samples"}, "waveforms_lens": {0: "batch"},
                                               "features": {0: "batch", 2: "frames"}, "features_lens": {0: "batch"}})
        check(p, {"waveforms": (F, 2), "waveforms_lens": (I64, 1), "features": (F, 3), "features_lens": (I64, 1)})

        p = os.path.join(args.out, "encoder-model.onnx")
        export(model.encoder, (torch.zeros(1, N_MELS, 101), torch.tensor([101])), p, ["audio_signal", "length"],
               ["outputs", "encoded_lengths"],
               {"audio_signal": {0: "batch", 2: "frames"}, "length": {0: "batch"},
                "outputs": {0: "batch", 2: "encoded_frames"}, "encoded_lengths": {0: "batch"}})
        check(p, {"audio_signal": (F, 3), "length": (I64, 1), "outputs": (F, 3), "encoded_lengths": (I64, 1)})

        p = os.path.join(args.out, "decoder_joint-model.onnx")
        h = Predictor.HIDDEN
        export(DecoderJoint(model, durations),
               (torch.zeros(1, Encoder.WIDTH, 1), torch.tensor([[model.blank]], dtype=torch.int32),
                torch.tensor([1], dtype=torch.int32), torch.zeros(1, 1, h), torch.zeros(1, 1, h)), p,
               ["encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2"],
               ["outputs", "prednet_lengths", "output_states_1", "output_states_2"],
               {"encoder_outputs": {0: "batch"}, "targets": {0: "batch"}, "target_length": {0: "batch"},
                "input_states_1": {1: "batch"}, "input_states_2": {1: "batch"}, "outputs": {0: "batch"},
                "prednet_lengths": {0: "batch"}, "output_states_1": {1: "batch"}, "output_states_2": {1: "batch"}})
        check(p, {"encoder_outputs": (F, 3), "targets": (I32, 2), "target_length": (I32, 1),
                  "input_states_1": (F, 3), "input_states_2": (F, 3), "outputs": (F, 4),
                  "output_states_1": (F, 3), "output_states_2": (F, 3)})
        states = {v.name: [d.dim_value or d.dim_param for d in v.type.tensor_type.shape.dim]
                  for v in onnx.load(p).graph.input if v.name.startswith("input_states")}
        assert all(s[0] == 1 and s[2] == h for s in states.values()), states

    with open(os.path.join(args.out, "vocab.txt"), "w", encoding="utf-8") as f:
        for i, w in enumerate(words):
            f.write(f"{w} {i}\n" if w == "<blk>" else f"{WORD_START}{w} {i}\n")
    if args.heldout:
        shutil.copyfile(args.heldout, os.path.join(args.out, "heldout.tsv"))
    print(f"vocab.txt: {len(words)} tokens, blank {words.index('<blk>')}; trained {ckpt['step']} steps, "
          f"validation WER {ckpt['wer'] * 100:.2f} %")


if __name__ == "__main__":
    main()
