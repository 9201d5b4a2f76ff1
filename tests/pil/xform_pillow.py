#!/usr/bin/python3
"""Pillow's results for the cases that xform_pillow_test.cpp writes.

Usage: xform_pillow.py DIR. DIR/cases.txt holds one case per line:
  img NAME MODE W H                       image DIR/NAME.raw (exact pixel bytes, 4 per pixel
                                          in the four-byte modes)
  resize ID NAME W H FILTER               Image.resize
  resize_tall ID NAME W H FILTER          resize the height first, then the width
  resize_box ID NAME W H FILTER L T R B   Image.resize of a box of the image
  transpose ID NAME OP                    Image.transpose
  rotate ID NAME ANGLE EXPAND             Image.rotate (nearest neighbour)
  makejpeg ID KIND QUALITY SUBSAMPLING    writes DIR/ID.jpg with Pillow from a seeded picture;
                                          KIND is L, RGB, CMYK, RGB-progressive, RGB-optimize
  cut ID FROM SHARE                       DIR/ID.jpg = that share of the bytes of DIR/FROM.jpg
  jpeg ID                                 decodes DIR/ID.jpg
Results go to DIR/ID.out (the mode, a newline, then the exact bytes of Pillow's own pixel
buffer) or DIR/ID.err (the message).
"""
import os
import random
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree

from PIL import Image  # noqa: E402

from pillow_cases import serve  # noqa: E402


def picture(kind, w, h, seed):
    """A smooth picture with some edges, so that JPEG has both to code."""
    rnd = random.Random(seed)
    bands = {"L": 1, "CMYK": 4}.get(kind, 3)
    px = bytearray()
    waves = [(rnd.uniform(0.02, 0.2), rnd.uniform(0.02, 0.2), rnd.uniform(0, 6)) for _ in range(bands)]
    for y in range(h):
        for x in range(w):
            for b, (fx, fy, ph) in enumerate(waves):
                v = 128 + 100 * ((x * fx + y * fy + ph) % 2 - 1)
                if (x // 7 + y // 5 + b) % 4 == 0:
                    v = 255 - v
                px.append(max(0, min(255, int(v) + rnd.randint(-12, 12))))
    return Image.frombytes({"L": "L", "CMYK": "CMYK"}.get(kind, "RGB"), (w, h), bytes(px))


def run(words, folder, images):
    op, case, args = words[0], words[1], words[2:]
    if op == "resize":
        im = images[args[0]]
        return im.resize((int(args[1]), int(args[2])), int(args[3]))
    if op == "resize_box":
        im = images[args[0]]
        return im.resize((int(args[1]), int(args[2])), int(args[3]), tuple(float(a) for a in args[4:8]))
    if op == "resize_tall":
        im = images[args[0]]
        w, h = int(args[1]), int(args[2])
        return im.resize((im.size[0], h), int(args[3])).resize((w, h), int(args[3]))
    if op == "transpose":
        return images[args[0]].transpose(int(args[1]))
    if op == "rotate":
        return images[args[0]].rotate(float(args[1]), expand=bool(int(args[2])))
    if op == "makejpeg":
        kind, quality, sub = args[0], int(args[1]), int(args[2])
        im = picture(kind.split("-")[0], 61, 37, case)
        opts = {"quality": quality}
        if kind.split("-")[0] != "L":
            opts["subsampling"] = sub
        if kind.endswith("progressive"):
            opts["progressive"] = True
        if kind.endswith("optimize"):
            opts["optimize"] = True
        im.save(os.path.join(folder, case + ".jpg"), "JPEG", **opts)
        return None
    if op == "cut":
        data = open(os.path.join(folder, args[0] + ".jpg"), "rb").read()
        with open(os.path.join(folder, case + ".jpg"), "wb") as g:
            g.write(data[:int(len(data) * float(args[1]))])
        return None
    if op == "jpeg":
        im = Image.open(os.path.join(folder, case + ".jpg"))
        im.load()
        if im.mode == "CMYK":
            im = im.convert("RGB")
        return im
    raise SystemExit("unknown case " + op)


serve(run, (OSError, ValueError, SyntaxError))
