#!/usr/bin/python3
"""Writes PNG and TIFF pictures of random samples in every bit depth and layout that the
decoders read sample by sample, into the folder named by the first argument, with a manifest
of what each must decode to.

What each decodes to is worked out here from the samples written, by the mode rules: 8-bit
samples as they are, samples of fewer bits scaled to 255, 16-bit samples their high byte.
Where Pillow reads the file, its reading must agree with that (Pillow takes the high byte of
16-bit colours and gives 16-bit grey as it is, shifted here), so the files and the expected
values are checked by a decoder other than the one under test.

Manifest lines: file, mode, width, height, the expected image bytes in hex, and for mode "P"
the expected palette (256 entries of red, green, blue, alpha) in hex.
"""
import os
import random
import struct
import sys
import zlib

from PIL import Image

# The fixtures' own writers, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
from make_fixtures import chunk, pack  # noqa: E402

OUT = sys.argv[1]
rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 2107)


def to8(v, depth):
    """A sample of the depth as 8 bits: the high byte of 16, 255 times the fraction below 8."""
    if depth == 16:
        return v >> 8
    if depth == 8:
        return v
    return v * 255 // ((1 << depth) - 1)


def sample(depth):
    # Mostly anything; often the ends and the values around 255 and 256, which tell a
    # clamped 16-bit sample from a scaled one.
    m = (1 << depth) - 1
    k = rng.randrange(6)
    if depth == 16 and k == 0:
        return rng.choice([0, 1, 255, 256, 257, 0x00FF, 0x0100, 0x7FFF, 0x8000, 0xFF00, 0xFFFE, m])
    if k == 1:
        return rng.choice([0, m])
    return rng.randrange(m + 1)


def unpremultiply(px, depth):
    """Rule C for premultiplied colours with alpha: 16-bit channels, divided by alpha."""
    w = [v * 257 if depth == 8 else v for v in px]
    a = w[3]
    if a == 65535:
        return [w[0] >> 8, w[1] >> 8, w[2] >> 8, 255]
    if a == 0:
        return [0, 0, 0, 0]
    return [(c * 65535 // a) >> 8 for c in w[:3]] + [a >> 8]


def pillowReading(path):
    """The pixels as Pillow reads them, in the layout of the decoded image, or None when
    Pillow does not read this layout the way the rules do."""
    try:
        im = Image.open(path)
        im.load()
    except Exception:
        return None
    data = list(im.getdata())
    if im.mode in ("I;16", "I;16B", "I;16L", "I"):
        return "L", [v >> 8 for v in data]
    if im.mode == "1":
        return "L", [255 if v else 0 for v in data]
    if im.mode == "L":
        return "L", list(data)
    if im.mode == "P":
        return "P", list(data), im.getpalette()
    if im.mode == "LA":
        return "LA", [b for g, a in data for b in (g, g, g, a)]
    if im.mode in ("RGB", "RGBA"):
        return im.mode, [b for p in data for b in (p + (255,))[:4]]
    return None


checked = {"png": 0, "tif": 0}
lines = []


def record(name, mode, w, h, want, palette=None, byPillow=True):
    path = os.path.join(OUT, name)
    got = pillowReading(path)
    # Four-byte layouts compare byte for byte: "LA" is grey three times and alpha, "RGB" has
    # alpha 255 (Pillow reads a 16-bit grey with alpha as "RGBA", an opaque TIFF as "RGBA").
    family = {"L": 1, "P": 2}
    if got is not None and byPillow and family.get(got[0], 4) == family.get(mode, 4):
        assert got[1] == want, (name, got[0], got[1][:16], want[:16])
        if mode == "P":
            n = len(got[2]) // 3
            assert got[2] == [c for k in range(n) for c in palette[4 * k:4 * k + 3]], (name, "palette")
        checked[name.rsplit(".", 1)[1]] += 1
    line = "%s %s %d %d %s" % (name, mode, w, h, bytes(want).hex() or "-")
    if palette is not None:
        line += " " + bytes(palette).hex()
    lines.append(line)


def pngCase(i):
    ctype, depths = rng.choice([(0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)), (6, (8, 16))])
    depth = rng.choice(depths)
    w, h = rng.randrange(1, 12), rng.randrange(1, 6)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    plte = trns = None
    if ctype == 3:
        n = rng.randrange(1, (1 << depth) + 1)
        plte = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(n)]
        if rng.randrange(2):
            trns = bytes(rng.randrange(256) for _ in range(rng.randrange(1, n + 1)))
        px = [[(rng.randrange(n),) for _ in range(w)] for _ in range(h)]
    else:
        px = [[tuple(sample(depth) for _ in range(channels)) for _ in range(w)] for _ in range(h)]
        if ctype in (0, 2) and rng.randrange(3) == 0:
            trns = b"".join(struct.pack(">H", sample(depth)) for _ in range(channels))
    interlace = rng.randrange(4) == 0
    raw = bytearray()
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    for x0, y0, dx, dy in passes if interlace else [(0, 0, 1, 1)]:
        for y in range(y0, h, dy):
            row = [s for x in range(x0, w, dx) for s in px[y][x]]
            if row:
                raw += b"\0" + pack(row, depth)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, int(interlace)))
    if plte:
        data += chunk(b"PLTE", b"".join(bytes(c) for c in plte))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    data += chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
    name = "p%03d-c%d-d%d%s.png" % (i, ctype, depth, "-i" if interlace else "")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
    flat = [p for row in px for p in row]
    if ctype == 0:
        record(name, "L", w, h, [to8(p[0], depth) for p in flat])
    elif ctype == 2:
        record(name, "RGB", w, h, [b for p in flat for b in [to8(c, depth) for c in p] + [255]])
    elif ctype == 3:
        pal = []
        for k in range(256):
            if k < len(plte):
                pal += list(plte[k]) + [trns[k] if trns is not None and k < len(trns) else 255]
            else:
                pal += [0, 0, 0, 0]
        record(name, "P", w, h, [p[0] for p in flat], pal)
    elif ctype == 4:
        record(name, "LA", w, h, [b for g, a in flat for b in (to8(g, depth),) * 3 + (to8(a, depth),)])
    else:
        record(name, "RGBA", w, h, [to8(c, depth) for p in flat for c in p])


def tiffBytes(order, w, h, bps, spp, photometric, rows, extra=None, colormap=None):
    """An uncompressed TIFF of one strip; rows are lists of samples."""
    data = b"".join(pack(r, bps, order) for r in rows)
    entries = [
        (256, 4, [w]), (257, 4, [h]), (258, 3, [bps] * spp), (259, 3, [1]), (262, 3, [photometric]),
        (273, 4, [0]), (277, 3, [spp]), (278, 4, [h]), (279, 4, [len(data)]), (284, 3, [1]),
    ]
    if colormap is not None:
        entries.append((320, 3, colormap))
    if extra is not None:
        entries.append((338, 3, [extra]))
    entries.sort()
    ifd = 8 + len(data) + (len(data) & 1)
    ext = ifd + 2 + 12 * len(entries) + 4
    body, tail = b"", b""
    for tag, typ, vals in entries:
        fmt = "H" if typ == 3 else "I"
        packed = b"".join(struct.pack(order + fmt, v) for v in vals)
        if tag == 273:
            packed = struct.pack(order + "I", 8)
        if len(packed) <= 4:
            body += struct.pack(order + "HHI", tag, typ, len(vals)) + packed.ljust(4, b"\0")
        else:
            body += struct.pack(order + "HHII", tag, typ, len(vals), ext + len(tail))
            tail += packed
    head = (b"II*\0" if order == "<" else b"MM\0*") + struct.pack(order + "I", ifd)
    return head + data + b"\0" * (len(data) & 1) + struct.pack(order + "H", len(entries)) + body + b"\0\0\0\0" + tail


def tiffCase(i):
    kind = rng.choice(["grey", "grey", "palette", "rgb", "rgba", "rgba-assoc"])
    order = rng.choice("<>")
    w, h = rng.randrange(1, 12), rng.randrange(1, 6)
    extra = colormap = None
    palette = None
    if kind == "grey":
        bps = rng.choice((1, 2, 4, 8, 16))
        photometric = rng.choice((0, 1))
        spp = 1
        px = [[(sample(bps),) for _ in range(w)] for _ in range(h)]
        m = (1 << bps) - 1
        mode = "L"
        want = [to8(m - p[0] if photometric == 0 else p[0], bps) for row in px for p in row]
    elif kind == "palette":
        bps = rng.choice((1, 2, 4, 8))
        photometric, spp = 3, 1
        n = 1 << bps
        colormap = [rng.randrange(65536) for _ in range(3 * n)]
        px = [[(rng.randrange(n),) for _ in range(w)] for _ in range(h)]
        mode = "P"
        want = [p[0] for row in px for p in row]
        palette = []
        for k in range(256):
            palette += [colormap[k] >> 8, colormap[n + k] >> 8, colormap[2 * n + k] >> 8, 255] if k < n else [0] * 4
    else:
        bps = rng.choice((8, 16))
        photometric = 2
        spp = 3 if kind == "rgb" else 4
        m = (1 << bps) - 1
        px = []
        for _ in range(h):
            row = []
            for _ in range(w):
                p = [sample(bps) for _ in range(3)]
                if spp == 4:
                    a = m if rng.randrange(3) == 0 else sample(bps)
                    if kind == "rgba-assoc":
                        p = [c * a // m for c in p]
                    p.append(a)
                row.append(tuple(p))
            px.append(row)
        if kind == "rgba" and rng.randrange(3) == 0:
            px = [[p[:3] + (m,) for p in row] for row in px]
        flat = [p for row in px for p in row]
        opaque = spp == 3 or all(p[3] == m for p in flat)
        mode = "RGB" if opaque else "RGBA"
        if spp == 4:
            extra = 1 if kind == "rgba-assoc" else 2
        want = []
        for p in flat:
            if kind == "rgba-assoc":
                c = unpremultiply(list(p), bps)
            else:
                c = [to8(v, bps) for v in p] + ([] if spp == 4 else [255])
            want += c[:3] + [255 if opaque else c[3]]
    rows = [[s for p in row for s in p] for row in px]
    name = "t%03d-%s-%d%s.tif" % (i, kind, bps, "-mw" if kind == "grey" and photometric == 0 else "")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(tiffBytes(order, w, h, bps, spp, photometric, rows, extra, colormap))
    # Pillow unpremultiplies in 8 bits, and reads a 16-bit white-is-zero grey as it is: those
    # are checked against the rules alone.
    byPillow = not (kind == "rgba-assoc" or (kind == "grey" and photometric == 0 and bps == 16))
    record(name, mode, w, h, want, palette, byPillow)


for i in range(int(sys.argv[3]) if len(sys.argv) > 3 else 400):
    (pngCase if i % 2 == 0 else tiffCase)(i)
with open(os.path.join(OUT, "manifest.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
print("checked by Pillow: %d PNG, %d TIFF of %d" % (checked["png"], checked["tif"], len(lines)))
