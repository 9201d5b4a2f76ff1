#!/usr/bin/python3
"""Draws a list of shape cases with Pillow's ImageDraw, for comparison with pil::Draw.

Usage: draw_pillow.py CASES.json OUT.bin
Each case is drawn on its own black "L" image; OUT.bin holds the images' bytes one after
another, in case order.
"""
import json
import sys

from PIL import Image, ImageDraw


def draw(case):
    im = Image.new("L", (case["w"], case["h"]), 0)
    d = ImageDraw.Draw(im)
    kind = case["kind"]
    fill = case.get("fill")
    outline = case.get("outline")
    width = case.get("width", 1)
    if kind == "line":
        d.line([tuple(p) for p in case["points"]], fill=fill, width=width,
               joint=case.get("joint") or None)
    elif kind == "polygon":
        d.polygon([tuple(p) for p in case["points"]], fill=fill, outline=outline, width=width)
    elif kind == "rectangle":
        d.rectangle(case["box"], fill=fill, outline=outline, width=width)
    elif kind == "rounded":
        d.rounded_rectangle(case["box"], radius=case["radius"], fill=fill, outline=outline,
                            width=width)
    elif kind == "ellipse":
        d.ellipse(case["box"], fill=fill, outline=outline, width=width)
    elif kind == "arc":
        d.arc(case["box"], case["start"], case["end"], fill=fill, width=width)
    elif kind == "pieslice":
        d.pieslice(case["box"], case["start"], case["end"], fill=fill, outline=outline,
                   width=width)
    else:
        raise SystemExit("unknown kind " + kind)
    return im.tobytes()


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    with open(sys.argv[2], "wb") as out:
        for case in cases:
            out.write(draw(case))


if __name__ == "__main__":
    main()
