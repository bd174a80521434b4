#!/usr/bin/python3
"""Writes small stand-ins for the three DeepFilterNet3 networks, with the real models' tensor
names and shapes, for the denoiser's tests:

  <out>/identity/    every band gain 1 and deep-filter tap 1 on the current frame: the
                     denoiser then gives back its input;
  <out>/short_mask/  the same, but "m" holds one frame whatever the chunk's length.

Usage: make_stub_denoiser_models.py <out folder>   (needs Debian's python3-onnx)
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 12)]
ERB_BANDS, DF_BINS, DF_TAPS, LOOKAHEAD = 32, 96, 5, 2
# Encoder outputs: name -> (channels, features) of [1, C, S, F]; "emb" is [1, S, 512].
ENCODER_MAPS = {"e0": 32, "e1": 16, "e2": 8, "e3": 8, "c0": DF_BINS}


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array, dtype=np.float32), name))


def zeros_per_frame(source, axis_to_keep, out):
    """[1, 1, S, 1] zeros from a [1, *, S, *] input: its sum over the other axes times 0."""
    return [
        helper.make_node("ReduceSum", [source], [out + "_sum"], axes=axis_to_keep, keepdims=1),
        const(out + "_zero", 0.0),
        helper.make_node("Mul", [out + "_sum", out + "_zero"], [out]),
    ]


def save(graph, path):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="orbantis-tests")
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, path)


def encoder():
    nodes = zeros_per_frame("feat_erb", [1, 3], "z")  # [1, 1, S, 1]
    outputs = []
    for name, features in ENCODER_MAPS.items():
        nodes += [const(name + "_base", np.zeros((1, 64, 1, features))), helper.make_node("Add", ["z", name + "_base"], [name])]
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, 64, "S", features]))
    nodes += [
        helper.make_node("Squeeze", ["z"], ["zs"], axes=[1]),  # [1, S, 1]
        const("emb_base", np.zeros((1, 1, 512))),
        helper.make_node("Add", ["zs", "emb_base"], ["emb"]),
        helper.make_node("Identity", ["zs"], ["lsnr"]),
    ]
    outputs += [
        helper.make_tensor_value_info("emb", TensorProto.FLOAT, [1, "S", 512]),
        helper.make_tensor_value_info("lsnr", TensorProto.FLOAT, [1, "S", 1]),
    ]
    inputs = [
        helper.make_tensor_value_info("feat_erb", TensorProto.FLOAT, [1, 1, "S", ERB_BANDS]),
        helper.make_tensor_value_info("feat_spec", TensorProto.FLOAT, [1, 2, "S", DF_BINS]),
    ]
    return helper.make_graph(nodes, "enc", inputs, outputs)


def decoder_inputs(names):
    shapes = {"emb": [1, "S", 512]}
    shapes.update({name: [1, 64, "S", features] for name, features in ENCODER_MAPS.items()})
    return [helper.make_tensor_value_info(name, TensorProto.FLOAT, shapes[name]) for name in names]


def erb_decoder(short_mask):
    if short_mask:
        nodes = [const("m", np.ones((1, 1, 1, ERB_BANDS)))]
    else:
        nodes = zeros_per_frame("e0", [1, 3], "z") + [const("ones", np.ones((1, 1, 1, ERB_BANDS))), helper.make_node("Add", ["z", "ones"], ["m"])]
    outputs = [helper.make_tensor_value_info("m", TensorProto.FLOAT, [1, 1, "S", ERB_BANDS])]
    return helper.make_graph(nodes, "erb_dec", decoder_inputs(["emb", "e3", "e2", "e1", "e0"]), outputs)


def df_decoder():
    taps = np.zeros((1, 1, DF_BINS, 2 * DF_TAPS))
    taps[..., 2 * LOOKAHEAD] = 1.0  # the real part of the tap on the current frame
    nodes = [
        helper.make_node("ReduceSum", ["emb"], ["s"], axes=[2], keepdims=1),  # [1, S, 1]
        const("zero", 0.0),
        helper.make_node("Mul", ["s", "zero"], ["z"]),
        helper.make_node("Unsqueeze", ["z"], ["z4"], axes=[3]),  # [1, S, 1, 1]
        const("taps", taps),
        helper.make_node("Add", ["z4", "taps"], ["coefs"]),
        helper.make_node("Identity", ["z"], ["235"]),
    ]
    outputs = [
        helper.make_tensor_value_info("coefs", TensorProto.FLOAT, [1, "S", DF_BINS, 2 * DF_TAPS]),
        helper.make_tensor_value_info("235", TensorProto.FLOAT, [1, "S", 1]),
    ]
    return helper.make_graph(nodes, "df_dec", decoder_inputs(["emb", "c0"]), outputs)


def main():
    out = sys.argv[1]
    for folder, short_mask in (("identity", False), ("short_mask", True)):
        path = os.path.join(out, folder)
        os.makedirs(path, exist_ok=True)
        save(encoder(), os.path.join(path, "enc.onnx"))
        save(erb_decoder(short_mask), os.path.join(path, "erb_dec.onnx"))
        save(df_decoder(), os.path.join(path, "df_dec.onnx"))


if __name__ == "__main__":
    main()
