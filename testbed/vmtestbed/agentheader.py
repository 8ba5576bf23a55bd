"""Header scrambling of agent-server messages: the agent table (read from the
kernel's src/kernel/session/VmScrambleTables.h), row 1, and the continuous
walk: from offset 4 whole words take the key (bytes 0-1 twice) XORed with
the table word, the tail takes table bytes alone, the table offset running on
from the row's start and wrapping at 128.
"""

import random

from . import scramble
from .scramble import HEADER_SIZE, check_value

TABLE = scramble._load_table("kAgentTable")
ROW = 1


def _walk(m, covered):
    length = covered & 0xFF
    i = 4
    j = (m[2] >> 4) * 8
    n = length - 4
    while n >= 4:
        if j == 128:
            j = 0
        for k, b in enumerate((m[0], m[1], m[0], m[1])):
            m[i + k] ^= b ^ TABLE[j + k]
        i += 4
        j += 4
        n -= 4
    while n > 0:
        if j == 128:
            j = 0
        m[i] ^= TABLE[j]
        i += 1
        j += 1
        n -= 1


def scramble_message(message, covered):
    m = bytearray(message)
    key = random.getrandbits(16)
    m[0], m[1] = key & 0xFF, key >> 8
    m[2] = (ROW << 4) | 1
    m[3] = covered
    m[14:16] = check_value(m, covered)
    m[3] = covered ^ TABLE[8 * ROW]
    _walk(m, covered)
    return bytes(m)


def unscramble(message):
    m = bytearray(message)
    if len(m) < HEADER_SIZE or (m[2] & 0x0F) != 1:
        return 0, bytes(m)
    m[3] ^= TABLE[(m[2] >> 4) * 8]
    covered = m[3]
    if covered > len(m) or covered < HEADER_SIZE:
        return 0, bytes(m)
    _walk(m, covered)
    received = bytes(m[14:16])
    m[14:16] = check_value(m, covered)
    if bytes(m[14:16]) != received:
        return 0, bytes(m)
    return covered, bytes(m)


def peek_length(message):
    m = bytearray(message[:8])
    _walk(m, 8)
    return int.from_bytes(m[4:8], "big")
