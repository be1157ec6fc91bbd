#!/usr/bin/python3
"""Makes the pose models the tests and tours use (the real weights are not shipped).

scene.onnx  fixed outputs that encode a known scene of three people, whatever the input
scene.png   a 640 x 480 picture drawn from the same scene (the camera frame for tours)
scene.json  the people of the scene in frame pixels (what the decoders should find)
red.onnx    a heatmap that follows red in the picture: every joint channel is
            (mean red - mean green - mean blue) / 255 over a 17 x 17 window around each grid point
no-bwd.onnx like scene.onnx without the "displacementBwd" output

Input "image" [1, 3, 513, 513], outputs "heatmap" [1, 17, 33, 33], "offsets" [1, 34, 33, 33],
"displacementFwd" and "displacementBwd" [1, 32, 33, 33]; stride 16.
"""
import json
import os
import struct
import sys
import zlib

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SIZE, STRIDE, GRID = 513, 16, 33
FRAME_W, FRAME_H = 640, 480
NAMES = ["nose", "leftEye", "rightEye", "leftEar", "rightEar", "leftShoulder", "rightShoulder",
         "leftElbow", "rightElbow", "leftWrist", "rightWrist", "leftHip", "rightHip", "leftKnee",
         "rightKnee", "leftAnkle", "rightAnkle"]
EDGES = [(0, 1), (1, 3), (0, 2), (2, 4), (0, 5), (5, 7), (7, 9), (5, 11), (11, 13), (13, 15),
         (0, 6), (6, 8), (8, 10), (6, 12), (12, 14), (14, 16)]
BODY = [(0, 0), (10, -10), (-10, -10), (20, -5), (-20, -5), (40, 50), (-40, 50), (55, 120),
        (-55, 120), (60, 180), (-60, 180), (25, 180), (-25, 180), (28, 260), (-28, 260),
        (30, 330), (-30, 330)]
PEOPLE = [(130, 90, 0.9), (320, 95, 0.8), (510, 85, 0.7)]  # nose x, nose y, confidence
SEGMENTS = [(11, 5), (5, 7), (7, 9), (11, 13), (13, 15), (12, 6), (6, 8), (8, 10), (12, 14),
            (14, 16), (5, 6), (11, 12)]


def scene():
    """Each person's joints in frame pixels."""
    return [[(x + dx, y + dy) for dx, dy in BODY] for x, y, _ in PEOPLE]


def to_input(p):
    return (p[0] * SIZE / FRAME_W, p[1] * SIZE / FRAME_H)


def cell(p):
    return (int(round(p[1] / STRIDE)), int(round(p[0] / STRIDE)))


def scene_outputs():
    heat = np.zeros((1, 17, GRID, GRID), np.float32)
    offs = np.zeros((1, 34, GRID, GRID), np.float32)
    fwd = np.zeros((1, 32, GRID, GRID), np.float32)
    bwd = np.zeros((1, 32, GRID, GRID), np.float32)
    for person, (_, _, conf) in zip(scene(), PEOPLE):
        pts = [to_input(p) for p in person]
        for j, p in enumerate(pts):
            y, x = cell(p)
            assert heat[0, j, y, x] == 0, "two joints of one kind in one cell"
            heat[0, j, y, x] = conf
            offs[0, j, y, x] = p[1] - y * STRIDE
            offs[0, 17 + j, y, x] = p[0] - x * STRIDE
        for e, (a, b) in enumerate(EDGES):
            ya, xa = cell(pts[a])
            yb, xb = cell(pts[b])
            fwd[0, e, ya, xa] = pts[b][1] - pts[a][1]
            fwd[0, 16 + e, ya, xa] = pts[b][0] - pts[a][0]
            bwd[0, e, yb, xb] = pts[a][1] - pts[b][1]
            bwd[0, 16 + e, yb, xb] = pts[a][0] - pts[b][0]
    return {"heatmap": heat, "offsets": offs, "displacementFwd": fwd, "displacementBwd": bwd}


def model(outputs, convs, path):
    """outputs: name -> constant added to a zero 1x1/16 convolution of the image (so the graph
    reads its input); convs: name -> (weights, pads) for a real convolution instead."""
    nodes, inits, outs = [], [], []
    for name, const in outputs.items():
        if name in convs:
            w, pad = convs[name]
        else:
            w, pad = np.zeros((const.shape[1], 3, 1, 1), np.float32), 0
        inits.append(numpy_helper.from_array(w, name + "_w"))
        conv_out = name + "_conv" if const is not None else name
        nodes.append(helper.make_node("Conv", ["image", name + "_w"], [conv_out],
                                      strides=[STRIDE, STRIDE], pads=[pad] * 4,
                                      kernel_shape=list(w.shape[2:])))
        if const is not None:
            inits.append(numpy_helper.from_array(const, name + "_c"))
            nodes.append(helper.make_node("Add", [conv_out, name + "_c"], [name]))
        channels = w.shape[0]
        outs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, channels, GRID, GRID]))
    graph = helper.make_graph(nodes, "pose", [helper.make_tensor_value_info(
        "image", TensorProto.FLOAT, [1, 3, SIZE, SIZE])], outs, inits)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    m.ir_version = 6
    onnx.checker.check_model(m)
    onnx.save(m, path)


def write_png(path, rgb):
    h, w, _ = rgb.shape
    raw = b"".join(b"\x00" + rgb[y].tobytes() for y in range(h))
    def chunk(t, d):
        c = struct.pack(">I", len(d)) + t + d
        return c + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def draw_scene():
    img = np.zeros((FRAME_H, FRAME_W, 3), np.uint8)
    img[:, :] = (24, 22, 32)
    yy, xx = np.mgrid[0:FRAME_H, 0:FRAME_W]
    for person in scene():
        for a, b in SEGMENTS:
            (x0, y0), (x1, y1) = person[a], person[b]
            for t in np.linspace(0, 1, 200):
                x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
                img[(xx - x) ** 2 + (yy - y) ** 2 <= 9] = (150, 150, 170)
        for x, y in person:
            img[(xx - x) ** 2 + (yy - y) ** 2 <= 16] = (200, 200, 220)
    return img


def main(out):
    os.makedirs(out, exist_ok=True)
    outs = scene_outputs()
    model(outs, {}, os.path.join(out, "scene.onnx"))
    model({k: v for k, v in outs.items() if k != "displacementBwd"}, {}, os.path.join(out, "no-bwd.onnx"))
    k = 17
    red = np.zeros((17, 3, k, k), np.float32)
    red[:, 0] = 1.0 / (k * k * 255)
    red[:, 1] = -1.0 / (k * k * 255)
    red[:, 2] = -1.0 / (k * k * 255)
    zeros = {n: np.zeros((1, c, GRID, GRID), np.float32) for n, c in
             [("heatmap", 17), ("offsets", 34), ("displacementFwd", 32), ("displacementBwd", 32)]}
    zeros["heatmap"] = None
    model(zeros, {"heatmap": (red, k // 2)}, os.path.join(out, "red.onnx"))
    write_png(os.path.join(out, "scene.png"), draw_scene())
    people = [{"confidence": c, "joints": [{"name": n, "x": p[0], "y": p[1]} for n, p in zip(NAMES, person)]}
              for person, (_, _, c) in zip(scene(), PEOPLE)]
    with open(os.path.join(out, "scene.json"), "w") as f:
        json.dump({"frame": [FRAME_W, FRAME_H], "people": people}, f, indent=1)


if __name__ == "__main__":
    main(sys.argv[1])
