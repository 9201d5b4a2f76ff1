#!/usr/bin/python3
"""A second, independent reading of the scan-line polygon filler rules (32-bit floats through
numpy), for lines_test.cpp: writes random polygons with the pixels the rules give.

Usage: polygon_fill_ref.py SEED COUNT OUT.json
"""
import json, math, random, sys
import numpy as np
f32 = np.float32

def round_up(v):  # halves away from zero
    v = float(v)
    return math.floor(v + 0.5) if v >= 0 else -math.floor(abs(v) + 0.5)
def round_down(v):  # halves toward zero
    v = float(v)
    return math.ceil(v - 0.5) if v >= 0 else -math.ceil(abs(v) - 0.5)
def roundf(v):
    v = float(v)
    r = math.floor(abs(v) + 0.5)
    return f32(math.copysign(r, v))

class Edge:
    pass

def add_edge(x0, y0, x1, y1):
    e = Edge()
    e.xmin, e.xmax = min(x0, x1), max(x0, x1)
    e.ymin, e.ymax = min(y0, y1), max(y0, y1)
    if y0 == y1:
        e.dx = f32(0)
    else:
        e.dx = f32(f32(x1 - x0) / f32(y1 - y0))
    e.x0, e.y0 = x0, y0
    return e

def edge_x(e, y):
    return f32(f32(f32(y - e.y0) * e.dx) + f32(e.x0))

def hline(im, W, H, x0, y, x1):
    if y < 0 or y >= H: return
    if x0 < 0: x0 = 0
    elif x0 >= W: return
    if x1 < 0: return
    elif x1 >= W: x1 = W - 1
    for x in range(x0, x1 + 1): im[y][x] = 1

def fill(edges, W, H):
    im = [[0] * W for _ in range(H)]
    if not edges: return im
    ymin, ymax = H - 1, 0
    table = []
    for e in edges:
        ymin = min(ymin, e.ymin); ymax = max(ymax, e.ymax)
        if e.ymin == e.ymax:
            hline(im, W, H, e.xmin, e.ymin, e.xmax)
        else:
            table.append(e)
    ymin = max(ymin, 0); ymax = min(ymax, H)
    for y in range(ymin, ymax + 1):
        xs = []
        for i, e in enumerate(table):
            if not (e.ymin <= y <= e.ymax): continue
            x = edge_x(e, y)
            xs.append(x)
            if y == e.ymax and y < ymax:
                xs.append(x)
            elif (y == e.ymin or y == e.ymax) and e.dx != 0:
                for o in table[:i]:
                    if y != o.ymin and y != o.ymax: continue
                    if o.dx == 0: continue
                    if roundf(x) != roundf(edge_x(o, y)): continue
                    y2 = y - 1 if y == e.ymax else y + 1
                    a = edge_x(e, y2)
                    if not (o.ymin <= y2 <= o.ymax): continue
                    b = edge_x(o, y2)
                    if x > f32(a + f32(1)) and x > f32(b + f32(1)):
                        xs[-1] = f32(roundf(max(float(a), float(b))) + f32(1))
                    elif x < f32(a - f32(1)) and x < f32(b - f32(1)):
                        xs[-1] = f32(roundf(min(float(a), float(b))) - f32(1))
                    break
        xs.sort()
        for k in range(0, len(xs) - 1, 2):
            hline(im, W, H, round_up(xs[k]), y, round_down(xs[k + 1]))
    return im

def polygon(pts, W, H):
    n = len(pts)
    X = [p[0] for p in pts]; Y = [p[1] for p in pts]
    edges = []
    for i in range(n - 1):
        if Y[i] == Y[i + 1] and i != 0 and Y[i - 1] == Y[i]:
            if X[i + 1] > X[i] > X[i - 1]:
                edges[-1].xmax = X[i + 1]; continue
            if X[i + 1] < X[i] < X[i - 1]:
                edges[-1].xmin = X[i + 1]; continue
        edges.append(add_edge(X[i], Y[i], X[i + 1], Y[i + 1]))
    if X[n - 1] != X[0] or Y[n - 1] != Y[0]:
        edges.append(add_edge(X[n - 1], Y[n - 1], X[0], Y[0]))
    return fill(edges, W, H)

random.seed(int(sys.argv[1]))
cases = []
for i in range(int(sys.argv[2])):
    n = random.randint(3, 8)
    W, H = random.randint(5, 50), random.randint(5, 40)
    s = random.choice([3, 10, 60])
    pts = [(random.randint(-s // 3, W + s // 3), random.randint(-s // 3, H + s // 3)) for _ in range(n)]
    if random.random() < 0.3:  # some horizontal runs
        y = pts[0][1]; pts[1] = (pts[1][0], y); pts[2] = (pts[2][0], y)
    cases.append({"W": W, "H": H, "pts": pts, "want": polygon(pts, W, H)})
json.dump(cases, open(sys.argv[3], "w"))
