#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: small valid and nearly valid glTF files, each reaching another
path of the loader. Usage: make_fuzz_seeds.py OUTPUT_FOLDER"""

import base64
import json
import os
import struct
import sys

from glb import glb_bytes

POSITIONS = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
NORMALS = [(0, 0, 1)] * 3


def floats(values):
    return b"".join(struct.pack("<3f", *v) for v in values)


def triangle(index_format="<H", component=5123, indices=(0, 1, 2), attributes=("POSITION", "NORMAL"),
             with_indices=True, extra_accessor=None):
    binary = floats(POSITIONS) + floats(NORMALS)
    index_bytes = b"".join(struct.pack(index_format, i) for i in indices)
    binary += index_bytes
    accessors = [
        {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
        {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
        {"bufferView": 2, "componentType": component, "count": len(indices), "type": "SCALAR"},
    ]
    if extra_accessor:
        accessors.append(extra_accessor)
    primitive = {"attributes": {name: i for i, name in enumerate(("POSITION", "NORMAL")) if name in attributes}}
    if with_indices:
        primitive["indices"] = 2
    document = {
        "asset": {"version": "2.0"},
        "buffers": [{"byteLength": len(binary)}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                        {"buffer": 0, "byteOffset": 36, "byteLength": 36},
                        {"buffer": 0, "byteOffset": 72, "byteLength": len(index_bytes)}],
        "accessors": accessors,
        "meshes": [{"primitives": [primitive]}],
        "nodes": [{"mesh": 0, "scale": [2, 2, 2]}],
        "scenes": [{"nodes": [0]}],
        "scene": 0,
    }
    return document, binary


def interleaved():
    binary = b"".join(struct.pack("<3f", *p) + struct.pack("<3f", *n) for p, n in zip(POSITIONS, NORMALS))
    binary += struct.pack("<3H", 0, 1, 2) + b"\0\0"
    return {
        "asset": {"version": "2.0"},
        "buffers": [{"byteLength": len(binary)}],
        "bufferViews": [{"buffer": 0, "byteLength": 72, "byteStride": 24},
                        {"buffer": 0, "byteOffset": 72, "byteLength": 6}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
                      {"bufferView": 0, "byteOffset": 12, "componentType": 5126, "count": 3, "type": "VEC3"},
                      {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2}]}],
    }, binary


def sparse():
    document, binary = triangle()
    offset = len(binary)
    binary += struct.pack("<2B", 2, 0) + b"\0\0" + floats([(5, 5, 5), (6, 6, 6)])
    document["bufferViews"] += [{"buffer": 0, "byteOffset": offset, "byteLength": 2},
                                {"buffer": 0, "byteOffset": offset + 4, "byteLength": 24}]
    document["buffers"][0]["byteLength"] = len(binary)
    document["accessors"][0]["sparse"] = {"count": 2, "indices": {"bufferView": 3, "componentType": 5121},
                                          "values": {"bufferView": 4}}
    document["accessors"].append({"componentType": 5126, "count": 3, "type": "VEC3",
                                  "sparse": {"count": 1, "indices": {"bufferView": 3, "componentType": 5121},
                                             "values": {"bufferView": 4}}})
    document["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 3
    return document, binary


def with_u32(data, offset, value):
    return data[:offset] + struct.pack("<I", value) + data[offset + 4:]


def container_seeds():
    """The triangle's container with its length fields at their boundaries: declared length, JSON chunk
    length and BIN chunk length each exact, one short, one over, or counted without a chunk header."""
    valid = glb_bytes(*triangle())
    json_bytes = struct.unpack_from("<I", valid, 12)[0]
    bin_at = 20 + json_bytes
    size = len(valid)
    seeds = {
        # Declared length and file cut 8 bytes short: the BIN length then leaves out its own header.
        "bin-without-its-header.glb": with_u32(valid, 8, size - 8)[:size - 8],
        "bin-one-byte-short.glb": with_u32(valid, 8, size - 1)[:size - 1],
        "bin-length-one-over.glb": with_u32(valid, bin_at, size - bin_at - 8 + 1),
        "bin-length-one-under.glb": with_u32(valid, bin_at, size - bin_at - 8 - 1),
        "declared-one-over.glb": with_u32(valid, 8, size + 1),
        "declared-one-under.glb": with_u32(valid, 8, size - 1),
        "json-to-the-end.glb": with_u32(valid, 12, size - 20),
        "json-one-over.glb": with_u32(valid, 12, json_bytes + 1),
        "json-length-max.glb": with_u32(valid, 12, 0xFFFFFFFF),
        "chunk-header-cut.glb": with_u32(valid + b"\4\0\0\0", 8, size + 4),
        "third-chunk.glb": with_u32(valid + struct.pack("<II", 4, 0x5A5958) + b"\1\2\3\4", 8, size + 12),
        "header-only.glb": with_u32(valid[:12], 8, 12),
        "version-one.glb": with_u32(valid, 4, 1),
    }
    return seeds


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "triangle.glb": triangle(),
        "u8-indices.glb": triangle("<B", 5121, (0, 1, 2, 2)),
        "u32-indices.glb": triangle("<I", 5125, (2, 1, 0)),
        "no-indices.glb": triangle(with_indices=False),
        "no-normals.glb": triangle(attributes=("POSITION",)),
        "interleaved.glb": interleaved(),
        "sparse.glb": sparse(),
    }
    two, binary = triangle()
    two["meshes"] = [{"primitives": []}] + two["meshes"]
    seeds["empty-first-mesh.glb"] = (two, binary)
    for name, (document, binary) in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(glb_bytes(document, binary))
    for name, data in container_seeds().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    document, binary = triangle()
    document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(binary).decode()
    with open(os.path.join(out, "triangle.gltf"), "w") as f:
        json.dump(document, f)


if __name__ == "__main__":
    main()
