#!/usr/bin/python3
"""Writes the tiny stand-in ONNX models of the tests (opset 17, IR version 8).

Each model has the input and output names, shapes and types its callers expect; what it computes is
small and easy to check. Run with Debian's interpreter (python3-onnx 1.12, python3-numpy):
    make_models.py --out <folder>
"""

import argparse
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import model_convert  # noqa: E402  (scripts/models' conversions)

OPSET = 17
IR_VERSION = 8

FLOAT = TensorProto.FLOAT
INT64 = TensorProto.INT64


def model(nodes, inputs, outputs, initializers=(), opset=OPSET, name="stand-in"):
    graph = helper.make_graph(list(nodes), name, list(inputs), list(outputs), list(initializers))
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)], producer_name="vantorel-tests")
    m.ir_version = IR_VERSION
    onnx.checker.check_model(m)
    return m


def value(name, elem_type, shape):
    return helper.make_tensor_value_info(name, elem_type, shape)


def int64_list(name, values):
    return helper.make_tensor(name, INT64, [len(values)], list(values))


# Models for the session layer -------------------------------------------------------------------


def two_outputs():
    """x (1 x 3 x h x w) -> doubled = 2x, plus_one = x + 1."""
    return model(
        [helper.make_node("Mul", ["x", "two"], ["doubled"], name="double"),
         helper.make_node("Add", ["x", "one"], ["plus_one"], name="add_one")],
        [value("x", FLOAT, [1, 3, "h", "w"])],
        [value("doubled", FLOAT, [1, 3, "h", "w"]), value("plus_one", FLOAT, [1, 3, "h", "w"])],
        [helper.make_tensor("two", FLOAT, [], [2.0]), helper.make_tensor("one", FLOAT, [], [1.0])])


def input_image():
    """input_image (1 x 3 x h x w) -> mask = input_image / 2."""
    return model(
        [helper.make_node("Mul", ["input_image", "half"], ["mask"], name="halve")],
        [value("input_image", FLOAT, [1, 3, "h", "w"])],
        [value("mask", FLOAT, [1, 3, "h", "w"])],
        [helper.make_tensor("half", FLOAT, [], [0.5])])


def mixed_inputs():
    """points (1 x n x 2, float), labels (1 x n, int64) -> score = x + y + label (1 x n)."""
    return model(
        [helper.make_node("ReduceSum", ["points", "last_axis"], ["point_sums"], keepdims=0, name="sum_xy"),
         helper.make_node("Cast", ["labels"], ["label_values"], to=FLOAT, name="labels_as_float"),
         helper.make_node("Add", ["point_sums", "label_values"], ["score"], name="score")],
        [value("points", FLOAT, [1, "n", 2]), value("labels", INT64, [1, "n"])],
        [value("score", FLOAT, [1, "n"])],
        [int64_list("last_axis", [2])])


def int_output():
    """x (1 x 3 x h x w) -> count, an int64 tensor."""
    return model(
        [helper.make_node("Cast", ["x"], ["count"], to=INT64, name="to_int")],
        [value("x", FLOAT, [1, 3, "h", "w"])],
        [value("count", INT64, [1, 3, "h", "w"])])


# Stand-ins of the mask models -------------------------------------------------------------------


def depth_model(kind):
    """pixel_values (1 x 3 x rows x cols) -> predicted_depth (1 x rows x cols), the channel mean;
    "scaled" gives 3 x mean + 5, "short" one value only."""
    nodes = [helper.make_node("ReduceMean", ["pixel_values"], ["mean"], axes=[1], keepdims=0, name="mean")]
    inits = []
    out_shape = [1, "rows", "cols"]
    if kind == "mean":
        nodes[0].output[0] = "predicted_depth"
    elif kind == "scaled":
        inits = [helper.make_tensor("three", FLOAT, [], [3.0]), helper.make_tensor("five", FLOAT, [], [5.0])]
        nodes += [helper.make_node("Mul", ["mean", "three"], ["tripled"], name="triple"),
                  helper.make_node("Add", ["tripled", "five"], ["predicted_depth"], name="offset")]
    elif kind == "short":
        nodes = [helper.make_node("ReduceMean", ["pixel_values"], ["predicted_depth"], keepdims=0, name="mean")]
        out_shape = []
    return model(nodes, [value("pixel_values", FLOAT, [1, 3, "rows", "cols"])],
                 [value("predicted_depth", FLOAT, out_shape)], inits)


def subject_model(squared=False):
    """input_image (1 x 3 x 1024 x 1024) -> output_image (1 x 1 x 1024 x 1024), the channel mean;
    "squared" squares it with a Pow node, which the graph rewriter turns into a multiplication."""
    if not squared:
        return model([helper.make_node("ReduceMean", ["input_image"], ["output_image"], axes=[1], keepdims=1, name="mean")],
                     [value("input_image", FLOAT, [1, 3, 1024, 1024])], [value("output_image", FLOAT, [1, 1, 1024, 1024])])
    nodes = [helper.make_node("ReduceMean", ["input_image"], ["mean"], axes=[1], keepdims=1, name="mean"),
             helper.make_node("Pow", ["mean", "two"], ["output_image"], name="square")]
    return model(nodes, [value("input_image", FLOAT, [1, 3, 1024, 1024])],
                 [value("output_image", FLOAT, [1, 1, 1024, 1024])], [helper.make_tensor("two", FLOAT, [], [2.0])])


def scene_model(kind):
    """x (1 x 3 x 512 x 512) -> 150 class scores (1 x 150 x 512 x 512) by a 1 x 1 convolution: class 2
    (sky) wins where blue dominates, class 5 (ceiling, no target) elsewhere; "short" gives one value."""
    weights = np.zeros((150, 3, 1, 1), np.float32)
    weights[2, :, 0, 0] = [-5.0, -5.0, 10.0]
    bias = np.full(150, -50.0, np.float32)
    bias[2] = 0.0
    bias[5] = 0.0
    inits = [numpy_helper.from_array(weights, "w"), numpy_helper.from_array(bias, "b")]
    nodes = [helper.make_node("Conv", ["x", "w", "b"], ["scores"], kernel_shape=[1, 1], name="classes")]
    shape = [1, 150, 512, 512]
    if kind == "short":
        nodes.append(helper.make_node("ReduceMean", ["scores"], ["mean"], keepdims=0, name="mean"))
        shape = []
    out = nodes[-1].output[0]
    return model(nodes, [value("x", FLOAT, [1, 3, 512, 512])], [value(out, FLOAT, shape)], inits)


def face_detector(face_stride=32, anchor=(5, 6), size=2.0, without=None, anchors=None):
    """input (1 x 3 x 640 x 640) -> constant outputs cls_s, obj_s, bbox_s, kps_s for s = 8, 16, 32
    with one face: at the anchor (row, column) of face_stride, offset half a cell right and down,
    size x stride pixels square, key points at fixed offsets. `without` leaves one output out."""
    nodes, outputs = [], []
    for stride in (8, 16, 32):
        cells = 640 // stride
        count = cells * cells
        cls = np.zeros((1, count, 1), np.float32)
        obj = np.zeros((1, count, 1), np.float32)
        bbox = np.zeros((1, count, 4), np.float32)
        kps = np.zeros((1, count, 10), np.float32)
        if stride == face_stride:
            for row, column in anchors or [anchor]:
                j = row * cells + column
                cls[0, j, 0] = obj[0, j, 0] = 1.0
                bbox[0, j] = [0.5, 0.5, np.log(size), np.log(size)]
                kps[0, j] = [0.2, 0.3, 0.8, 0.3, 0.5, 0.5, 0.3, 0.7, 0.7, 0.7]
        for name, values in (("cls", cls), ("obj", obj), ("bbox", bbox), ("kps", kps)):
            out = "%s_%d" % (name, stride)
            if out == without:
                continue
            nodes.append(helper.make_node("Constant", [], [out], value=numpy_helper.from_array(values, out + "_value"),
                                          name=out))
            outputs.append(value(out, FLOAT, list(values.shape)))
    return model(nodes, [value("input", FLOAT, [1, 3, 640, 640])], outputs)


def face_mesh_model(score, count=1434):
    """input_12 (1 x 256 x 256 x 3) -> constant Identity (count values: 478 (x, y, z) points on the
    corners of the square 64..192, with points 33 and 263 at (64, 128) and (192, 128)) and
    Identity_1 (the score)."""
    points = np.zeros((478, 3), np.float32)
    for i in range(478):
        points[i] = [64 + 128 * (i % 2), 64 + 128 * ((i // 2) % 2), 0]
    points[33] = [64, 128, 0]
    points[263] = [192, 128, 0]
    values = np.resize(points.reshape(-1), count).reshape(1, 1, 1, count)
    nodes = [helper.make_node("Constant", [], ["Identity"], value=numpy_helper.from_array(values, "points"), name="points"),
             helper.make_node("Constant", [], ["Identity_1"],
                              value=numpy_helper.from_array(np.full((1, 1, 1, 1), score, np.float32), "score"),
                              name="score")]
    return model(nodes, [value("input_12", FLOAT, [1, 256, 256, 3])],
                 [value("Identity", FLOAT, [1, 1, 1, count]), value("Identity_1", FLOAT, [1, 1, 1, 1])])


def face_detector_bright():
    """input (1 x 3 x 640 x 640) -> a face one cell wide on every stride-32 cell, scored by the cell's
    mean of the first plane / 200, at most 1 (cls and obj alike); no faces at strides 8 and 16."""
    nodes = [helper.make_node("AveragePool", ["input"], ["pooled"], kernel_shape=[32, 32], strides=[32, 32],
                              name="cells"),
             helper.make_node("Slice", ["pooled", "first", "second", "channel_axis"], ["first_plane"], name="plane"),
             helper.make_node("Mul", ["first_plane", "to_unit"], ["scaled"], name="scale"),
             helper.make_node("Clip", ["scaled", "zero", "one"], ["unit"], name="at_most_one"),
             helper.make_node("Reshape", ["unit", "anchor_shape"], ["cls_32"], name="cls_32"),
             helper.make_node("Identity", ["cls_32"], ["obj_32"], name="obj_32")]
    inits = [int64_list("first", [0]), int64_list("second", [1]), int64_list("channel_axis", [1]),
             int64_list("anchor_shape", [1, 400, 1]), helper.make_tensor("to_unit", FLOAT, [], [1.0 / 200.0]),
             helper.make_tensor("zero", FLOAT, [], [0.0]), helper.make_tensor("one", FLOAT, [], [1.0])]
    outputs = [value("cls_32", FLOAT, [1, 400, 1]), value("obj_32", FLOAT, [1, 400, 1])]
    for name, values in (("bbox_32", np.tile(np.array([0.5, 0.5, 0.0, 0.0], np.float32), (1, 400, 1))),
                         ("kps_32", np.tile(np.array([0.2, 0.3, 0.8, 0.3, 0.5, 0.5, 0.3, 0.7, 0.7, 0.7], np.float32),
                                            (1, 400, 1)))):
        nodes.append(helper.make_node("Constant", [], [name], value=numpy_helper.from_array(values, name + "_value"),
                                      name=name))
        outputs.append(value(name, FLOAT, list(values.shape)))
    for stride in (8, 16):
        count = (640 // stride) ** 2
        for name, width in (("cls", 1), ("obj", 1), ("bbox", 4), ("kps", 10)):
            out = "%s_%d" % (name, stride)
            values = np.zeros((1, count, width), np.float32)
            nodes.append(helper.make_node("Constant", [], [out], value=numpy_helper.from_array(values, out + "_value"),
                                          name=out))
            outputs.append(value(out, FLOAT, list(values.shape)))
    return model(nodes, [value("input", FLOAT, [1, 3, 640, 640])], outputs, inits)


def face_mesh_dark_model():
    """As face_mesh_model, with the score 1.3 - the crop's mean value: surer on darker crops."""
    mesh = face_mesh_model(0.0)
    nodes = [n for n in mesh.graph.node if n.name == "points"]
    nodes += [helper.make_node("ReduceMean", ["input_12"], ["mean"], keepdims=1, name="mean"),
              helper.make_node("Sub", ["base", "mean"], ["Identity_1"], name="score")]
    return model(nodes, list(mesh.graph.input), list(mesh.graph.output),
                 [helper.make_tensor("base", FLOAT, [], [1.3])])


def face_embedder():
    """data (1 x 3 x 112 x 112) -> the crop's mean colour (1 x 3)."""
    return model([helper.make_node("ReduceMean", ["data"], ["embedding"], axes=[2, 3], keepdims=0, name="mean")],
                 [value("data", FLOAT, [1, 3, 112, 112])], [value("embedding", FLOAT, [1, 3])])


def face_parsing_model(winner):
    """input (1 x 3 x 512 x 512) -> 19 logits per pixel (1 x 19 x 512 x 512), the class `winner` 10
    above the others everywhere."""
    weights = np.zeros((19, 3, 1, 1), np.float32)
    bias = np.zeros(19, np.float32)
    bias[winner] = 10.0
    return model([helper.make_node("Conv", ["input", "w", "b"], ["logits"], kernel_shape=[1, 1], name="classes")],
                 [value("input", FLOAT, [1, 3, 512, 512])], [value("logits", FLOAT, [1, 19, 512, 512])],
                 [numpy_helper.from_array(weights, "w"), numpy_helper.from_array(bias, "b")])


def sam_encoder(output="image_embeddings"):
    """input_image (h x w x 3) -> image_embeddings (4): h, w, 3 and the mean input value."""
    nodes = [helper.make_node("Shape", ["input_image"], ["shape"], name="shape"),
             helper.make_node("Cast", ["shape"], ["shape_values"], to=FLOAT, name="shape_as_float"),
             helper.make_node("ReduceMean", ["input_image"], ["mean"], keepdims=0, name="mean"),
             helper.make_node("Reshape", ["mean", "one_value"], ["mean_value"], name="mean_value"),
             helper.make_node("Concat", ["shape_values", "mean_value"], [output], axis=0, name="embedding")]
    return model(nodes, [value("input_image", FLOAT, ["h", "w", 3])], [value(output, FLOAT, [4])],
                 [int64_list("one_value", [1])])


# Cells of the four 256 x 256 candidate masks the decoder stand-in draws: rows and columns [a, b).
SAM_SQUARES = [((16, 48), (16, 48)), ((64, 128), (64, 128)), ((32, 160), (96, 224)), ((0, 256), (0, 256))]


def sam_decoder(scores=(0.9, 0.80, 0.85, 0.70), scores_name="iou_predictions"):
    """The click-to-select decoder's inputs -> constant iou_predictions (1 x len(scores)) and
    low_res_masks (1 x 4 x 256 x 256): logit 10 inside square k of SAM_SQUARES, -10 outside; mask 0
    is shifted by (x of the first point - 1024) x 100, so it stays as drawn only for a first point at
    the right edge of a 1024 px wide working size."""
    masks = np.full((1, 4, 256, 256), -10.0, np.float32)
    for k, ((r0, r1), (c0, c1)) in enumerate(SAM_SQUARES):
        masks[0, k, r0:r1, c0:c1] = 10.0
    selector = np.zeros((1, 4, 1, 1), np.float32)
    selector[0, 0] = 1.0
    nodes = [helper.make_node("Slice", ["point_coords", "zeros3", "ones3"], ["first_x"], name="first_x"),
             helper.make_node("Sub", ["first_x", "right_edge"], ["from_edge"], name="from_edge"),
             helper.make_node("Mul", ["from_edge", "hundred"], ["shift"], name="shift"),
             helper.make_node("Reshape", ["shift", "shift_shape"], ["shift4"], name="shift4"),
             helper.make_node("Mul", ["shift4", "selector"], ["mask_shift"], name="mask_shift"),
             helper.make_node("Add", ["squares", "mask_shift"], ["low_res_masks"], name="masks"),
             helper.make_node("Constant", [], [scores_name],
                              value=numpy_helper.from_array(np.array([scores], np.float32), "scores_value"),
                              name="scores")]
    inits = [int64_list("zeros3", [0, 0, 0]), int64_list("ones3", [1, 1, 1]), int64_list("shift_shape", [1, 1, 1, 1]),
             helper.make_tensor("right_edge", FLOAT, [], [1024.0]), helper.make_tensor("hundred", FLOAT, [], [100.0]),
             numpy_helper.from_array(selector, "selector"), numpy_helper.from_array(masks, "squares")]
    inputs = [value("image_embeddings", FLOAT, ["e"]), value("point_coords", FLOAT, [1, "n", 2]),
              value("point_labels", FLOAT, [1, "n"]), value("mask_input", FLOAT, [1, 1, 256, 256]),
              value("has_mask_input", FLOAT, [1]), value("orig_im_size", FLOAT, [2])]
    outputs = [value(scores_name, FLOAT, [1, len(scores)]), value("low_res_masks", FLOAT, [1, 4, 256, 256])]
    return model(nodes, inputs, outputs, inits)


def clip_text():
    """input_ids (1 x 77, int64) -> text_embeds (1 x 1 x 3): the row of a table picked by the first
    text token; row 1 is (3, 0, 0), row 2 (0, 0.5, 0), every other row (0, 0, 1)."""
    table = np.zeros((49408, 3), np.float32)
    table[:, 2] = 1.0
    table[1] = [3.0, 0.0, 0.0]
    table[2] = [0.0, 0.5, 0.0]
    nodes = [helper.make_node("Slice", ["input_ids", "first", "second", "token_axis"], ["first_token"], name="first_token"),
             helper.make_node("Gather", ["table", "first_token"], ["text_embeds"], axis=0, name="rows")]
    return model(nodes, [value("input_ids", INT64, [1, 77])], [value("text_embeds", FLOAT, [1, 1, 3])],
                 [numpy_helper.from_array(table, "table"), int64_list("first", [1]), int64_list("second", [2]),
                  int64_list("token_axis", [1])])


def clip_vision(scale=1.0):
    """pixel_values (1 x 3 x 224 x 224) -> image_embeds (1 x 3): the channel means times `scale`."""
    nodes = [helper.make_node("ReduceMean", ["pixel_values"], ["means"], axes=[2, 3], keepdims=0, name="means"),
             helper.make_node("Mul", ["means", "scale"], ["image_embeds"], name="scale")]
    return model(nodes, [value("pixel_values", FLOAT, [1, 3, 224, 224])], [value("image_embeds", FLOAT, [1, 3])],
                 [helper.make_tensor("scale", FLOAT, [], [scale])])


# Models for the graph rewriter -------------------------------------------------------------------


def pow_model(exponent_kind):
    """y = Pow(x, e) on x (2 x 3), with the exponent given in various ways."""
    nodes = []
    inits = []
    if exponent_kind == "float":
        inits.append(helper.make_tensor("e", FLOAT, [], [2.0]))
    elif exponent_kind == "float_raw":
        inits.append(helper.make_tensor("e", FLOAT, [], np.array([2.0], np.float32).tobytes(), raw=True))
    elif exponent_kind == "int64":
        inits.append(helper.make_tensor("e", INT64, [], np.array([2], np.int64).tobytes(), raw=True))
    elif exponent_kind == "half":
        inits.append(helper.make_tensor("e", TensorProto.FLOAT16, [], np.array([2.0], np.float16).tobytes(), raw=True))
    elif exponent_kind == "constant_node":
        nodes.append(helper.make_node("Constant", [], ["e"], value=helper.make_tensor("e_value", FLOAT, [], [2.0]),
                                      name="exponent"))
    elif exponent_kind == "three":
        inits.append(helper.make_tensor("e", FLOAT, [], [3.0]))
    elif exponent_kind == "computed":
        inits.append(helper.make_tensor("one", FLOAT, [], [1.0]))
        nodes.append(helper.make_node("Add", ["one", "one"], ["e"], name="make_two"))
    else:
        raise ValueError(exponent_kind)
    nodes.append(helper.make_node("Pow", ["x", "e"], ["y"], name="square"))
    return model(nodes, [value("x", FLOAT, [2, 3])], [value("y", FLOAT, [2, 3])], inits)


def split_model(count, node_name):
    """x (1 x total) split on axis 1 into count parts of sizes 1, 2, 3, 1, 2, 3, ..."""
    sizes = [1 + i % 3 for i in range(count)]
    outputs = ["part_%d" % i for i in range(count)]
    return model(
        [helper.make_node("Split", ["x", "sizes"], outputs, axis=1, name=node_name)],
        [value("x", FLOAT, [1, sum(sizes)])],
        [value(o, FLOAT, [1, s]) for o, s in zip(outputs, sizes)],
        [int64_list("sizes", sizes)])


def split_attribute_model():
    """The same split with its sizes as an attribute (opset 11)."""
    sizes = [1] * 7
    outputs = ["part_%d" % i for i in range(7)]
    return model(
        [helper.make_node("Split", ["x"], outputs, axis=1, split=sizes, name="attr_split")],
        [value("x", FLOAT, [1, 7])],
        [value(o, FLOAT, [1, 1]) for o in outputs], opset=11)


def deform_model(channels, samples, also_read=None, also_output=False):
    """A deformable-sampling block feeding a 1 x 1 convolution.

    x (2 x samples x channels, channels last): four corners gather a batch of x, move channels
    first, reshape, weight per sample; their sum is scaled, reshaped, transposed and reshaped into
    the convolution's input of 1 x channels x 1 x samples elements. With `also_read`, that tensor
    of the block also feeds a second node, whose result is the output z; with `also_output`, the
    turned samples are an output too.
    """
    rng = np.random.default_rng(channels * 7 + samples)
    inits = [
        int64_list("corner_shape", [1, 1, channels, samples]),
        int64_list("sampled_shape", [1, channels, samples, 1]),
        int64_list("conv_shape", [1, channels, 1, samples]),
        helper.make_tensor("scale", FLOAT, [], [0.25]),
        numpy_helper.from_array(rng.standard_normal((2, channels, 1, 1)).astype(np.float32) * 0.1, "conv_w"),
        numpy_helper.from_array(np.array([0.5, -0.5], np.float32), "conv_b"),
    ]
    nodes = []
    for k in range(4):
        inits.append(numpy_helper.from_array(np.array([[k % 2]], np.int64), "indices_%d" % k))
        inits.append(numpy_helper.from_array(rng.uniform(0, 1, (1, 1, 1, samples)).astype(np.float32), "corner_w_%d" % k))
        nodes += [
            helper.make_node("GatherND", ["x", "indices_%d" % k], ["gathered_%d" % k], name="gather_%d" % k),
            helper.make_node("Transpose", ["gathered_%d" % k], ["moved_%d" % k], perm=[0, 2, 1], name="move_%d" % k),
            helper.make_node("Reshape", ["moved_%d" % k, "corner_shape"], ["corner_%d" % k], name="corner_%d" % k),
            helper.make_node("Mul", ["corner_w_%d" % k, "corner_%d" % k], ["weighted_%d" % k], name="weigh_%d" % k),
        ]
    nodes += [
        helper.make_node("Sum", ["weighted_%d" % k for k in range(4)], ["corner_sum"], name="corner_sum"),
        helper.make_node("Mul", ["corner_sum", "scale"], ["scaled"], name="scale"),
        helper.make_node("Reshape", ["scaled", "sampled_shape"], ["sampled"], name="sampled"),
        helper.make_node("Transpose", ["sampled"], ["turned"], perm=[0, 1, 3, 2], name="turn"),
        helper.make_node("Reshape", ["turned", "conv_shape"], ["conv_in"], name="conv_in"),
        helper.make_node("Conv", ["conv_in", "conv_w", "conv_b"], ["y"], kernel_shape=[1, 1], name="deform_conv"),
    ]
    outputs = [value("y", FLOAT, [1, 2, 1, samples])]
    if also_read:
        nodes.append(helper.make_node("ReduceMax", [also_read], ["z"], keepdims=0, name="second_reader"))
        outputs.append(value("z", FLOAT, []))
    if also_output:
        outputs.append(value("turned", FLOAT, [1, channels, 1, samples]))
    return model(nodes, [value("x", FLOAT, [2, samples, channels])], outputs, inits)


def symbolic_output_model():
    """y = Relu(x) with a named batch dimension; z = -w with numeric dimensions only."""
    return model(
        [helper.make_node("Relu", ["x"], ["y"], name="relu"), helper.make_node("Neg", ["w"], ["z"], name="negate")],
        [value("x", FLOAT, ["batch", 3]), value("w", FLOAT, [2, 3])],
        [value("y", FLOAT, ["batch", 3]), value("z", FLOAT, [2, 3])])


# Stand-ins of the retouch models ------------------------------------------------------------------


def identity_tiles(input_name, side=384, short=False):
    """<input_name> (1 x 3 x side x side) -> the same values; "short" gives a 1 x 3 x 10 x 10 corner."""
    if not short:
        return model([helper.make_node("Identity", [input_name], ["out"], name="same")],
                     [value(input_name, FLOAT, [1, 3, side, side])], [value("out", FLOAT, [1, 3, side, side])])
    return model([helper.make_node("Slice", [input_name, "starts", "ends", "axes"], ["out"], name="corner")],
                 [value(input_name, FLOAT, [1, 3, side, side])], [value("out", FLOAT, [1, 3, 10, 10])],
                 [int64_list("starts", [0, 0]), int64_list("ends", [10, 10]), int64_list("axes", [2, 3])])


def colorizer(a, b):
    """input (1 x 3 x 512 x 512) -> constant a* and b* planes (1 x 2 x 512 x 512)."""
    weights = np.zeros((2, 3, 1, 1), np.float32)
    bias = np.array([a, b], np.float32)
    return model([helper.make_node("Conv", ["input", "w", "b"], ["ab"], kernel_shape=[1, 1], name="chroma")],
                 [value("input", FLOAT, [1, 3, 512, 512])], [value("ab", FLOAT, [1, 2, 512, 512])],
                 [numpy_helper.from_array(weights, "w"), numpy_helper.from_array(bias, "b")])


def nearest_x4(short=False):
    """input (1 x 3 x 192 x 192) -> each value repeated in a 4 x 4 block (1 x 3 x 768 x 768); "short"
    gives the first 767 rows only."""
    nodes = [helper.make_node("Resize", ["input", "", "scales"], ["big"], mode="nearest",
                              coordinate_transformation_mode="asymmetric", nearest_mode="floor", name="x4")]
    inits = [helper.make_tensor("scales", FLOAT, [4], [1.0, 1.0, 4.0, 4.0])]
    rows = 768
    if short:
        rows = 767
        nodes.append(helper.make_node("Slice", ["big", "starts", "ends", "axes"], ["out"], name="short"))
        inits += [int64_list("starts", [0]), int64_list("ends", [767]), int64_list("axes", [2])]
    else:
        nodes[0].output[0] = "out"
    return model(nodes, [value("input", FLOAT, [1, 3, 192, 192])], [value("out", FLOAT, [1, 3, rows, 768])], inits)


def lama_grey(short=False):
    """image (1 x 3 x 512 x 512) and mask (1 x 1 x 512 x 512) -> the image in 0..255 with the holes
    display grey 0.5 (127.5); "short" gives one row of it only."""
    nodes = [helper.make_node("Mul", ["image", "full"], ["scaled"], name="to255"),
             helper.make_node("Sub", ["one", "mask"], ["keep"], name="keep"),
             helper.make_node("Mul", ["scaled", "keep"], ["kept"], name="kept"),
             helper.make_node("Mul", ["mask", "grey"], ["holes"], name="holes"),
             helper.make_node("Add", ["kept", "holes"], ["filled"], name="filled")]
    inits = [helper.make_tensor("full", FLOAT, [], [255.0]), helper.make_tensor("one", FLOAT, [], [1.0]),
             helper.make_tensor("grey", FLOAT, [], [127.5])]
    shape = [1, 3, 512, 512]
    if short:
        nodes.append(helper.make_node("Slice", ["filled", "starts", "ends", "axes"], ["out"], name="row"))
        inits += [int64_list("starts", [0]), int64_list("ends", [1]), int64_list("axes", [2])]
        shape = [1, 3, 1, 512]
    else:
        nodes.append(helper.make_node("Identity", ["filled"], ["out"], name="out"))
    return model(nodes, [value("image", FLOAT, [1, 3, 512, 512]), value("mask", FLOAT, [1, 1, 512, 512])],
                 [value("out", FLOAT, shape)], inits)


# Inputs of scripts/models' conversions ----------------------------------------------------------


def u2net_shaped():
    """A graph shaped like rembg's u2netp (opset 11, IR 6): input.1 (1 x 3 x 16 x 16) -> seven
    Sigmoid maps, the first (1 x 1 x 16 x 16) the sigmoid of the channel mean, the six side maps of
    other sizes, some with named dimensions, plus a node that feeds no output."""
    nodes = [helper.make_node("Conv", ["input.1", "mean_w"], ["fused"], kernel_shape=[1, 1], name="fuse"),
             helper.make_node("Sigmoid", ["fused"], ["d0"], name="d0"),
             helper.make_node("MaxPool", ["input.1"], ["pooled"], kernel_shape=[2, 2], strides=[2, 2], name="pool"),
             helper.make_node("Relu", ["input.1"], ["unused"], name="unused")]
    outputs = [value("d0", FLOAT, [1, 1, 16, 16])]
    inits = [numpy_helper.from_array(np.full((1, 3, 1, 1), 1.0 / 3.0, np.float32), "mean_w")]
    for k in range(1, 7):
        w = "side%d_w" % k
        inits.append(numpy_helper.from_array(np.full((1, 3, 1, 1), 0.1 * k, np.float32), w))
        nodes += [helper.make_node("Conv", ["pooled", w], ["side%d" % k], kernel_shape=[1, 1], name="side%d" % k),
                  helper.make_node("Sigmoid", ["side%d" % k], ["d%d" % k], name="d%d" % k)]
        outputs.append(value("d%d" % k, FLOAT, [1, 1, 8, 8] if k == 1 else ["n", "c", "h", "w"]))
    graph = helper.make_graph(nodes, "u2net-shaped", [value("input.1", FLOAT, [1, 3, 16, 16])], outputs, inits)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="vantorel-tests")
    m.ir_version = 6
    onnx.checker.check_model(m)
    return m


def tiny_waifu2x_layers():
    """Seven 3 x 3 convolutions in waifu2x's JSON layout (3 -> 4 x 6 -> 3 planes) with fixed random
    weights."""
    rng = np.random.default_rng(65)
    planes = [3, 4, 4, 4, 4, 4, 4, 3]
    layers = []
    for i in range(7):
        layer = {"class_name": "nn.SpatialConvolutionMM", "nInputPlane": planes[i], "nOutputPlane": planes[i + 1],
                 "kW": 3, "kH": 3, "dW": 1, "dH": 1, "padW": 0, "padH": 0,
                 "weight": rng.uniform(-0.35, 0.35, (planes[i + 1], planes[i], 3, 3)).astype(np.float32).tolist(),
                 "bias": rng.uniform(-0.05, 0.05, planes[i + 1]).astype(np.float32).tolist()}
        if i == 0:
            layer["model_config"] = {"arch_name": "vgg_7", "scale_factor": 1, "channels": 3, "offset": 7}
        layers.append(layer)
    return layers


MODELS = {
    "two_outputs.onnx": two_outputs,
    "input_image.onnx": input_image,
    "mixed_inputs.onnx": mixed_inputs,
    "int_output.onnx": int_output,
    "depth_mean.onnx": lambda: depth_model("mean"),
    "depth_scaled.onnx": lambda: depth_model("scaled"),
    "depth_short.onnx": lambda: depth_model("short"),
    "subject_mean.onnx": subject_model,
    "subject_squared.onnx": lambda: subject_model(squared=True),
    "scene_blue_sky.onnx": lambda: scene_model("full"),
    "scene_short.onnx": lambda: scene_model("short"),
    "face_detect_one.onnx": face_detector,
    # Stride 8, 1.375 or 1.5 cells: 11 and 12 px faces on a 640 px picture.
    "face_detect_11px.onnx": lambda: face_detector(8, (40, 40), 1.375),
    "face_detect_12px.onnx": lambda: face_detector(8, (40, 40), 1.5),
    "face_detect_no_cls8.onnx": lambda: face_detector(without="cls_8"),
    "face_embed_mean.onnx": face_embedder,
    # 30 faces of 64 px, 96 px apart.
    "face_detect_thirty.onnx": lambda: face_detector(anchors=[(r, c) for r in range(0, 15, 3) for c in range(0, 18, 3)]),
    "face_mesh_sure.onnx": lambda: face_mesh_model(3.0),
    "face_mesh_likely.onnx": lambda: face_mesh_model(0.8),
    "face_mesh_unsure.onnx": lambda: face_mesh_model(0.3),
    "face_mesh_short.onnx": lambda: face_mesh_model(3.0, 100),
    "face_mesh_dark.onnx": face_mesh_dark_model,
    "face_detect_bright.onnx": face_detector_bright,
    "face_parsing_eyes.onnx": lambda: face_parsing_model(4),
    "sam_encoder_shape.onnx": sam_encoder,
    "sam_encoder_unnamed.onnx": lambda: sam_encoder("features"),
    "sam_decoder_squares.onnx": sam_decoder,
    "sam_decoder_no_iou.onnx": lambda: sam_decoder(scores_name="scores"),
    "sam_decoder_three_scores.onnx": lambda: sam_decoder((0.9, 0.8, 0.85)),
    "clip_text_rows.onnx": clip_text,
    "clip_vision_means.onnx": clip_vision,
    "clip_vision_zero.onnx": lambda: clip_vision(0.0),
    "pow_float.onnx": lambda: pow_model("float"),
    "pow_float_raw.onnx": lambda: pow_model("float_raw"),
    "pow_int64.onnx": lambda: pow_model("int64"),
    "pow_half.onnx": lambda: pow_model("half"),
    "pow_constant_node.onnx": lambda: pow_model("constant_node"),
    "pow_three.onnx": lambda: pow_model("three"),
    "pow_computed.onnx": lambda: pow_model("computed"),
    "split_7.onnx": lambda: split_model(7, "wide_split"),
    "split_37.onnx": lambda: split_model(37, ""),
    "split_attribute.onnx": split_attribute_model,
    # 200 x 35000 = 7,000,000 elements; 197 x 35533 = 7,000,001.
    "deform_at_limit.onnx": lambda: deform_model(200, 35000),
    "deform_over_limit.onnx": lambda: deform_model(197, 35533),
    "deform_input_read_twice.onnx": lambda: deform_model(197, 35533, "conv_in"),
    "deform_corner_read_twice.onnx": lambda: deform_model(197, 35533, "gathered_2"),
    "deform_turned_is_output.onnx": lambda: deform_model(197, 35533, also_output=True),
    "symbolic_output.onnx": symbolic_output_model,
    # Retouch tools: identity tile models under the denoise and deblur input names.
    "tiles_image.onnx": lambda: identity_tiles("image"),
    "tiles_image_short.onnx": lambda: identity_tiles("image", short=True),
    "tiles_lq.onnx": lambda: identity_tiles("lq"),
    "colorize_grey.onnx": lambda: colorizer(0.0, 0.0),
    "colorize_red.onnx": lambda: colorizer(30.0, 0.0),
    "upscale_nearest.onnx": nearest_x4,
    "upscale_short.onnx": lambda: nearest_x4(short=True),
    # Erase: the inpainting model's inputs and output, holes filled with display grey.
    "lama_grey.onnx": lama_grey,
    "lama_short.onnx": lambda: lama_grey(short=True),
    # scripts/models' conversions of the two inputs above.
    "converted_subject.onnx": lambda: model_convert.subject_from_u2net(u2net_shaped()),
    "converted_denoise.onnx": lambda: model_convert.denoise_from_waifu2x(tiny_waifu2x_layers()),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, make in MODELS.items():
        path = os.path.join(args.out, name)
        onnx.save(make(), path + ".tmp")
        os.replace(path + ".tmp", path)
    path = os.path.join(args.out, "tiny_waifu2x.json")
    with open(path + ".tmp", "w") as f:
        json.dump(tiny_waifu2x_layers(), f)
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
