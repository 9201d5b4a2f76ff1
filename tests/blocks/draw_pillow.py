#!/usr/bin/python3
"""Pillow's ImageDraw as the reference of the draw block's shapes (Debian's python3-pil under
/usr/bin/python3).

  draw_pillow.py SPEC.json OUT.pgm ROWS.txt

SPEC holds the canvas (W, H, M, Y0), the style's scale and rule tokens in dots, and the draw
block as a document gives it (view, width, align, stroke, shapes). The shapes are mapped to
the canvas here, on their own, and drawn with ImageDraw on a white "L" image W x H, which is
written to OUT as a binary PGM.

Two known differences of the imaging core from Pillow 9.4, which it shares with later Pillow
releases: a rounded rectangle's box is first rounded to whole pixels (so it is here too), and
a polygon's scan lines through its vertices may end a pixel apart. ROWS gets the rows of
every polygon vertex, one a line, where the caller allows for the latter.
"""
import json
import math
import re
import sys

from PIL import Image, ImageDraw


def half_away(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def design(spec, v):
    return v if spec["scale"] == 1 else half_away(v * spec["scale"])


def stroke_px(spec, v):
    t = spec["tokens"]
    if isinstance(v, (int, float)):
        return 0 if v == 0 else max(1, half_away(design(spec, v)))
    return {
        "none": 0,
        "hairline": 1,
        "thin": max(1, half_away(0.5 * t["rule.weight"])),
        "bold": max(1, half_away(t["rule.header"])),
        "heavy": max(1, half_away(2 * t["rule.header"])),
    }.get(v, max(1, half_away(t["rule.weight"])))


def parse_path(d):
    """Subpaths as (points, closed): curves cut into 16 straight steps."""
    toks = re.findall(r"[MmLlHhVvCcSsQqTtZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", d)
    counts = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "S": 4, "Q": 4, "T": 2, "Z": 0}
    done, pts = [], []
    x = y = sx = sy = cx = cy = 0.0
    letter, prev, i = None, None, 0

    def finish(closed):
        nonlocal pts
        if len(pts) >= 2:
            done.append((pts, closed))
        pts = []

    while i < len(toks):
        if toks[i].isalpha():
            letter = toks[i]
            i += 1
        cmd = letter.upper()
        ox, oy = (x, y) if letter.islower() else (0.0, 0.0)
        a = [float(v) for v in toks[i:i + counts[cmd]]]
        i += counts[cmd]
        xs = [v + (ox if k % 2 == 0 else oy) for k, v in enumerate(a)]

        def cubic(p1, p2, p3):
            nonlocal x, y, cx, cy
            p0 = (x, y)
            for k in range(1, 17):
                t = k * 0.0625
                u = 1 - t
                pts.append((u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                            u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]))
            cx, cy = p2
            x, y = p3

        def quad(p1, p2):
            nonlocal x, y, cx, cy
            p0 = (x, y)
            for k in range(1, 17):
                t = k * 0.0625
                u = 1 - t
                pts.append((u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                            u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]))
            cx, cy = p1
            x, y = p2

        if cmd == "M":
            finish(False)
            x, y = sx, sy = xs[0], xs[1]
            pts = [(x, y)]
            letter = "l" if letter.islower() else "L"
        elif cmd == "L":
            x, y = xs[0], xs[1]
            pts.append((x, y))
        elif cmd == "H":
            x = a[0] + ox
            pts.append((x, y))
        elif cmd == "V":
            y = a[0] + oy
            pts.append((x, y))
        elif cmd == "C":
            cubic((xs[0], xs[1]), (xs[2], xs[3]), (xs[4], xs[5]))
        elif cmd == "S":
            p1 = (2 * x - cx, 2 * y - cy) if prev in ("C", "S") else (x, y)
            cubic(p1, (xs[0], xs[1]), (xs[2], xs[3]))
        elif cmd == "Q":
            quad((xs[0], xs[1]), (xs[2], xs[3]))
        elif cmd == "T":
            p1 = (2 * x - cx, 2 * y - cy) if prev in ("Q", "T") else (x, y)
            quad(p1, (xs[0], xs[1]))
        elif cmd == "Z":
            if pts:
                pts.append((sx, sy))
                finish(True)
            pts = [(sx, sy)]
            x, y = sx, sy
        prev = cmd
    finish(False)
    return done


def stroke(draw, pts, sw, dash):
    if sw == 0 or len(pts) < 2:
        return
    if not dash:
        draw.line(pts, fill=0, width=sw, joint="curve")
        return
    on, off = max(6, 3 * sw), max(5, 2.5 * sw)
    is_dash, used = True, 0.0
    for a, b in zip(pts, pts[1:]):
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy)
        if length == 0:
            continue
        ux, uy = dx / length, dy / length
        r = 0.0
        while length - r > 0:
            full = on if is_dash else off
            take = min(full - used, length - r)
            nxt = length if take == length - r else r + take
            if is_dash:
                end = b if nxt == length else (a[0] + ux * nxt, a[1] + uy * nxt)
                draw.line([(a[0] + ux * r, a[1] + uy * r), end], fill=0, width=sw)
            used += take
            r = nxt
            if used >= full - 1e-9:
                is_dash, used = not is_dash, 0.0


def paint(spec, rows):
    W, H, M, y0 = spec["W"], spec["H"], spec["M"], spec["Y0"]
    b = spec["block"]
    inner = W - 2 * M
    width = b.get("width")
    if isinstance(width, str) and width.endswith("%"):
        w = half_away(float(width[:-1]) * inner / 100)
    elif isinstance(width, (int, float)):
        w = min(inner, math.trunc(design(spec, width)))
    else:
        w = inner
    view = b.get("view")
    k = w / view[0] if view else spec["scale"]
    align = b.get("align", "center")
    x0 = M if align == "left" else W - M - w if align == "right" else math.floor((W - w) / 2)

    def at(x, y):
        return (x * k + x0, y * k + y0)

    im = Image.new("L", (W, H), 255)
    draw = ImageDraw.Draw(im)
    for s in b["shapes"]:
        sw = stroke_px(spec, s.get("stroke", b.get("stroke", "rule")))
        fill = {"black": 0, "white": 255}.get(s.get("fill"))
        outline = None if sw == 0 else 0
        kind = s["shape"]
        if kind in ("line", "polyline"):
            stroke(draw, [at(*p) for p in s["points"]], sw, s.get("dash", False))
        elif kind == "polygon":
            pts = [at(*p) for p in s["points"]]
            rows.update(int(p[1]) for p in pts)
            draw.polygon(pts, fill=fill, outline=outline, width=sw)
        elif kind == "rect":
            p, q = at(s["x"], s["y"]), at(s["x"] + s["w"], s["y"] + s["h"])
            box = [p[0], p[1], q[0] - 1, q[1] - 1]
            if s.get("radius", 0) > 0:
                draw.rounded_rectangle([round(v) for v in box], s["radius"] * k, fill=fill, outline=outline, width=sw)
            else:
                draw.rectangle(box, fill=fill, outline=outline, width=sw)
        elif kind in ("circle", "ellipse"):
            rx = s["r"] if kind == "circle" else s["w"] / 2
            ry = s["r"] if kind == "circle" else s["h"] / 2
            p, q = at(s["x"] - rx, s["y"] - ry), at(s["x"] + rx, s["y"] + ry)
            draw.ellipse([p[0], p[1], q[0], q[1]], fill=fill, outline=outline, width=sw)
        elif kind == "path":
            for pts, closed in parse_path(s["d"]):
                pts = [at(*p) for p in pts]
                if closed and len(pts) > 2 and not (fill is None and s.get("dash", False)):
                    rows.update(int(p[1]) for p in pts)
                    draw.polygon(pts, fill=fill, outline=outline, width=sw)
                else:
                    stroke(draw, pts, sw, s.get("dash", False))
    return im


def main():
    with open(sys.argv[1]) as f:
        spec = json.load(f)
    rows = set()
    im = paint(spec, rows)
    with open(sys.argv[2], "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % im.size)
        f.write(im.tobytes())
    with open(sys.argv[3], "w") as f:
        f.write("".join("%d\n" % r for r in sorted(rows)))


if __name__ == "__main__":
    main()
