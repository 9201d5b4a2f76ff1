#!/usr/bin/python3
"""Pillow and numpy as the reference of the image and logo tests (Debian's python3-pil and
python3-numpy under /usr/bin/python3).

  pictures_pillow.py make DIR               writes the test pictures into DIR
  pictures_pillow.py image DIR NAME:W ...   DIR/NAME.W.pgm: the picture printed W dots wide
                                            by Pillow's steps (exif_transpose, convert("L"),
                                            LANCZOS, convert("1"))
  pictures_pillow.py mask DIR NAME:W ...    DIR/NAME.W.pgm: the logo mask W dots wide, numpy
                                            over Pillow's RGBA LANCZOS resize
  pictures_pillow.py ocr PNG OUT            the text tesseract reads in PNG, into OUT
"""
import os
import subprocess
import sys

import numpy
from PIL import Image, ImageOps


def make(d):
    y, x = numpy.mgrid[0:400, 0:640].astype(numpy.float64)
    noise = ((x * 7919 + y * 104729) % 61) - 30
    r = numpy.clip(x * 255 / 640 + noise, 0, 255)
    g = numpy.clip(y * 255 / 400 - noise, 0, 255)
    b = numpy.clip((x + y) % 256, 0, 255)
    rgb = numpy.dstack([r, g, b]).astype(numpy.uint8)
    Image.fromarray(rgb, "RGB").save(os.path.join(d, "photo.png"))

    # Stored on its side; EXIF 6 says to turn it a quarter clockwise to stand upright.
    exif = Image.Exif()
    exif[0x0112] = 6
    side = Image.fromarray(rgb[:300, :500], "RGB").transpose(Image.Transpose.ROTATE_90)
    side.save(os.path.join(d, "turned.jpg"), quality=90, exif=exif)

    # Black-and-white art with one grey pixel, which makes it a picture to dither.
    art = numpy.where(((x[:80, :120] // 8 + y[:80, :120] // 8) % 2) == 0, 0, 255).astype(numpy.uint8)
    art[40, 60] = 128
    Image.fromarray(art, "L").save(os.path.join(d, "onegrey.png"))

    # A logo: colour, soft edges and every level of transparency.
    ly, lx = numpy.mgrid[0:97, 0:333].astype(numpy.float64)
    a = numpy.clip(255 - numpy.hypot(lx - 166, (ly - 48) * 3) * 1.4, 0, 255)
    logo = numpy.dstack([(lx * 3) % 256, (ly * 5) % 256, (lx + ly * 2) % 256, a]).astype(numpy.uint8)
    Image.fromarray(logo, "RGBA").save(os.path.join(d, "logo.png"))


def pgm(path, arr):
    h, w = arr.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(arr.astype(numpy.uint8).tobytes())


def half_away(v):
    return int(numpy.floor(v + 0.5))


def image(d, specs):
    for spec in specs:
        name, w = spec.rsplit(":", 1)
        w = int(w)
        im = ImageOps.exif_transpose(Image.open(os.path.join(d, name)))
        g = im.convert("L")
        h = max(1, half_away(g.height * w / g.width))
        if g.size != (w, h):
            g = g.resize((w, h), Image.LANCZOS)
        out = numpy.asarray(g.convert("1").convert("L"))
        pgm(os.path.join(d, "%s.%d.pgm" % (name, w)), out)


def mask(d, specs):
    for spec in specs:
        name, w = spec.rsplit(":", 1)
        w = int(w)
        im = Image.open(os.path.join(d, name)).convert("RGBA")
        h = max(1, half_away(im.height * w / im.width))
        if im.size != (w, h):
            im = im.resize((w, h), Image.LANCZOS)
        px = numpy.asarray(im).astype(numpy.float64)
        lum = 0.299 * px[:, :, 0] + 0.587 * px[:, :, 1] + 0.114 * px[:, :, 2]
        # Halves go up, as the painter rounds (Python's round sends them to even).
        ink = numpy.floor((255 - lum) * px[:, :, 3] / 255 + 0.5)
        pgm(os.path.join(d, "%s.%d.pgm" % (name, w)), numpy.where(ink >= 110, 255, 0))


def ocr(png, out):
    im = Image.open(png).convert("L")
    big = os.path.splitext(out)[0] + ".big.png"
    im.resize((im.width * 3, im.height * 3), Image.LANCZOS).save(big)
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    with open(out, "wb") as f:
        subprocess.run(["tesseract", big, "-", "--psm", "6"], stdout=f, stderr=subprocess.DEVNULL, env=env,
                       check=True)


def main():
    cmd, rest = sys.argv[1], sys.argv[2:]
    if cmd == "make":
        make(rest[0])
    elif cmd == "image":
        image(rest[0], rest[1:])
    elif cmd == "mask":
        mask(rest[0], rest[1:])
    elif cmd == "ocr":
        ocr(rest[0], rest[1])
    else:
        sys.exit("unknown command " + cmd)


main()
