"""Reads the weights of an exported model directory back into a `Transducer`, so training can continue from a
committed model.

The export folds each block's batch norm into its depthwise convolution, so the restored model carries those
weights in the convolution and an identity batch norm (zero mean, unit variance, unit scale, zero shift). Training
that continues from it keeps the batch norms in inference mode (see train.py's --init-export), so the restored
network computes exactly what the exported one does. The CTC head is not exported; it keeps its fresh weights.
"""

import os

import onnx
import torch
from onnx import numpy_helper

from model import Transducer


def _initializers(path):
    return {i.name: torch.from_numpy(numpy_helper.to_array(i).copy()) for i in onnx.load(path).graph.initializer}


def _conv_inputs(path):
    """Weight and bias names of every Conv node, in graph order."""
    return [(n.input[1], n.input[2]) for n in onnx.load(path).graph.node if n.op_type == "Conv"]


def _matmul_weights(path):
    return [n.input[1] for n in onnx.load(path).graph.node if n.op_type == "MatMul"]


def _lstm_gates(w):
    """ONNX gate order (input, output, forget, cell) -> PyTorch's (input, forget, cell, output), along dim 0."""
    i, o, f, c = w.chunk(4, dim=0)
    return torch.cat([i, f, c, o], dim=0)


def load_exported(model_dir, vocab_size):
    """A Transducer with the weights of model_dir's encoder-model.onnx and decoder_joint-model.onnx."""
    model = Transducer(vocab_size)
    state = model.state_dict()

    enc_path = os.path.join(model_dir, "encoder-model.onnx")
    enc = _initializers(enc_path)
    convs = _conv_inputs(enc_path)
    # Graph order: three subsampling convolutions, then per block its depthwise and its pointwise convolution.
    names = ["encoder.subsample.0", "encoder.subsample.2", "encoder.subsample.4"]
    for b in range(len(model.encoder.blocks)):
        names += [f"encoder.blocks.{b}.depthwise", f"encoder.blocks.{b}.pointwise"]
    if len(convs) != len(names):
        raise SystemExit(f"{enc_path}: {len(convs)} convolutions, expected {len(names)}")
    for name, (w, bias) in zip(names, convs):
        state[name + ".weight"] = enc[w]
        state[name + ".bias"] = enc[bias]
    for b, block in enumerate(model.encoder.blocks):
        prefix = f"encoder.blocks.{b}.norm."
        state[prefix + "weight"] = torch.ones_like(state[prefix + "weight"])
        state[prefix + "bias"] = torch.zeros_like(state[prefix + "bias"])
        state[prefix + "running_mean"] = torch.zeros_like(state[prefix + "running_mean"])
        state[prefix + "running_var"] = torch.full_like(state[prefix + "running_var"], 1.0 - block.norm.eps)

    dec_path = os.path.join(model_dir, "decoder_joint-model.onnx")
    dec = _initializers(dec_path)
    lstm = next(n for n in onnx.load(dec_path).graph.node if n.op_type == "LSTM")
    w, r, bias = dec[lstm.input[1]][0], dec[lstm.input[2]][0], dec[lstm.input[3]][0]
    hidden = w.shape[0] // 4
    state["predictor.rnn.weight_ih_l0"] = _lstm_gates(w)
    state["predictor.rnn.weight_hh_l0"] = _lstm_gates(r)
    state["predictor.rnn.bias_ih_l0"] = _lstm_gates(bias[:4 * hidden])
    state["predictor.rnn.bias_hh_l0"] = _lstm_gates(bias[4 * hidden:])
    state["predictor.embed.weight"] = dec["predictor.embed.weight"]
    enc_w, pred_w, out_w = _matmul_weights(dec_path)
    for name, key in (("joint.enc", enc_w), ("joint.pred", pred_w), ("joint.out", out_w)):
        state[name + ".weight"] = dec[key].t().contiguous()
        state[name + ".bias"] = dec[name + ".bias"]
    model.load_state_dict(state)
    return model
