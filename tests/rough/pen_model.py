#!/usr/bin/python3
"""A second, independent model of the hand-drawn pen, for comparison with rough::Pen.

Usage: pen_model.py SCENE.json OUT.json
The scene names the canvas size, the seed texts, the amplitude and a list of operations.
OUT.json holds the generator state after the last operation and the program of exact
drawing calls the pen should make: image 0 is the canvas, "new" makes a scratch image,
"line", "ellipse", "polygon", "rectangle" and "rounded" draw on an image exactly, and
"composite" copies hatching onto the canvas. The test replays the program with the exact
drawing operations and compares the pixels with what the pen drew.
"""
import json
import math
import struct
import sys

MASK64 = (1 << 64) - 1


def bits(h):
    return struct.unpack("<d", struct.pack("<Q", h))[0]


# Cephes sine and cosine, the routine the program uses (arguments below 2^29 only).
PI4 = bits(0x3FE921FB54442D18)
FOUR_OVER_PI = bits(0x3FF45F306DC9C883)
PI4A, PI4B, PI4C = bits(0x3FE921FB40000000), bits(0x3E64442D00000000), bits(0x3CE8469898CC5170)
SIN = [bits(h) for h in (0x3DE5D8FD1FD19CCD, 0xBE5AE5E5A9291F5D, 0x3EC71DE3567D48A1,
                         0xBF2A01A019BFDF03, 0x3F8111111110F7D0, 0xBFC5555555555548)]
COS = [bits(h) for h in (0xBDA8FA49A0861A9B, 0x3E21EE9D7B4E3F05, 0xBE927E4F7EAC4BC6,
                         0x3EFA01A019C844F5, 0xBF56C16C16C14F91, 0x3FA555555555554B)]


def reduce(x):
    assert x < 536870912.0
    j = int(x * FOUR_OVER_PI)
    y = float(j)
    if j & 1:
        j += 1
        y += 1
    j &= 7
    return j, ((x - y * PI4A) - y * PI4B) - y * PI4C


def sin_poly(z, zz):
    return z + z * zz * ((((((SIN[0] * zz) + SIN[1]) * zz + SIN[2]) * zz + SIN[3]) * zz
                          + SIN[4]) * zz + SIN[5])


def cos_poly(zz):
    return 1.0 - 0.5 * zz + zz * zz * ((((((COS[0] * zz) + COS[1]) * zz + COS[2]) * zz
                                         + COS[3]) * zz + COS[4]) * zz + COS[5])


def csin(x):
    if x == 0:
        return x
    sign = x < 0
    j, z = reduce(abs(x))
    if j > 3:
        sign = not sign
        j -= 4
    zz = z * z
    y = cos_poly(zz) if j in (1, 2) else sin_poly(z, zz)
    return -y if sign else y


def ccos(x):
    sign = False
    j, z = reduce(abs(x))
    if j > 3:
        j -= 4
        sign = not sign
    if j > 1:
        sign = not sign
    zz = z * z
    y = sin_poly(z, zz) if j in (1, 2) else cos_poly(zz)
    return -y if sign else y


class PCG:
    MUL = 6364136223846793005

    def __init__(self, seed, seq):
        # The published seeding: state 0, step, add the seed, step.
        self.inc = ((seq << 1) | 1) & MASK64
        self.state = 0
        self.u32()
        self.state = (self.state + seed) & MASK64
        self.u32()

    def u32(self):
        old = self.state
        self.state = (old * self.MUL + self.inc) & MASK64
        x = (((old >> 18) ^ old) >> 27) & 0xFFFFFFFF
        rot = old >> 59
        return ((x >> rot) | (x << ((-rot) & 31))) & 0xFFFFFFFF

    def float(self):
        return self.u32() * 2.0 ** -32

    def between(self, lo, hi):
        return lo + (hi - lo) * self.float()


def fnv(texts):
    h = 14695981039346656037
    for t in texts:
        for b in t.encode():
            h = ((h ^ b) * 1099511628211) & MASK64
        h = (h * 1099511628211) & MASK64
    return h


TWO_PI = 6.283185307179586


class Pen:
    def __init__(self, texts, amp):
        self.r = PCG(fnv(texts), 0x5EED)
        self.amp = amp
        self.hatch = False

    def noise(self, size):
        amp = max(0.5, min(self.amp, 0.06 * size))
        p1 = self.r.between(90, 170)
        p2 = self.r.between(26, 48)
        f1 = self.r.between(0, TWO_PI)
        f2 = self.r.between(0, TWO_PI)
        return (amp, p1, p2, f1, f2)


def noise_at(n, s):
    amp, p1, p2, f1, f2 = n
    t = TWO_PI * s
    return (0.7 * csin(t / p1 + f1) + 0.3 * csin(t / p2 + f2)) * amp


def seglen(dx, dy):
    p, q = max(abs(dx), abs(dy)), min(abs(dx), abs(dy))
    if p == 0:
        return 0.0
    return p * math.sqrt(1 + (q / p) ** 2)


def resample(pts, closed):
    pts = list(pts)
    if closed and len(pts) >= 2:
        pts.append(pts[0])
    out, lens, acc = [pts[0]], [0.0], 0.0
    for a, b in zip(pts, pts[1:]):
        d = seglen(b[0] - a[0], b[1] - a[1])
        if d == 0:
            continue
        n = math.ceil(d / 3)
        for k in range(1, n + 1):
            t = k / n
            out.append((a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t))
            lens.append(acc + t * d)
        acc = acc + d
    if closed and len(out) > 1:
        out.pop()
        lens.pop()
    return out, lens


def displace(pts, lens, n, closed, extra=None):
    cnt, out = len(pts), []
    for i in range(cnt):
        if closed:
            prev, nxt = pts[(i + cnt - 1) % cnt], pts[(i + 1) % cnt]
        elif i == 0:
            prev, nxt = pts[0], pts[1 if cnt > 1 else 0]
        elif i == cnt - 1:
            prev, nxt = pts[cnt - 2], pts[cnt - 1]
        else:
            prev, nxt = pts[i - 1], pts[i + 1]
        dx, dy = nxt[0] - prev[0], nxt[1] - prev[1]
        l = seglen(dx, dy)
        nx, ny = (-dy / l, dx / l) if l > 0 else (0.0, 0.0)
        o = noise_at(n, lens[i])
        if extra:
            o = extra(i) + o
        out.append((pts[i][0] + nx * o, pts[i][1] + ny * o))
    return out


def stroke(d, pts, ink, width):
    if len(pts) < 2:
        return
    d.line(pts, fill=ink, width=width)
    if width > 2:
        r = width * 0.5 - 0.5
        for x, y in pts:
            d.ellipse((x - r, y - r, x + r, y + r), fill=ink)


def rounded_path(box, radius):
    x0, y0, x1, y1 = box
    r = min(radius, 0.5 * min(x1 - x0, y1 - y0))
    if r < 1:
        return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    k = max(3, math.ceil((0.5 * (math.pi * r)) / 3))
    out = []
    for cx, cy, a0 in ((x1 - r, y0 + r, -math.pi / 2), (x1 - r, y1 - r, 0.0),
                       (x0 + r, y1 - r, math.pi / 2), (x0 + r, y0 + r, math.pi)):
        for j in range(k + 1):
            a = (j * (math.pi / 2)) / k + a0
            out.append((ccos(a) * r + cx, csin(a) * r + cy))
    return out


def ellipse_path(box):
    x0, y0, x1, y1 = box
    rx, ry = (x1 - x0) * 0.5, (y1 - y0) * 0.5
    cx, cy = (x1 + x0) * 0.5, (y1 + y0) * 0.5
    n = max(12, math.ceil((math.pi * (rx + ry)) / 3))
    return [(ccos((i * TWO_PI) / n) * rx + cx, csin((i * TWO_PI) / n) * ry + cy)
            for i in range(n)]


def bounds(pts):
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return min(xs), min(ys), max(xs), max(ys)


def ink_out(v):
    return -1 if v is None else v


class Surface:
    """Records exact drawing calls on one image, with ImageDraw's argument conventions."""

    def __init__(self, prog, ident):
        self.prog, self.id = prog, ident

    def put(self, **call):
        call["on"] = self.id
        self.prog.append(call)

    def line(self, pts, fill=None, width=1):
        self.put(op="line", points=[list(p) for p in pts], fill=ink_out(fill), width=width)

    def ellipse(self, box, fill=None, outline=None, width=1):
        self.put(op="ellipse", box=list(box), fill=ink_out(fill), outline=ink_out(outline),
                 width=width)

    def polygon(self, pts, fill=None, outline=None, width=1):
        self.put(op="polygon", points=[list(p) for p in pts], fill=ink_out(fill),
                 outline=ink_out(outline), width=width)

    def rectangle(self, box, fill=None, outline=None, width=1):
        self.put(op="rectangle", box=list(box), fill=ink_out(fill), outline=ink_out(outline),
                 width=width)

    def rounded_rectangle(self, box, radius, fill=None, outline=None, width=1):
        self.put(op="rounded", box=list(box), radius=radius, fill=ink_out(fill),
                 outline=ink_out(outline), width=width)


def scratch(prog, w, h):
    prog.append({"op": "new", "w": w, "h": h})
    return Surface(prog, sum(1 for c in prog if c["op"] == "new"))


def composite(d, mask, lines, ox, oy, ink):
    d.prog.append({"op": "composite", "mask": mask.id, "lines": lines.id, "ox": ox, "oy": oy,
                   "ink": ink & 0xFF})


def hatch(pen, im, path, ink):
    bx0, by0, bx1, by1 = bounds(path)
    X0, Y0 = math.floor(bx0), math.floor(by0)
    W, H = math.ceil(bx1) - X0 + 5, math.ceil(by1) - Y0 + 5
    mask = scratch(im.prog, W, H)
    mask.polygon([(x - (X0 - 2), y - (Y0 - 2)) for x, y in path], fill=0)
    ld = scratch(im.prog, W, H)
    c = float(-H)
    while W > c:
        pts, lens = resample([(c, float(H)), (c + H, 0.0)], False)
        n = pen.noise(20)
        stroke(ld, displace(pts, lens, n, False), 0, 2)
        c = c + (pen.r.between(-0.8, 0.8) + 6)
    composite(im, mask, ld, X0 - 2, Y0 - 2, ink)


def hatchbox(pen, im, box, radius, ink, lw, gap):
    x0, y0, x1, y1 = box
    X0, Y0 = math.floor(x0), math.floor(y0)
    W, H = math.ceil(x1) - X0, math.ceil(y1) - Y0
    if W <= 0 or H <= 0:
        return
    gap = max(gap, 1.0)  # the program's floor, without which small gaps never finish
    mask = scratch(im.prog, W, H)
    mask.rounded_rectangle((x0 - X0, y0 - Y0, x1 - X0, y1 - Y0), radius, fill=0, width=1)
    ld = scratch(im.prog, W, H)
    c = -H + pen.r.between(0, gap)
    while W + gap > c:
        stroke(ld, [(c - 1, H + 1.0), (c + H + 1, -1.0)], 0, lw)
        c = c + (pen.r.between(-0.5, 0.5) + gap)
    composite(im, mask, ld, X0, Y0, ink)


def line(pen, d, path, ink, width):
    pts, lens = resample(path, False)
    n = pen.noise(60)
    skew = pen.r.between(-0.7, 0.7) * n[0]
    total = lens[-1]

    def extra(i):
        return 0.0 if total == 0 else 2 * (skew * (lens[i] / total - 0.5))

    stroke(d, displace(pts, lens, n, False, extra), ink, width)


def loop(pen, im, d, path, size, fill, outline, width):
    pts, lens = resample(path, True)
    cnt = len(pts)
    if cnt < 3:
        return
    n = pen.noise(size)
    filled = displace(pts, lens, n, True)
    if fill is not None and pen.hatch and size >= 16:
        hatch(pen, im, filled, fill)
        if outline is None or outline == fill:
            outline, width = fill, 2
        fill = None
    if fill is not None:
        d.polygon(filled, fill=fill)
    if outline is None or outline == fill or width == 0:
        return
    start = int(pen.r.float() * cnt)
    m = int(max(2, round_half_away(pen.r.between(0.04, 0.08) * cnt)))
    drift = pen.r.between(0.6, 1.4) * n[0]
    if pen.r.float() < 0.5:
        drift = -drift
    ring = [pts[(i + start) % cnt] for i in range(cnt + m)]
    rlens = [lens[(i + start) % cnt] for i in range(cnt + m)]

    def extra(i):
        return 0.0 if i < cnt else drift * (i - cnt + 1) / m

    stroke(d, displace(ring, rlens, n, False, extra), outline, width)


def round_half_away(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def ellipse_op(pen, im, d, box, fill, outline, width):
    x0, y0, x1, y1 = box
    if min(x1 - x0, y1 - y0) < 10:
        d.ellipse(box, fill=fill, outline=outline, width=width)
    else:
        loop(pen, im, d, ellipse_path(box), min(x1 - x0, y1 - y0), fill, outline, width)


def declined_rounded(pen, im, d, op, fill, outline, width):
    # A rounded box that turns out to be a circle or a plain box is offered to the pen again
    # as that shape.
    box, radius = op["box"], op["radius"]
    x0, y0, x1, y1 = box
    dd = min(x1 - x0, y1 - y0, 2 * radius)
    x0, y0, x1, y1 = round(x0), round(y0), round(x1), round(y1)
    full_x = dd >= x1 - x0 - 1
    if full_x:
        dd = x1 - x0
    full_y = dd >= y1 - y0 - 1
    if full_y:
        dd = y1 - y0
    if full_x and full_y:
        ellipse_op(pen, im, d, box, fill, outline, width)
    elif dd == 0:
        d.rectangle(box, fill=fill, outline=outline, width=width)
    else:
        d.rounded_rectangle(box, radius, fill=fill, outline=outline, width=width)


def ink_of(v):
    return None if v == -1 else v


def run(scene):
    im = Surface([], 0)
    d = im
    pen = Pen(scene["texts"], scene["amp"])
    for op in scene["ops"]:
        kind = op["op"]
        fill, outline, width = ink_of(op.get("fill", -1)), ink_of(op.get("outline", -1)), op.get("width", 1)
        if kind == "hatch":
            pen.hatch = op["on"]
        elif kind == "hatchbox":
            hatchbox(pen, im, op["box"], op["radius"], op["ink"], op["lw"], op["gap"])
        elif kind == "rect":
            x0, y0, x1, y1 = op["box"]
            w, h = x1 - x0, y1 - y0
            lo, hi = min(w, h), max(w, h)
            if fill is not None and (outline is None or outline == fill) and lo <= 6 and hi >= 16:
                if w >= h:
                    m = 0.5 * (y1 + y0)
                    ends = [(x0, m), (x1, m)]
                else:
                    m = 0.5 * (x1 + x0)
                    ends = [(m, y0), (m, y1)]
                line(pen, d, ends, fill, int(round_half_away(lo)) + 1)
            elif hi < 14 or lo < 4:
                if op["radius"] == 0:
                    d.rectangle(op["box"], fill=fill, outline=outline, width=width)
                else:
                    declined_rounded(pen, im, d, op, fill, outline, width)
            else:
                loop(pen, im, d, rounded_path(op["box"], op["radius"]), lo, fill, outline, width)
        elif kind == "ellipse":
            ellipse_op(pen, im, d, op["box"], fill, outline, width)
        elif kind == "polygon":
            pts = [tuple(p) for p in op["points"]]
            bx0, by0, bx1, by1 = bounds(pts)
            if max(bx1 - bx0, by1 - by0) < 14:
                d.polygon(pts, fill=fill, outline=outline, width=width)
            else:
                loop(pen, im, d, pts, min(bx1 - bx0, by1 - by0) + 8, fill, outline, width)
        elif kind == "line":
            pts = [tuple(p) for p in op["points"]]
            total = 0.0
            for a, b in zip(pts, pts[1:]):
                total += seglen(b[0] - a[0], b[1] - a[1])
            if total < 12:
                d.line(pts, fill=fill, width=width)
            else:
                line(pen, d, pts, fill, width)
        else:
            raise SystemExit("unknown op " + kind)
    return {"program": im.prog, "state": str(pen.r.state)}


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        scene = json.load(f)
    with open(sys.argv[2], "w") as f:
        json.dump(run(scene), f)
