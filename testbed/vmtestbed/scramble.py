"""The 16-byte server-message header of tracker packets, the tracker-list
locator and the statistics bootstrap exchange: check value, the tracker packet
table with its restarting walk, scrambling, unscrambling and the length peek.

The table is not copied here: it is read from the kernel's one definition
(src/kernel/session/VmScrambleTables.h), which the build places beside this
module as scramble_tables.h. Both sides are pinned by the same vectors
(fixtures/tracker/scramble_vectors.json); run this module with that file to
check them:  python3 -m vmtestbed.scramble fixtures/tracker/scramble_vectors.json
"""

import json
import os
import random
import re
import sys

HEADER_SIZE = 16

_HERE = os.path.dirname(os.path.abspath(__file__))
_CANDIDATES = [
    os.path.join(_HERE, "scramble_tables.h"),
    os.path.join(_HERE, "..", "..", "src", "kernel", "session", "VmScrambleTables.h"),
]


def _load_table(name):
    for path in _CANDIDATES:
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            match = re.search(r"\b%s\s*=\s*\{([^}]*)\}" % re.escape(name), text)
            if match is None:
                raise RuntimeError("table %s not found in %s" % (name, path))
            values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})", match.group(1))]
            if len(values) != 128:
                raise RuntimeError("table %s in %s has %d bytes, not 128" % (name, path, len(values)))
            return bytes(values)
    raise RuntimeError("no scramble table header found (looked at %s)" % ", ".join(_CANDIDATES))


TRACKER_TABLE = _load_table("kTrackerPacketTable")


def check_value(m, n):
    """RFC 1071 sum over m[0:n] with bytes 14-15 as zero, as stored in memory order."""
    data = bytearray(m[:n])
    data[14:16] = b"\0\0"
    if len(data) % 2:
        data.append(0)
    s = 0
    for i in range(0, len(data), 2):
        s += data[i] | (data[i + 1] << 8)  # memory order, little-endian words
    s = (s & 0xFFFF) + (s >> 16)
    s = (s & 0xFFFF) + (s >> 16)
    value = (~s) & 0xFFFF
    return bytes([value & 0xFF, value >> 8])


def tracker_xor(m, covered, table=TRACKER_TABLE):
    """The restarting walk over m[0:covered] (a bytearray, changed in place)."""
    row = m[2] >> 4
    key = (m[0], m[1], m[0], m[1])
    i = 4
    j = 8 * row
    words_end = covered - covered % 4
    while i < words_end:
        while j < 124 and i < words_end:
            for k in range(4):
                m[i + k] ^= key[k] ^ table[j + k]
            i += 4
            j += 4
        if j >= 124:
            j = 0
    if words_end < covered:
        j = 8 * row + words_end
        while i < covered:
            while j < 128 and i < covered:
                m[i] ^= table[j]
                i += 1
                j += 1
            j = 0
    return covered


def scramble(message, covered=None, row=None, key=None, table=TRACKER_TABLE):
    """Returns the scrambled copy of `message`; `covered` defaults to its length
    (at most 255). Row and key are random unless given (tests)."""
    m = bytearray(message)
    if covered is None:
        covered = min(len(m), 255)
    if len(m) < HEADER_SIZE or covered > len(m) or covered > 255:
        raise ValueError("cannot scramble %d bytes with a covered length of %d" % (len(m), covered))
    if key is None:
        key = random.getrandbits(16)
    if row is None:
        row = random.getrandbits(4)
    m[0] = key & 0xFF
    m[1] = key >> 8
    m[2] = (row << 4) | 1
    m[3] = covered
    m[14:16] = check_value(m, covered)
    m[3] = covered ^ table[8 * row]
    tracker_xor(m, covered, table)
    return bytes(m)


def unscramble(message, table=TRACKER_TABLE):
    """(covered length or 0, unscrambled copy). 0 for anything not acceptable;
    the copy is then as far as the steps got, like the kernel's."""
    m = bytearray(message)
    if len(m) < HEADER_SIZE or (m[2] & 0x0F) != 1:
        return 0, bytes(m)
    row = m[2] >> 4
    m[3] ^= table[8 * row]
    covered = m[3]
    if covered > len(m):
        return 0, bytes(m)
    tracker_xor(m, covered, table)
    received = bytes(m[14:16])
    computed = check_value(m, covered) if covered >= HEADER_SIZE else received
    m[14:16] = computed
    if covered < HEADER_SIZE or computed != received:
        return 0, bytes(m)
    return covered, bytes(m)


def peek_length(message, table=TRACKER_TABLE):
    """Total length (bytes 4-7) of a scrambled header, from its first 8 bytes."""
    m = bytearray(message[:8])
    tracker_xor(m, 8, table)
    return int.from_bytes(m[4:8], "big")


def check_vectors(path):
    """Checks every vector of the file; returns a list of failure texts."""
    with open(path, encoding="utf-8") as f:
        vectors = json.load(f)
    failures = []
    for v in vectors:
        plain = bytes.fromhex(v["plain"])
        got = scramble(plain, v["covered"], v["row"], v["key"])
        if got.hex() != v["scrambled"]:
            failures.append("%s: scrambled %s, expected %s" % (v["name"], got.hex(), v["scrambled"]))
        covered, back = unscramble(bytes.fromhex(v["scrambled"]))
        if covered != v["covered"] or back[3:v["covered"]] != bytes.fromhex(v["unscrambled"])[3:v["covered"]]:
            failures.append("%s: unscrambled to %s (%d)" % (v["name"], back.hex(), covered))
        if peek_length(bytes.fromhex(v["scrambled"])) != v["length"]:
            failures.append("%s: length peek %d" % (v["name"], peek_length(bytes.fromhex(v["scrambled"]))))
    return failures


if __name__ == "__main__":
    problems = check_vectors(sys.argv[1])
    for p in problems:
        print(p, file=sys.stderr)
    print("%s" % ("ok" if not problems else "%d failures" % len(problems)))
    sys.exit(1 if problems else 0)
