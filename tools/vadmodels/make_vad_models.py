#!/usr/bin/python3
"""Writes small stand-ins for the Silero VAD v4 model, with its tensor names, element types and ranks, whose
speech probability is set by the frame itself, so the detectors' rules can be checked frame by frame.

    input  "input" FLOAT [batch, samples]   "sr" INT64 scalar   "h", "c" FLOAT [2, batch, 64]
    output "output" FLOAT [batch, 1]        "hn", "cn" FLOAT [2, batch, 64]

Probability = clip(mean(input[:, 1:]) + input[:, 0] * h[0, :, 0], 0, 1); hn = h + 0.1; cn = c.
So a frame whose first sample is 0 and whose other samples are p has probability p, and a "marker" frame (first
sample 1, the rest 0) has probability 0.1 x the number of runs before it, which shows whether the state is
carried from run to run.

Files (into the output folder):
    silero_standin.onnx             the stand-in
    silero_standin_missing_hn.onnx  the same without the "hn" output: every run fails
    not_a_model.onnx                bytes that are not a model
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def build(with_hn=True):
    frame = helper.make_tensor_value_info("input", TensorProto.FLOAT, ["batch", "sequence"])
    sr = helper.make_tensor_value_info("sr", TensorProto.INT64, [])
    h = helper.make_tensor_value_info("h", TensorProto.FLOAT, [2, "batch", 64])
    c = helper.make_tensor_value_info("c", TensorProto.FLOAT, [2, "batch", 64])
    out = helper.make_tensor_value_info("output", TensorProto.FLOAT, ["batch", 1])
    hn = helper.make_tensor_value_info("hn", TensorProto.FLOAT, [2, "batch", 64])
    cn = helper.make_tensor_value_info("cn", TensorProto.FLOAT, [2, "batch", 64])

    inits = [
        numpy_helper.from_array(np.array([0], dtype=np.int64), "zero"),
        numpy_helper.from_array(np.array([1], dtype=np.int64), "one"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "two"),
        numpy_helper.from_array(np.array([1 << 30], dtype=np.int64), "big"),
        numpy_helper.from_array(np.array(0.1, dtype=np.float32), "step"),
        numpy_helper.from_array(np.array(0.0, dtype=np.float32), "lo"),
        numpy_helper.from_array(np.array(1.0, dtype=np.float32), "hi"),
    ]
    nodes = [
        # rest = input[:, 1:], mean over samples -> [batch, 1]
        helper.make_node("Slice", ["input", "one", "big", "one"], ["rest"]),
        helper.make_node("ReduceMean", ["rest"], ["mean"], axes=[1], keepdims=1),
        # first = input[:, 0:1] -> [batch, 1]
        helper.make_node("Slice", ["input", "zero", "one", "one"], ["first"]),
        # count = h[0:1, :, 0:1] -> [1, batch, 1] -> [batch, 1]
        helper.make_node("Slice", ["h", "zero", "one", "zero"], ["h0"]),
        helper.make_node("Slice", ["h0", "zero", "one", "two"], ["h00"]),
        helper.make_node("Squeeze", ["h00", "zero"], ["count"]),
        helper.make_node("Mul", ["first", "count"], ["marked"]),
        helper.make_node("Add", ["mean", "marked"], ["raw"]),
        helper.make_node("Clip", ["raw", "lo", "hi"], ["output"]),
        helper.make_node("Add", ["h", "step"], ["hn"]),
        # "sr" must take part or the runtime would not ask for it: cn = c + float(sr) * 0.
        helper.make_node("Cast", ["sr"], ["sr_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["sr_f", "lo"], ["sr_zero"]),
        helper.make_node("Add", ["c", "sr_zero"], ["cn"]),
    ]
    outputs = [out, hn, cn] if with_hn else [out, cn]
    graph = helper.make_graph(nodes, "silero_standin", [frame, sr, h, c], outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_vad_models.py <output folder>")
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    onnx.save(build(), os.path.join(out_dir, "silero_standin.onnx"))
    onnx.save(build(with_hn=False), os.path.join(out_dir, "silero_standin_missing_hn.onnx"))
    with open(os.path.join(out_dir, "not_a_model.onnx"), "wb") as f:
        f.write(b"this is not an onnx model\n")


if __name__ == "__main__":
    main()
