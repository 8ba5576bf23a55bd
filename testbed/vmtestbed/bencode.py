"""Bencoding, as the kernel's metafiles use it.

encode() writes dictionaries with their keys sorted (bytes order), so the
same content always gives the same bytes and the same info hash. decode()
reads untrusted bytes: it checks every length against what is present, caps
the nesting depth and raises ValueError on anything that is not one whole
bencoded value.
"""

MAX_DEPTH = 64


def encode(value):
    out = bytearray()
    _encode(value, out)
    return bytes(out)


def _encode(value, out):
    if isinstance(value, bool):
        raise TypeError("bencode has no booleans")
    if isinstance(value, int):
        out += b"i%de" % value
    elif isinstance(value, str):
        _encode(value.encode("utf-8"), out)
    elif isinstance(value, (bytes, bytearray)):
        out += b"%d:" % len(value)
        out += value
    elif isinstance(value, (list, tuple)):
        out += b"l"
        for item in value:
            _encode(item, out)
        out += b"e"
    elif isinstance(value, dict):
        out += b"d"
        keys = {(k.encode("utf-8") if isinstance(k, str) else bytes(k)): v for k, v in value.items()}
        for key in sorted(keys):
            _encode(key, out)
            _encode(keys[key], out)
        out += b"e"
    else:
        raise TypeError("cannot bencode %r" % type(value).__name__)


def decode(data):
    """The one value `data` holds; dictionary keys and strings stay bytes."""
    value, end = decode_prefix(data, 0)
    if end != len(data):
        raise ValueError("trailing bytes after the value at %d" % end)
    return value


def decode_prefix(data, pos, depth=0):
    """(value, end) of the value starting at data[pos]."""
    if depth > MAX_DEPTH:
        raise ValueError("nested deeper than %d" % MAX_DEPTH)
    if pos >= len(data):
        raise ValueError("truncated at %d" % pos)
    c = data[pos:pos + 1]
    if c == b"i":
        end = data.find(b"e", pos + 1)
        if end < 0:
            raise ValueError("unterminated integer at %d" % pos)
        return _integer(data[pos + 1:end], pos), end + 1
    if c == b"l":
        items, pos = [], pos + 1
        while data[pos:pos + 1] != b"e":
            item, pos = decode_prefix(data, pos, depth + 1)
            items.append(item)
        return items, pos + 1
    if c == b"d":
        items, pos = {}, pos + 1
        while data[pos:pos + 1] != b"e":
            key, pos = decode_prefix(data, pos, depth + 1)
            if not isinstance(key, bytes):
                raise ValueError("a dictionary key that is not a string at %d" % pos)
            items[key], pos = decode_prefix(data, pos, depth + 1)
        return items, pos + 1
    if c.isdigit():
        colon = data.find(b":", pos, pos + 21)
        if colon < 0:
            raise ValueError("bad string length at %d" % pos)
        n = _integer(data[pos:colon], pos)
        if n < 0 or colon + 1 + n > len(data):
            raise ValueError("string at %d runs past the end" % pos)
        return bytes(data[colon + 1:colon + 1 + n]), colon + 1 + n
    raise ValueError("unexpected byte %r at %d" % (c, pos))


def _integer(text, pos):
    if not text or not (text.isdigit() or (text[:1] == b"-" and text[1:].isdigit())):
        raise ValueError("bad integer at %d" % pos)
    return int(text)


def info_span(data):
    """(start, end) of the raw bytes of the top-level dictionary's "info" value."""
    if data[:1] != b"d":
        raise ValueError("not a dictionary")
    pos = 1
    while data[pos:pos + 1] != b"e":
        key, pos = decode_prefix(data, pos, 1)
        start = pos
        _, pos = decode_prefix(data, pos, 1)
        if key == b"info":
            return start, pos
    raise ValueError("no info dictionary")
