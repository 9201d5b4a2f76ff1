#!/usr/bin/python3
"""The reference for render speed: the page of docs/example.yaml drawn the short way, with
PyYAML and Pillow's ImageFont on the same font files, cut to one bit and saved as PNG.

Usage: tools/pillow-example.py DOC.yaml OUT.png. Run with Debian's /usr/bin/python3
(python3-pil, python3-yaml). It knows the kinds that docs/example.yaml uses (header, heading,
text, fit): the same texts in the same faces and sizes, wrapped to the same width, the fit text
searched from 150 dots down by 2 as the program does; not the same pixels. The page doubles
when it fills, so the blocks repeated to a metre draw the same way.
"""
import os
import re
import sys

import yaml
from PIL import Image, ImageDraw, ImageFont

FONTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "fonts")
W, MARGIN = 576, 24
INNER = W - 2 * MARGIN


def font(name, size, cache={}):
    key = (name, size)
    if key not in cache:
        cache[key] = ImageFont.truetype(os.path.join(FONTS, name + ".ttf"), size)
    return cache[key]


def runs(text):
    """**bold** and *italic* runs as (word, face) pairs, each word with the space before it."""
    out = []
    for part in re.split(r"(\*\*[^*]+\*\*|\*[^*]+\*)", text):
        face = "Inter-Regular"
        if part.startswith("**"):
            part, face = part[2:-2], "Inter-Bold"
        elif part.startswith("*"):
            part, face = part[1:-1], "Inter-Italic"
        out += [(w, face) for w in re.findall(r"\s*\S+|\s+$", part)]
    return out


def wrap(words, size, width):
    lines, line, x = [], [], 0.0
    for w, face in words:
        n = font(face, size).getlength(w)
        if line and x + n > width:
            lines.append(line)
            line, x = [], 0.0
        if not line:
            w = w.lstrip()
            n = font(face, size).getlength(w)
        line.append((x, w, face))
        x += n
    lines.append(line)
    return lines


class Page:
    def __init__(self):
        self.im = Image.new("L", (W, 8000), 255)
        self.d = ImageDraw.Draw(self.im)
        self.y = 0

    def room(self):
        """Doubles the page when the pen comes near its end, as a long receipt needs."""
        if self.y + 1000 < self.im.height:
            return
        im = Image.new("L", (W, 2 * self.im.height), 255)
        im.paste(self.im, (0, 0))
        self.im, self.d = im, ImageDraw.Draw(im)

    def line(self, text, face, size, x=MARGIN, pitch=1.25):
        self.d.text((x, self.y), text, font=font(face, size), fill=0)
        self.y += round(size * pitch)

    def para(self, text, size, pitch=1.38):
        for line in wrap(runs(text), size, INNER):
            for x, w, face in line:
                self.d.text((MARGIN + x, self.y), w, font=font(face, size), fill=0)
            self.y += round(size * pitch)

    def header(self, b):
        self.y += 12
        self.line(b.get("kicker", "").upper(), "Inter-Bold", 18, x=MARGIN + 32, pitch=0)
        meta = b.get("meta", "")
        mono = font("JetBrainsMono-Regular", 18)
        self.line(meta, "JetBrainsMono-Regular", 18, x=W - MARGIN - mono.getlength(meta))
        self.line(b["title"], "Inter-Black", 48)
        self.d.rectangle((MARGIN, self.y, W - MARGIN, self.y + 4), fill=0)
        self.y += 20

    def fit(self, b):
        face = "Inter-Black"
        size = 150
        while size > 36 and font(face, size).getlength(b["text"]) > INNER:
            size -= 2
        self.line(b["text"], face, size, pitch=1.08)

    def draw(self, b):
        self.room()
        kind = b.get("type")
        if kind == "header":
            self.header(b)
        elif kind == "heading":
            self.line(b["text"], "Inter-Black", 36 if b.get("level", 1) == 1 else 28)
        elif kind == "text":
            self.para(b["text"], 18 if b.get("size") == "s" else 24)
        elif kind == "fit":
            self.fit(b)
        self.y += 8


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = yaml.safe_load(f)
    page = Page()
    for b in doc["blocks"]:
        page.draw(b)
    page.im.crop((0, 0, W, page.y + 8)).convert("1", dither=Image.Dither.NONE).save(sys.argv[2])


main()
