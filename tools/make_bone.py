#!/usr/bin/env python3
"""Generates the show's model: a bone along y, a shaft with two rounded knuckles at each end.

The surface is the outer boundary of a smooth union of a waisted capsule and four ellipsoids. Each
vertex lies on one ray of a capsule's normal field (rays that never cross), so the mesh is a closed
2-manifold without self-intersections, wound counter-clockwise seen from outside. Deterministic:
the same file every run. Usage: make_bone.py OUTPUT.glb
"""

import math
import struct
import sys

from glb import write_glb

CORE_HALF_LENGTH = 1.62  # the rays start on the y axis between -A and A
SHAFT_HALF_LENGTH = 1.6
KNUCKLES = [((sx * 0.26, sy * 1.62, 0.0), (0.30, 0.36, 0.27)) for sy in (-1, 1) for sx in (-1, 1)]
BLEND = 0.12
RINGS = 140  # rings between the two poles
SEGMENTS = 96  # vertices around each ring
CAP_RADIUS = 0.45  # weights the caps' share of the rings by their arc length
MARCH_LENGTH = 1.2
MARCH_STEP = 0.01


def smooth_min(a, b, k):
    h = max(k - abs(a - b), 0.0) / k
    return min(a, b) - h * h * k * 0.25


def shaft(p):
    x, y, z = p
    q = max(-SHAFT_HALF_LENGTH, min(SHAFT_HALF_LENGTH, y))
    radius = 0.15 + 0.07 * (q / SHAFT_HALF_LENGTH) ** 2  # waisted in the middle
    return math.sqrt(x * x + (y - q) ** 2 + z * z) - radius


def ellipsoid(p, centre, radii):
    d = [(p[i] - centre[i]) / radii[i] for i in range(3)]
    k0 = math.sqrt(sum(v * v for v in d))
    k1 = math.sqrt(sum((d[i] / radii[i]) ** 2 for i in range(3)))
    return k0 * (k0 - 1.0) / k1 if k1 > 0.0 else -min(radii)


def field(p):
    d = shaft(p)
    for centre, radii in KNUCKLES:
        d = smooth_min(d, ellipsoid(p, centre, radii), BLEND)
    return d


def gradient(p, h=1e-5):
    g = []
    for i in range(3):
        a = list(p)
        b = list(p)
        a[i] += h
        b[i] -= h
        g.append((field(a) - field(b)) / (2 * h))
    n = math.sqrt(sum(v * v for v in g))
    return [v / n for v in g]


def outermost_crossing(origin, direction):
    """The last point along the ray where the field goes from inside to outside."""
    at = lambda t: [origin[i] + t * direction[i] for i in range(3)]
    steps = int(MARCH_LENGTH / MARCH_STEP)
    outside = MARCH_LENGTH
    for k in range(steps, -1, -1):
        t = k * MARCH_STEP
        if field(at(t)) < 0.0:
            lo, hi = t, outside
            for _ in range(40):
                mid = 0.5 * (lo + hi)
                lo, hi = (mid, hi) if field(at(mid)) < 0.0 else (lo, mid)
            return at(0.5 * (lo + hi))
        outside = t
    raise ValueError("ray starts outside the bone")


def ray(s, total, theta):
    """Origin and direction of the ray at arc length s (0 at the bottom pole) and angle theta."""
    cap = CAP_RADIUS * math.pi / 2
    c, n = math.cos(theta), math.sin(theta)
    if s < cap:
        a = s / CAP_RADIUS
        return (0.0, -CORE_HALF_LENGTH, 0.0), (math.sin(a) * c, -math.cos(a), math.sin(a) * n)
    if s > total - cap:
        a = (total - s) / CAP_RADIUS
        return (0.0, CORE_HALF_LENGTH, 0.0), (math.sin(a) * c, math.cos(a), math.sin(a) * n)
    return (0.0, -CORE_HALF_LENGTH + (s - cap), 0.0), (c, 0.0, n)


def build():
    total = CAP_RADIUS * math.pi + 2 * CORE_HALF_LENGTH
    points = [outermost_crossing((0.0, -CORE_HALF_LENGTH, 0.0), (0.0, -1.0, 0.0))]
    for r in range(1, RINGS + 1):
        s = total * r / (RINGS + 1)
        for k in range(SEGMENTS):
            points.append(outermost_crossing(*ray(s, total, 2 * math.pi * k / SEGMENTS)))
    points.append(outermost_crossing((0.0, CORE_HALF_LENGTH, 0.0), (0.0, 1.0, 0.0)))

    ring = lambda r, k: 1 + r * SEGMENTS + k % SEGMENTS
    top = len(points) - 1
    triangles = []
    for k in range(SEGMENTS):
        triangles.append((0, ring(0, k + 1), ring(0, k)))
        triangles.append((top, ring(RINGS - 1, k), ring(RINGS - 1, k + 1)))
        for r in range(RINGS - 1):
            a, b, c, d = ring(r, k), ring(r, k + 1), ring(r + 1, k + 1), ring(r + 1, k)
            triangles += [(a, b, c), (a, c, d)]
    if signed_volume(points, triangles) < 0.0:  # make the winding counter-clockwise from outside
        triangles = [(a, c, b) for a, b, c in triangles]
    normals = [gradient(p) for p in points]
    return points, normals, triangles


def signed_volume(points, triangles):
    v = 0.0
    for a, b, c in triangles:
        p, q, r = points[a], points[b], points[c]
        v += (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
              p[2] * (q[0] * r[1] - q[1] * r[0]))
    return v / 6.0


def check_closed(triangles):
    """Every directed edge once, and its reverse once: closed and consistently wound."""
    edges = set()
    for a, b, c in triangles:
        for e in ((a, b), (b, c), (c, a)):
            if e in edges:
                raise ValueError(f"edge {e} used twice in one direction")
            edges.add(e)
    missing = [e for e in edges if (e[1], e[0]) not in edges]
    if missing:
        raise ValueError(f"{len(missing)} edges without a partner")


def document(points, vertex_count, index_count, index_type):
    lo = [min(p[i] for p in points) for i in range(3)]
    hi = [max(p[i] for p in points) for i in range(3)]
    vec3_bytes = 12 * vertex_count
    index_size = 2 if index_type == 5123 else 4
    return {
        "asset": {"version": "2.0", "generator": "make_bone.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": "Bone"}],
        "meshes": [{"name": "Bone", "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2}]}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": vertex_count, "type": "VEC3", "min": lo, "max": hi},
            {"bufferView": 1, "componentType": 5126, "count": vertex_count, "type": "VEC3"},
            {"bufferView": 2, "componentType": index_type, "count": index_count, "type": "SCALAR"},
        ],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": vec3_bytes, "target": 34962},
            {"buffer": 0, "byteOffset": vec3_bytes, "byteLength": vec3_bytes, "target": 34962},
            {"buffer": 0, "byteOffset": 2 * vec3_bytes, "byteLength": index_size * index_count, "target": 34963},
        ],
        "buffers": [{"byteLength": 2 * vec3_bytes + index_size * index_count}],
    }


def main():
    points, normals, triangles = build()
    check_closed(triangles)
    # Rounded through 32-bit floats, as the file stores them.
    points = [list(struct.unpack("<3f", struct.pack("<3f", *p))) for p in points]
    index_type, index_format = (5123, "<H") if len(points) <= 0xFFFF else (5125, "<I")
    flat = [i for t in triangles for i in t]
    binary = b"".join(struct.pack("<3f", *p) for p in points)
    binary += b"".join(struct.pack("<3f", *n) for n in normals)
    binary += b"".join(struct.pack(index_format, i) for i in flat)
    write_glb(sys.argv[1], document(points, len(points), len(flat), index_type), binary)
    ys = [p[1] for p in points]
    print(f"{len(points)} vertices, {len(triangles)} triangles, y from {min(ys):.3f} to {max(ys):.3f}, "
          f"volume {signed_volume(points, triangles):.4f}")


if __name__ == "__main__":
    main()
