#!/usr/bin/python3
"""Times conversion, dithering, ink through masks, paste and compositing of a 576 x 4000 page in
Pillow and in our bench_pil, and a 4000 x 3000 JPEG photograph printed 576 dots wide (Pillow's
exif_transpose, convert("L"), LANCZOS and convert("1") against the image block in bench_blocks),
and prints the ratios.

Usage: tools/bench-pil.py BUILD_DIR. Run with Debian's /usr/bin/python3 (python3-pil).
The operations go through Pillow's core objects, so Python adds only a call per round.
"""
import ctypes
import json
import os
import subprocess
import sys
import tempfile
import timeit

import numpy
from PIL import Image, ImageOps

W, H = 576, 4000


def page(mode):
    return from_raw(mode, page_bytes(mode))


def page_bytes(mode):
    """A page-like picture: gradients with noise, the same bytes as convert_bench.cpp makes."""
    ps = 1 if mode in ("1", "L") else 4
    y, x = numpy.mgrid[0:H, 0:W].astype(numpy.uint32)
    i = y * W + x
    noise = (i * numpy.uint32(2654435761)) >> 27
    px = numpy.zeros((H, W, ps), numpy.uint8)
    px[:, :, 0] = (x * 255 // W + noise) & 255
    if ps == 4:
        px[:, :, 1] = (y * 255 // H + noise) & 255
        px[:, :, 2] = (x + y) & 255
        px[:, :, 3] = (i * numpy.uint32(2246822519)) >> 24
    if mode == "1":
        px = numpy.where(px >= 128, 255, 0).astype(numpy.uint8)
    return px.tobytes()


def from_raw(mode, data):
    """A core image holding exactly these pixel bytes (four per pixel in four-byte modes)."""
    im = Image.new(mode, (W, H))
    ptrs = dict(im.im.unsafe_ptrs)
    rows = (ctypes.c_void_p * H).from_address(ptrs["image"])
    line = len(data) // H
    for y in range(H):
        ctypes.memmove(rows[y], data[y * line:(y + 1) * line], line)
    return im.im


def cases():
    """Name (as in convert_bench.cpp) to a zero-argument callable."""
    pages = {}

    def get(mode):
        if mode not in pages:
            pages[mode] = page(mode)
        return pages[mode]

    c = {}
    for a, b, d in [("L", "RGB", 0), ("RGB", "L", 0), ("RGB", "RGBA", 0), ("RGBA", "RGB", 0),
                    ("RGBA", "L", 0), ("L", "RGBA", 0), ("L", "1", 0), ("RGB", "1", 0),
                    ("1", "L", 0), ("RGBA", "RGBa", 0), ("RGBa", "RGBA", 0)]:
        c["pilcore/convert/%s/%s" % (a, b)] = (lambda im, b=b, d=d: lambda: im.convert(b, d))(get(a))
    c["pilcore/dither/L"] = (lambda im: lambda: im.convert("1", 3))(get("L"))
    c["pilcore/dither/RGB"] = (lambda im: lambda: im.convert("1", 3))(get("RGB"))
    box = (0, 0, W, H)
    for target, mask, ink in [("L", "L", 0), ("L", "1", 0), ("RGBA", "L", 0xFF2040E0),
                              ("RGB", "L", 0xFF2040E0)]:
        dst, m = get(target).copy(), get(mask)
        c["pilcore/fill/%s/%s" % (target, mask)] = (lambda dst, m, ink: lambda: dst.paste(ink, box, m))(dst, m, ink)
    for mode in ("L", "RGBA"):
        dst, src = get(mode).copy(), get(mode)
        c["pilcore/paste/" + mode] = (lambda dst, src: lambda: dst.paste(src, (3, 5, W + 3, H + 5)))(dst, src)
    raw = bytearray(page_bytes("RGBA"))
    raw[7::28] = bytes(len(raw[7::28]))  # every seventh pixel transparent, as in the C++ bench
    c["pilcore/composite/RGBA"] = (lambda d, s: lambda: Image.core.alpha_composite(d, s))(get("RGBA"), from_raw("RGBA", bytes(raw)))
    return c


def photo_jpeg(path):
    """The photograph of image_bench.cpp: gradients with noise, 4000 x 3000, quality 90."""
    w, h = 4000, 3000
    y, x = numpy.mgrid[0:h, 0:w].astype(numpy.uint32)
    noise = ((y * w + x) * numpy.uint32(2654435761)) >> 27
    px = numpy.zeros((h, w, 3), numpy.uint8)
    px[:, :, 0] = (x * 255 // w + noise) & 255
    px[:, :, 1] = (y * 255 // h + noise) & 255
    px[:, :, 2] = (x + y) & 255
    Image.fromarray(px, "RGB").save(path, quality=90)


def photo_case(path):
    def run():
        im = ImageOps.exif_transpose(Image.open(path))
        im.convert("L").resize((576, 432), Image.LANCZOS).convert("1")
    return run


def pillow_ms(fn):
    fn()
    number = 1
    while timeit.timeit(fn, number=number) < 0.05:
        number *= 2
    return min(timeit.repeat(fn, number=number, repeat=5)) / number * 1000


def ours_ms(build, module="pil", pattern="^pilcore/"):
    exe = os.path.join(build, "tests", module, "bench_" + module)
    if not os.access(exe, os.X_OK):
        sys.exit("bench-pil: %s is missing (is Google Benchmark installed?)" % exe)
    out = subprocess.run([exe, "--benchmark_filter=" + pattern, "--benchmark_format=json",
                          "--benchmark_min_time=0.3"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        ms = b["real_time"] * scale
        times[b["run_name"]] = min(ms, times.get(b["run_name"], ms))
    return times


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    ours = ours_ms(build)
    ours.update(ours_ms(build, "blocks", "^image/"))
    slower = 0
    print("%-28s %10s %10s %8s" % ("operation", "ours ms", "Pillow ms", "speedup"))
    tmp = tempfile.TemporaryDirectory()
    photo = os.path.join(tmp.name, "photo.jpg")
    photo_jpeg(photo)
    all_cases = cases()
    all_cases["image/jpeg4000x3000/576"] = photo_case(photo)
    for name, fn in all_cases.items():
        if name not in ours:
            print("%-28s %10s" % (name, "missing"))
            slower += 1
            continue
        p = pillow_ms(fn)
        ratio = p / ours[name]
        flag = "" if ratio >= 1.0 else "  slower than Pillow"
        slower += ratio < 1.0
        print("%-28s %10.3f %10.3f %7.2fx%s" % (name, ours[name], p, ratio, flag))
    print("%d of %d operations slower than Pillow" % (slower, len(ours)))


main()
