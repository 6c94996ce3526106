#!/usr/bin/env python3
"""How far apart the line work of two SVG drawings lies, group by group
(and the visible and hidden lines together).

  compare_svg_lines.py OLD.svg NEW.svg [tolerance_mm]

Reads the drawn elements (line, polyline, polygon, circle, the arcs and
lines of path) of every <g id=...> group of each sheet, samples each into
points about 0.05 mm apart on paper, and prints per group the largest
distance from a point of one drawing to the nearest line work of the same
group in the other, both ways (mm on paper). Exits 1 when a distance
exceeds the tolerance (default 0.05 mm). Text is compared as a list of
(position, content) and must be the same.
"""

import math
import re
import sys
import xml.etree.ElementTree as ET
from collections import defaultdict

STEP = 0.05
NS = "{http://www.w3.org/2000/svg}"


def numbers(text):
    return [float(x) for x in re.findall(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", text)]


def arc_points(x1, y1, rx, large, sweep, x2, y2):
    # Endpoint parametrisation of a circular arc (rx == ry, no rotation).
    r = rx
    dx, dy = (x1 - x2) / 2, (y1 - y2) / 2
    d2 = dx * dx + dy * dy
    if d2 == 0:
        return [(x1, y1)]
    r = max(r, math.sqrt(d2))
    sign = -1 if large == sweep else 1
    f = sign * math.sqrt(max(r * r - d2, 0.0) / d2)
    cx = (x1 + x2) / 2 + f * dy
    cy = (y1 + y2) / 2 - f * dx
    a1 = math.atan2(y1 - cy, x1 - cx)
    a2 = math.atan2(y2 - cy, x2 - cx)
    da = a2 - a1
    if sweep and da < 0:
        da += 2 * math.pi
    if not sweep and da > 0:
        da -= 2 * math.pi
    n = max(2, int(abs(da) * r / STEP) + 1)
    return [(cx + r * math.cos(a1 + da * i / n), cy + r * math.sin(a1 + da * i / n)) for i in range(n + 1)]


def segments_of(el):
    tag = el.tag.replace(NS, "")
    a = el.attrib
    if tag == "line":
        return [[(float(a["x1"]), float(a["y1"])), (float(a["x2"]), float(a["y2"]))]]
    if tag in ("polyline", "polygon"):
        v = numbers(a["points"])
        pts = list(zip(v[0::2], v[1::2]))
        if tag == "polygon" and pts:
            pts.append(pts[0])
        return [pts]
    if tag == "circle":
        cx, cy, r = float(a["cx"]), float(a["cy"]), float(a["r"])
        n = max(8, int(2 * math.pi * r / STEP) + 1)
        return [[(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n + 1)]]
    if tag == "path":
        out = []
        tokens = re.findall(r"[MLAZmlaz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", a["d"])
        i = 0
        cur = None
        start = None
        poly = []
        while i < len(tokens):
            t = tokens[i]
            if t == "M":
                if len(poly) > 1:
                    out.append(poly)
                cur = (float(tokens[i + 1]), float(tokens[i + 2]))
                start = cur
                poly = [cur]
                i += 3
            elif t == "L":
                cur = (float(tokens[i + 1]), float(tokens[i + 2]))
                poly.append(cur)
                i += 3
            elif t == "A":
                rx = float(tokens[i + 1])
                large, sweep = int(float(tokens[i + 4])), int(float(tokens[i + 5]))
                end = (float(tokens[i + 6]), float(tokens[i + 7]))
                poly.extend(arc_points(cur[0], cur[1], rx, large, sweep, end[0], end[1])[1:])
                cur = end
                i += 8
            elif t in "Zz":
                poly.append(start)
                i += 1
            else:
                i += 1
        if len(poly) > 1:
            out.append(poly)
        return out
    return []


def read(path):
    groups = defaultdict(list)
    texts = []
    root = ET.parse(path).getroot()
    for g in root.iter(NS + "g"):
        gid = g.attrib.get("id", "")
        for el in g:
            if el.tag == NS + "text":
                texts.append((el.attrib.get("x"), el.attrib.get("y"), "".join(el.itertext())))
                continue
            for poly in segments_of(el):
                for p, q in zip(poly, poly[1:]):
                    groups[gid].append((p, q))
    return groups, sorted(texts)


def sample(segs):
    for p, q in segs:
        n = max(1, int(math.dist(p, q) / STEP))
        for i in range(n + 1):
            t = i / n
            yield (p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t)


def dist_to_seg(p, a, b):
    ax, ay = b[0] - a[0], b[1] - a[1]
    l2 = ax * ax + ay * ay
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * ax + (p[1] - a[1]) * ay) / l2))
    return math.hypot(p[0] - a[0] - ax * t, p[1] - a[1] - ay * t)


class Index:
    CELL = 1.0

    def __init__(self, segs):
        self.cells = defaultdict(list)
        for s in segs:
            (x1, y1), (x2, y2) = s
            for cx in range(int(math.floor(min(x1, x2) / self.CELL)), int(math.floor(max(x1, x2) / self.CELL)) + 1):
                for cy in range(int(math.floor(min(y1, y2) / self.CELL)), int(math.floor(max(y1, y2) / self.CELL)) + 1):
                    self.cells[(cx, cy)].append(s)

    def nearest(self, p, limit):
        best = math.inf
        reach = int(math.ceil(limit / self.CELL))
        cx, cy = int(math.floor(p[0] / self.CELL)), int(math.floor(p[1] / self.CELL))
        for i in range(cx - reach, cx + reach + 1):
            for j in range(cy - reach, cy + reach + 1):
                for a, b in self.cells.get((i, j), ()):
                    best = min(best, dist_to_seg(p, a, b))
        return best


def one_way(a, b, limit):
    index = Index(b)
    worst = 0.0
    where = None
    for p in sample(a):
        d = index.nearest(p, limit)
        if d > worst:
            worst, where = d, p
    return worst, where


def main():
    old, new = sys.argv[1], sys.argv[2]
    tol = float(sys.argv[3]) if len(sys.argv) > 3 else 0.05
    go, to = read(old)
    gn, tn = read(new)
    bad = to != tn
    if bad:
        print("texts differ")
    # The model's line work whatever its line style: a stretch drawn hidden
    # in one and visible in the other is the same line.
    go["visible+hidden"] = go.get("visible", []) + go.get("hidden", [])
    gn["visible+hidden"] = gn.get("visible", []) + gn.get("hidden", [])
    for gid in sorted(set(go) | set(gn)):
        d1, w1 = one_way(gn[gid], go[gid], 2.0)
        d2, w2 = one_way(go[gid], gn[gid], 2.0)
        worst = max(d1, d2)
        flag = "" if worst <= tol else "  OVER"
        bad = bad or worst > tol
        print(f"{gid:14s} segments {len(go[gid]):7d} -> {len(gn[gid]):7d}  new->old {d1:.4f} mm at {w1}  old->new {d2:.4f} mm at {w2}{flag}")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
