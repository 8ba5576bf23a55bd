"""Header scrambling of login-server messages: one 4-byte key made of the key
table entry that a random row picks and the message's random bytes 0-1,
XORed over every group of four bytes from offset 4 up to the covered length
(byte 3); the last (covered - 4) mod 4 bytes take the key's first byte, and
byte 3 itself is XORed with it. The covered length is the total length
modulo 256.

The key table is read from the kernel's one definition
(src/kernel/session/VmLoginKeyTable.h), which the build places beside this
module as login_key_table.h.
"""

import os
import random
import re

from .scramble import HEADER_SIZE, check_value

_HERE = os.path.dirname(os.path.abspath(__file__))
_CANDIDATES = [
    os.path.join(_HERE, "login_key_table.h"),
    os.path.join(_HERE, "..", "..", "src", "kernel", "session", "VmLoginKeyTable.h"),
]


def _load_keys():
    for path in _CANDIDATES:
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            body = text[text.index("kLoginKeyTable"):]
            entries = re.findall(r"\{\s*0x([0-9A-Fa-f]{2}),\s*0x([0-9A-Fa-f]{2}),\s*0x([0-9A-Fa-f]{2}),"
                                 r"\s*0x([0-9A-Fa-f]{2})\s*\}", body)
            if len(entries) < 16:
                raise RuntimeError("login key table in %s has %d entries, not 16" % (path, len(entries)))
            return [bytes(int(v, 16) for v in e) for e in entries[:16]]
    raise RuntimeError("no login key table found (looked at %s)" % ", ".join(_CANDIDATES))


KEYS = _load_keys()


def key_of(m):
    entry = KEYS[m[2] >> 4]
    return bytes([entry[0] ^ m[0], entry[1] ^ m[1], entry[2], entry[3]])


def _xor(m, covered, key):
    i = 4
    while i + 4 <= covered:
        for j in range(4):
            m[i + j] ^= key[j]
        i += 4
    while i < covered:
        m[i] ^= key[0]
        i += 1


def scramble(message):
    """The scrambled copy of a plain message (byte 3 holds the covered length)."""
    m = bytearray(message)
    covered = m[3]
    if len(m) < HEADER_SIZE or covered > len(m) or covered < HEADER_SIZE:
        raise ValueError("cannot scramble %d bytes covering %d" % (len(m), covered))
    key16 = random.getrandbits(16)
    m[0], m[1] = key16 & 0xFF, key16 >> 8
    m[2] = (random.getrandbits(4) << 4) | 1
    m[14:16] = check_value(m, covered)
    key = key_of(m)
    _xor(m, covered, key)
    m[3] ^= key[0]
    return bytes(m)


def unscramble(message):
    """(covered length or 0, unscrambled copy)."""
    m = bytearray(message)
    if len(m) < HEADER_SIZE or (m[2] & 0x0F) != 1:
        return 0, bytes(m)
    key = key_of(m)
    covered = m[3] ^ key[0]
    m[3] = covered
    if covered > len(m) or covered < HEADER_SIZE:
        return 0, bytes(m)
    _xor(m, covered, key)
    received = bytes(m[14:16])
    m[14:16] = check_value(m, covered)
    if bytes(m[14:16]) != received:
        return 0, bytes(m)
    return covered, bytes(m)


def peek_length(message):
    key = key_of(message)
    return int.from_bytes(bytes(message[4 + j] ^ key[j] for j in range(4)), "big")
