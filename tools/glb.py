"""Writes glTF 2.0 binary (.glb) files: one JSON chunk and one BIN chunk, both padded to 4 bytes."""

import json
import struct

GLB_MAGIC = 0x46546C67
CHUNK_JSON = 0x4E4F534A
CHUNK_BIN = 0x004E4942


def pad4(data: bytes, filler: bytes) -> bytes:
    return data + filler * ((4 - len(data) % 4) % 4)


def glb_bytes(document: dict, binary: bytes) -> bytes:
    """The .glb form of a document whose buffer 0 is the BIN chunk (no BIN chunk when empty)."""
    text = pad4(json.dumps(document, separators=(",", ":")).encode(), b" ")
    chunks = struct.pack("<II", len(text), CHUNK_JSON) + text
    if binary:
        body = pad4(binary, b"\0")
        chunks += struct.pack("<II", len(body), CHUNK_BIN) + body
    return struct.pack("<III", GLB_MAGIC, 2, 12 + len(chunks)) + chunks


def write_glb(path: str, document: dict, binary: bytes) -> None:
    with open(path, "wb") as out:
        out.write(glb_bytes(document, binary))
