"""The media-server dialect on the wire: the masked 14-byte header and the
message bodies the stand-in media server reads and writes.

Header (five big-endian fields; V1, T, R and S XORed with key = mask[row] ^ salt,
both 16-bit halves of V1):
  V0 (32) salt in bits 16..31, row in 12..15, header version 1 in 8..11
  V1 (32) total message length, header included
  T  (16) message code      R (16) always 2      S (16) send sequence number

The mask table is not copied here: it is read from the kernel's one
definition (src/kernel/Protocol/VmMediaServerMask.h), which the build places
beside this module as media_server_mask.h. Both sides are pinned by the same
vectors (fixtures/media/mask_vectors.json): run this module with that file to
check them:  python3 -m vmtestbed.mediawire fixtures/media/mask_vectors.json
"""

import json
import os
import random
import re
import struct
import sys

HEADER_SIZE = 14
HANDSHAKE_SIZE = 54

HANDSHAKE = 1537
CHOKE, UNCHOKE, INTERESTED, NOT_INTERESTED = 1539, 1540, 1541, 1542
BITFIELD = 1544
REQUEST = 1546
PIECE = 1547
VALUE = 1548
META_REQUEST = 1549
META = 1550
HEADS_REQUEST = 1551
HEADS = 1552
ABS_REQUEST = 1553
ABS_PIECE = 1554
TEXT = 1555
PUSH_SUBFILE = 1556
FIRST_CODE, LAST_CODE = 1537, 1556

NAMES = {HANDSHAKE: "handshake", 1538: "skip_1538", CHOKE: "choke", UNCHOKE: "unchoke",
         INTERESTED: "interested", NOT_INTERESTED: "not_interested", 1543: "skip_1543",
         BITFIELD: "bitfield", 1545: "skip_1545", REQUEST: "request", PIECE: "piece", VALUE: "value",
         META_REQUEST: "meta_request", META: "meta", HEADS_REQUEST: "heads_request", HEADS: "heads",
         ABS_REQUEST: "abs_request", ABS_PIECE: "abs_piece", TEXT: "text", PUSH_SUBFILE: "push_subfile"}

# The 20-byte peer id of a media server: all zero but flag bit 5 of the
# little-endian flags word at byte 14 (the media-server mark).
SERVER_PEER_ID = bytes(14) + b"\x20" + bytes(5)

_HERE = os.path.dirname(os.path.abspath(__file__))
_CANDIDATES = [
    os.path.join(_HERE, "media_server_mask.h"),
    os.path.join(_HERE, "..", "..", "src", "kernel", "Protocol", "VmMediaServerMask.h"),
]


def _load_mask():
    for path in _CANDIDATES:
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            match = re.search(r"\bkDefaultMediaServerMask\s*=\s*\{([^}]*)\}", text)
            if match is None:
                raise RuntimeError("kDefaultMediaServerMask not found in %s" % path)
            words = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{1,4})\b", match.group(1))]
            if len(words) != 16:
                raise RuntimeError("the mask table in %s has %d words, not 16" % (path, len(words)))
            return tuple(words)
    raise RuntimeError("no mask table header found (looked at %s)" % ", ".join(_CANDIDATES))


MASK = _load_mask()


class Header:
    __slots__ = ("v0", "total", "code", "r", "seq")

    def __init__(self, total=0, code=0, r=2, seq=0, v0=0):
        self.v0, self.total, self.code, self.r, self.seq = v0, total, code, r, seq

    @property
    def version(self):
        return (self.v0 >> 8) & 0x0F

    def __repr__(self):
        return "Header(v0=%#x, total=%d, code=%d, r=%d, seq=%d)" % (self.v0, self.total, self.code, self.r, self.seq)


def mask_header(header, rnd, mask=MASK):
    """The 14 wire bytes of `header`, masked with the row and salt drawn from `rnd`."""
    v0 = (((rnd * 4096) & 0xFFFFFFFF) & ~0x0F00) | 0x0100
    key = mask[(v0 >> 12) & 0x0F] ^ (v0 >> 16)
    return struct.pack(">IIHHH", v0, header.total ^ ((key << 16) | key), header.code ^ key,
                       header.r ^ key, header.seq ^ key)


def unmask_header(data, mask=MASK):
    """The header of 14 wire bytes (fields unmasked whatever its version)."""
    v0, total, code, r, seq = struct.unpack(">IIHHH", bytes(data[:HEADER_SIZE]))
    key = mask[(v0 >> 12) & 0x0F] ^ (v0 >> 16)
    return Header(total ^ ((key << 16) | key), code ^ key, r ^ key, seq ^ key, v0)


class Encoder:
    """Builds whole messages of one connection, numbering them as the kernel does."""

    def __init__(self, rng=None, mask=MASK):
        self._rng = rng or random.Random()
        self._mask = mask
        self.seq = self._rng.getrandbits(10)

    def next_sequence(self):
        if self.seq == 65535:
            self.seq = 0
        self.seq += 1
        return self.seq

    def message(self, code, body=b""):
        total = HEADER_SIZE + len(body)
        head = mask_header(Header(total, code, 2, self.next_sequence()), self._rng.getrandbits(32), self._mask)
        return head + body

    def handshake(self, info_hash, peer_id=SERVER_PEER_ID):
        return self.message(HANDSHAKE, bytes(info_hash) + bytes(peer_id))

    def bitfield(self, piece_count, have=None):
        bits = bytearray((piece_count + 7) // 8)
        for i in range(piece_count):
            if have is None or i in have:
                bits[i // 8] |= 0x80 >> (i % 8)
        return self.message(BITFIELD, bytes(bits))

    def simple(self, code):
        """Choke, unchoke, interested, not interested, heads request: 4 random bytes."""
        return self.message(code, struct.pack(">I", self._rng.getrandbits(32)))

    def request(self, index, offset, length, code=REQUEST):
        return self.message(code, struct.pack(">III", index, offset, length))

    def piece_head(self, index, offset, length):
        """The first 22 bytes of a piece message carrying `length` data bytes."""
        total = 22 + length
        head = mask_header(Header(total, PIECE, 2, self.next_sequence()), self._rng.getrandbits(32), self._mask)
        return head + struct.pack(">II", index, offset)

    def meta_request(self, info_hash):
        return self.message(META_REQUEST, b"\0\0" + bytes(info_hash))

    def meta(self, code, data=b""):
        return self.message(META, b"\0\0" + struct.pack(">I", code) + bytes(data))

    def heads(self, count=0xFFFFFFFF, records=b""):
        return self.message(HEADS, struct.pack(">I", count) + records)

    def abs_piece(self, status, head_index, position, data=b""):
        return self.message(ABS_PIECE, struct.pack(">III", status, head_index, position) + bytes(data))

    def push_subfile(self, offset, size):
        """Where a clip lies in the film: its first byte and its length."""
        return self.message(PUSH_SUBFILE, struct.pack(">QQ", offset, size))

    def text(self, text):
        return self.message(TEXT, bytes(text))


def check_vectors(path):
    """Checks the pinned vectors: each masks to its wire bytes and back."""
    with open(path, encoding="utf-8") as f:
        vectors = json.load(f)
    failures = []
    for i, v in enumerate(vectors["headers"]):
        h = Header(v["total"], v["code"], v["r"], v["seq"])
        wire = mask_header(h, v["rnd"]).hex()
        if wire != v["wire"]:
            failures.append("header %d: masked %s, expected %s" % (i, wire, v["wire"]))
        back = unmask_header(bytes.fromhex(v["wire"]))
        if (back.total, back.code, back.r, back.seq, back.version) != (v["total"], v["code"], v["r"], v["seq"], 1):
            failures.append("header %d: unmasked to %r" % (i, back))
    return failures


if __name__ == "__main__":
    problems = check_vectors(sys.argv[1])
    for p in problems:
        print(p, file=sys.stderr)
    print("%s" % ("ok" if not problems else "%d failures" % len(problems)))
    sys.exit(1 if problems else 0)
