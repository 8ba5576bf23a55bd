"""Makes a film of the media servers out of any file, and finds films again.

    python3 -m vmtestbed.mkfilm SOURCE MEDIA_DIR [--name NAME]

copies SOURCE into MEDIA_DIR in the film layout (see services/media_server.py)
and prints the film's info hash (40 lower-case hex digits). MEDIA_DIR is the
testbed's <state>/media folder (or the demo catalogue's media folder that is
copied there). Exit status 0, or 2 with a message for bad input.

A film is one data file and its metafile:
    play/<hash>/<name>        the data file, byte for byte the source
    play/<hash>/<hash>.vmp    the metafile, bencoded:
        {"encoding": "UTF-8",
         "info": {"length": <size>, "name": <name>,
                  "piece length": 262144, "pieces": <SHA-1 of each piece>}}
<hash> is the SHA-1 of the raw "info" value, as the kernel computes it. The
metafile holds no date, so the same file under the same name always makes
the same film. Pieces are 262,144 bytes: the kernel's storage maps offsets to
pieces by 18-bit shifts whatever a metafile declares, so any other length
would not be served correctly.
"""

import argparse
import hashlib
import os
import sys
import tempfile

from . import bencode

PIECE_LENGTH = 262_144
METAFILE_SUFFIX = ".vmp"
# Films larger than this (16 GiB) are refused: far above any test film, and
# it keeps a film's bitfield (one bit per piece) within the message sizes
# both sides of the media-server dialect accept.
MAX_FILM_BYTES = PIECE_LENGTH * 0xFFFF


class Film:
    """A film found in a media folder: its hash, data file and piece table."""

    def __init__(self, info_hash, metafile_bytes, data_path, length, pieces):
        self.info_hash = info_hash          # 20 bytes
        self.metafile = metafile_bytes      # the metafile as stored
        self.data_path = data_path
        self.length = length
        self.pieces = pieces                # 20-byte SHA-1 values
        self.piece_length = PIECE_LENGTH

    @property
    def piece_count(self):
        return len(self.pieces)

    def piece_size(self, index):
        return min(self.piece_length, self.length - index * self.piece_length)


def metafile_name(hash_hex):
    return hash_hex.lower() + METAFILE_SUFFIX


def check_name(name):
    """Refuses names that would not stay one file inside the film's folder."""
    if (not name or name in (".", "..") or "/" in name or "\\" in name or "\0" in name
            or name.endswith(METAFILE_SUFFIX)):
        raise ValueError("bad film file name %r (one plain file name, not ending in %s)" % (name, METAFILE_SUFFIX))


def build_metafile(path, name):
    """(info hash, metafile bytes) for the file at `path` named `name`."""
    pieces = bytearray()
    length = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(PIECE_LENGTH)
            if not block:
                break
            pieces += hashlib.sha1(block).digest()
            length += len(block)
    if length == 0:
        raise ValueError("%s is empty: a film needs at least one byte" % path)
    if length > MAX_FILM_BYTES:
        raise ValueError("%s is larger than %d bytes" % (path, MAX_FILM_BYTES))
    info = {"length": length, "name": name, "piece length": PIECE_LENGTH, "pieces": bytes(pieces)}
    info_bytes = bencode.encode(info)
    metafile = b"d8:encoding5:UTF-84:info" + info_bytes + b"e"
    return hashlib.sha1(info_bytes).digest(), metafile


def _write_durably(folder, name, write):
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".mkfilm-")
    try:
        with os.fdopen(fd, "wb") as f:
            write(f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, os.path.join(folder, name))
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def make_film(source, media_dir, name=None):
    """Lays `source` out as a film under media_dir; returns the hash as hex."""
    name = name if name is not None else os.path.basename(source)
    check_name(name)
    digest, metafile = build_metafile(source, name)
    hash_hex = digest.hex()
    folder = os.path.join(media_dir, "play", hash_hex)
    os.makedirs(folder, exist_ok=True)

    def copy(out):
        with open(source, "rb") as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                out.write(block)

    _write_durably(folder, name, copy)
    _write_durably(folder, metafile_name(hash_hex), lambda out: out.write(metafile))
    return hash_hex


def load_film(media_dir, hash_hex):
    """The film of that hash, or None when the folder holds no valid one.

    The metafile is checked the way the kernel checks it (its info hash must
    be the folder's), and the data file must have the length it declares.
    """
    hash_hex = hash_hex.lower()
    if len(hash_hex) != 40 or any(c not in "0123456789abcdef" for c in hash_hex):
        return None
    folder = os.path.join(media_dir, "play", hash_hex)
    try:
        with open(os.path.join(folder, metafile_name(hash_hex)), "rb") as f:
            metafile = f.read(16 << 20)
        start, end = bencode.info_span(metafile)
        info = bencode.decode(metafile[start:end])
    except (OSError, ValueError):
        return None
    if hashlib.sha1(metafile[start:end]).hexdigest() != hash_hex or not isinstance(info, dict):
        return None
    name, length, pieces = info.get(b"name"), info.get(b"length"), info.get(b"pieces")
    if (not isinstance(name, bytes) or not isinstance(length, int) or not isinstance(pieces, bytes)
            or info.get(b"piece length") != PIECE_LENGTH or length <= 0
            or len(pieces) != 20 * ((length + PIECE_LENGTH - 1) // PIECE_LENGTH)):
        return None
    try:
        name = name.decode("utf-8")
        check_name(name)
    except ValueError:
        return None
    data_path = os.path.join(folder, name)
    try:
        if os.path.getsize(data_path) != length:
            return None
    except OSError:
        return None
    return Film(bytes.fromhex(hash_hex), metafile, data_path, length,
                [pieces[i:i + 20] for i in range(0, len(pieces), 20)])


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m vmtestbed.mkfilm",
                                     description="Lays a file out as a film of the media servers.")
    parser.add_argument("source", help="any non-empty file")
    parser.add_argument("media_dir", help="the media folder (<state>/media)")
    parser.add_argument("--name", help="the data file's name in the film (default: the source's name)")
    args = parser.parse_args(argv)
    try:
        print(make_film(args.source, args.media_dir, args.name))
    except (OSError, ValueError) as e:
        print("mkfilm: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
