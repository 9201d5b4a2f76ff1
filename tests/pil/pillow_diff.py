#!/usr/bin/python3
"""Runs the cases that pillow_diff_test.cpp wrote with Pillow and writes Pillow's results.

Usage: pillow_diff.py DIR. DIR/cases.txt holds one case per line; images are DIR/NAME.raw
holding the exact pixel bytes (four per pixel in the four-byte modes). For case ID the result
goes to DIR/ID.out (exact pixel bytes, read from Pillow's own buffers) or DIR/ID.err (message).
"""
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree

from PIL import Image  # noqa: E402

from pillow_cases import serve  # noqa: E402


# Pairs that Pillow 9.4 converts only in two steps; the middle step adds nothing.
TWO_STEP = {("1", "LA"): "L", ("RGB", "La"): "LA", ("RGB", "RGBa"): "RGBA"}


def convert(core, mode, dither):
    mid = TWO_STEP.get((core.mode, mode))
    if mid and not (dither and mode == "1"):
        return core.convert(mid, 0).convert(mode, 0)
    return core.convert(mode, dither)


def composite(dst, src):
    # Pillow 9.4 composites only "RGBA"; an "LA" pixel is the same four bytes read as "RGBA",
    # and the grey level survives the way back exactly.
    if dst.mode == "LA" and src.mode == "LA":
        rgba = Image.core.alpha_composite(dst.convert("RGBA", 0), src.convert("RGBA", 0))
        return rgba.convert("LA", 0)
    return Image.core.alpha_composite(dst, src)


def clipped(x, y, w, h, W, H):
    """The overlap of a w x h image at (x, y) on W x H: target box and source offset."""
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + w, W), min(y + h, H)
    if x1 <= x0 or y1 <= y0:
        return None
    return (x0, y0, x1, y1), (x0 - x, y0 - y)


def run(op, args, images):
    if op == "convert":
        im, mode, dither = images[args[0]], args[1], int(args[2])
        return convert(im, mode, dither)
    if op == "paste":
        dst, src, x, y = images[args[0]], images[args[1]], int(args[2]), int(args[3])
        out = dst.copy()
        if src.mode != dst.mode:
            src = convert(src, dst.mode, 3)
        w, h = src.size
        out.paste(src, (x, y, x + w, y + h))
        return out
    if op == "fill":
        dst, ink, mask, x, y = images[args[0]], int(args[1]), images[args[2]], int(args[3]), int(args[4])
        out = dst.copy()
        w, h = mask.size
        out.paste(ink, (x, y, x + w, y + h), mask)
        return out
    if op == "composite":
        return composite(images[args[0]], images[args[1]])
    if op == "crop":
        return images[args[0]].crop(tuple(int(a) for a in args[1:5]))
    if op == "getband":
        return images[args[0]].getband(int(args[1]))
    if op == "darken":
        dst, other, x, y = images[args[0]], images[args[1]], int(args[2]), int(args[3])
        if other.mode != dst.mode:
            other = convert(other, dst.mode, 3)
        out = dst.copy()
        c = clipped(x, y, *other.size, *dst.size)
        if c:
            (x0, y0, x1, y1), (sx, sy) = c
            a = out.crop((x0, y0, x1, y1))
            b = other.crop((sx, sy, sx + x1 - x0, sy + y1 - y0))
            out.paste(a.chop_darker(b), (x0, y0, x1, y1))
        return out
    raise SystemExit("unknown case " + op)


serve(lambda words, folder, images: run(words[0], words[2:], images), (ValueError, KeyError), cores=True)
