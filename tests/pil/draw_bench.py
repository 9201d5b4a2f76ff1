#!/usr/bin/python3
"""Times Pillow's ImageDraw on the shapes of draw_bench.cpp, for comparison."""
import timeit

from PIL import Image, ImageDraw

im = Image.new("L", (576, 800), 255)
d = ImageDraw.Draw(im)
zigzag = [(10.0 + i * 14, 100.0 if i % 2 else 700.0) for i in range(40)]
c = [(1, 0), (0.951, 0.309), (0.809, 0.588), (0.588, 0.809), (0.309, 0.951), (0, 1),
     (-0.309, 0.951), (-0.588, 0.809), (-0.809, 0.588), (-0.951, 0.309), (-1, 0),
     (-0.951, -0.309), (-0.809, -0.588), (-0.588, -0.809), (-0.309, -0.951), (0, -1),
     (0.309, -0.951), (0.588, -0.809), (0.809, -0.588), (0.951, -0.309)]
star = [(288 + (120 if i % 2 else 270) * c[i][0], 400 + (120 if i % 2 else 270) * c[i][1])
        for i in range(20)]

cases = {
    "EllipseFilled": lambda: d.ellipse((20, 40, 556, 700), fill=0),
    "EllipseRing": lambda: d.ellipse((20, 40, 556, 700), outline=0, width=6),
    "Pieslice": lambda: d.pieslice((20, 40, 556, 700), 30, 250, fill=0),
    "RoundedRectangle": lambda: d.rounded_rectangle((10, 10, 566, 790), 40, fill=200, outline=0,
                                                    width=4),
    "RectangleOutline": lambda: d.rectangle((10, 10, 566, 790), outline=0, width=8),
    "LineThin": lambda: d.line(zigzag, fill=0, width=1),
    "LineWide": lambda: d.line(zigzag, fill=0, width=7),
    "LineWideCurveJoints": lambda: d.line(zigzag, fill=0, width=12, joint="curve"),
    "PolygonFilled": lambda: d.polygon(star, fill=0),
    "PolygonWideOutline": lambda: d.polygon(star, outline=0, width=4),
}

for name, f in cases.items():
    n, t = timeit.Timer(f).autorange()
    best = min(timeit.repeat(f, number=n, repeat=5)) / n
    print("BM_%-24s %10.0f ns" % (name, best * 1e9))
