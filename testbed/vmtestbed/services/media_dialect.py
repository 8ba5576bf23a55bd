"""The media server that speaks the kernel's media-server dialect over TCP
(ports.json key "media_dialect"), serving the films of <state>/media (layout:
media_server.py) from their metafiles; wire format: mediawire.py. The HTTP
media server (media_server.py) speaks the same dialect on its own port
through this module (MediaDialectService.attach, serve_connection): same
films, same log, same faults.

A connection goes:
  kernel -> handshake (1537: info hash, peer id)
  server -> handshake (the same hash, the media-server peer id), a bitfield
            with every piece of the film (1544), unchoke (1540)
then, in any order, each answered in the order it came:
  request 1546 (piece, offset, length)  -> piece 1547 (piece, offset, data)
  meta request 1549 (hash)              -> 1550 code 0 + the metafile, or
                                           code 1 and no data for a hash the
                                           folder holds no film of
  interested 1541                       -> unchoke 1540
  heads-info request 1551               -> 1552 the film's heads list (count,
                                           then per head its offset (64 bits),
                                           length and compressed length), or
                                           count 0xFFFFFFFF for a film without
                                           one (no heads)
  request by absolute offset 1553       -> 1554 status 0, the head index, the
  (head index, position, length)           position and that part of the
                                           head's gzip copy; status 0xFFFFFFFF
                                           and no data when there is no such
                                           head data (the kernel's transmit
                                           hands on a negative status whole)
  text 1555 (the clip a task that knows only -> 1556 the clip's place in the
  the film's hash wants, by name, UTF-8)       film: its first byte and its
                                           length (two 64-bit values); nothing
                                           for a name the film has no clip of
                                           (logged "unknown_clip <hash> <text>")
  bitfield, choke, not interested, 1548 and the skipped codes: nothing.
Bytes from the kernel are checked: the first message must be a 54-byte
handshake for a film the folder holds, every header must be version 1 with a
known code and a total of 14..MAX_INBOUND bytes, and a request must lie inside
one piece of the film and ask 1..262,144 bytes; anything else closes the
connection (logged "garbage", "unknown_film" or "bad_request").

A film's heads list is the optional file play/<hash>/<hash>.heads: a JSON
list of [offset, length] pairs, each a range of the data file (the MP4 index
boxes a player needs first). The server serves each range as its gzip copy
(made without a time stamp, so the same range always gives the same bytes).
A list the server cannot use (bad JSON, a range outside the data file) is
logged and treated as no list.

A film's clips are its data file itself, under the film's name (the whole
file: first byte 0), and the entries of the optional file
play/<hash>/<hash>.clips: a JSON object of clip name -> [first byte, length],
each a range of the data file. A list the server cannot use is logged and
treated as no list.

Every received message is one line of received/media_dialect.log:
  <ms> <ip:port> <name> <fields...>
e.g. "handshake <hash> <peer id hex>", "request <hash> <piece> <offset>
<length>", "meta_request <hash>", "bitfield <bytes> <bits set>", "text <hash>
<text>", and
"closed <reason>" when the server ends a connection (reason: garbage,
unknown_film, bad_request, drop, malformed, silence, short_read when the data
file no longer holds the piece, error for a fault of the server itself) or
sees it end (peer, or stop when the testbed stops).

Faults (service "media_dialect", the faults table) apply to each answer by
its path:
  /play/<hash>/handshake                the handshake answer
  /play/<hash>/piece/<piece>/<offset>   a piece
  /play/<hash>/metafile                 a metafile answer (hash = the one asked)
  /play/<hash>/unchoke, /heads, /abs/<w0>/<w1>, /clip   the other answers
(<hash> 40 lower-case hex digits; the longest matching prefix wins, so "/"
hits everything and "/play/<hash>/piece/" every piece of one film):
  silence    the connection goes silent: nothing more is answered, what the
             kernel sends is read and dropped, the connection stays open
  delay      the answer waits `ms` milliseconds (slow server)
  hold       the answer waits until the test releases it
  drop       sends the answer's first `bytes` bytes (of a piece: the 22-byte
             piece header and `bytes` bytes of its data), then closes
  malformed  a piece or metafile with every data byte inverted (same header:
             a wrong piece that fails its hash check); any other answer
             becomes 14 bytes that are no header, then the connection closes
  404, status: not used by this server (answered normally).
"""

import errno
import gzip
import json
import logging
import os
import socket
import socketserver
import struct
import threading

from .. import mediawire as mw
from ..mkfilm import PIECE_LENGTH, load_film
from .base import Service

log = logging.getLogger("vmtestbed.media_dialect")

# Largest message taken from a kernel; its bitfield of a 16 GiB film is 8 KiB.
MAX_INBOUND = 256 * 1024
# Most data one request may ask (one piece).
MAX_REQUEST = PIECE_LENGTH
# 14 bytes that unmask as no valid header (version nibble 0).
MALFORMED_ANSWER = b"\x00\x00\x00\x00garbage\xff\xff\xff"
BIND_ATTEMPTS = 50
# Status of an MP4-head piece answer without data.
NO_HEAD = 0xFFFFFFFF
# The film's heads list, beside its metafile.
HEADS_SUFFIX = ".heads"
# The film's clips list, beside its metafile.
CLIPS_SUFFIX = ".clips"


class _Closed(Exception):
    """Ends a connection; `reason` goes to the log."""

    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


class _Silenced(Exception):
    pass


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        log.exception("media_dialect: error handling a connection from %s", client_address)


class _Connection(socketserver.BaseRequestHandler):
    def setup(self):
        self.owner = self.server.owner
        self.source = "%s:%d" % self.client_address[:2]
        self.encoder = mw.Encoder()
        self.film = None
        self.out = []
        self.films = {}  # metafiles asked for on this connection, by hash

    def handle(self):
        sock = self.request
        sock.settimeout(0.2)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        buffer = bytearray()
        reason = "stop"
        try:
            while not self.owner.stopping.is_set():
                try:
                    chunk = sock.recv(262144)
                except socket.timeout:
                    continue
                if not chunk:
                    reason = "peer"
                    break
                buffer += chunk
                consumed = self._take(buffer)
                del buffer[:consumed]
                self._flush()
                if len(buffer) > MAX_INBOUND:
                    raise _Closed("garbage")
        except _Closed as e:
            reason = e.reason
            self._flush_quietly()
        except _Silenced:
            self._flush_quietly()
            self._hold_silently()
            reason = "silence"
        except OSError:
            reason = "peer"
        except Exception:  # a fault of this server: the connection ends, the server goes on
            log.exception("media_dialect: connection from %s", self.source)
            reason = "error"
        self.owner.received.append(self.source, "closed", reason)
        if self.film is not None and self.film.file is not None:
            self.film.file.close()

    # --- input -------------------------------------------------------------
    def _take(self, buffer):
        """Answers every whole message at the front of `buffer`; returns the bytes used."""
        pos = 0
        while len(buffer) - pos >= mw.HEADER_SIZE:
            h = mw.unmask_header(buffer[pos:pos + mw.HEADER_SIZE])
            if h.version != 1 or not mw.FIRST_CODE <= h.code <= mw.LAST_CODE:
                self._garbage("bad header %r" % h, buffer[pos:pos + 32])
            if h.total < mw.HEADER_SIZE or h.total > MAX_INBOUND:
                self._garbage("bad length %d" % h.total, buffer[pos:pos + 32])
            if self.film is None and (h.code != mw.HANDSHAKE or h.total != mw.HANDSHAKE_SIZE):
                self._garbage("first message %r is not a handshake" % h, buffer[pos:pos + 32])
            if len(buffer) - pos < h.total:
                break
            body = bytes(buffer[pos + mw.HEADER_SIZE:pos + h.total])
            pos += h.total
            self._message(h.code, body)
        return pos

    def _garbage(self, why, data):
        self.owner.received.append(self.source, "garbage", why, bytes(data).hex())
        raise _Closed("garbage")

    def _message(self, code, body):
        name = mw.NAMES.get(code, str(code))
        log_ = self.owner.received
        if code == mw.HANDSHAKE:
            info_hash, peer_id = body[:20], body[20:40]
            log_.append(self.source, name, info_hash.hex(), peer_id.hex())
            if self.film is not None:
                return  # a repeated handshake changes nothing
            film = self.owner.film(info_hash.hex())
            if film is None:
                raise _Closed("unknown_film")
            film.file = open(film.data_path, "rb")
            self.film = film
            self._answer("handshake", [self.encoder.handshake(film.info_hash),
                                       self.encoder.bitfield(film.piece_count),
                                       self.encoder.simple(mw.UNCHOKE)])
        elif code == mw.REQUEST and len(body) >= 12:
            index, offset, length = struct.unpack(">III", body[:12])
            log_.append(self.source, name, self.film.info_hash.hex(), index, offset, length)
            self._piece(index, offset, length)
        elif code == mw.META_REQUEST and len(body) >= 22:
            hash_hex = body[2:22].hex()
            log_.append(self.source, name, hash_hex)
            self._metafile(hash_hex)
        elif code == mw.INTERESTED:
            log_.append(self.source, name)
            self._answer("unchoke", [self.encoder.simple(mw.UNCHOKE)])
        elif code == mw.HEADS_REQUEST:
            log_.append(self.source, name)
            heads = self.film.heads
            if heads is None:
                self._answer("heads", [self.encoder.heads()])
            else:
                records = b"".join(struct.pack(">QII", offset, length, len(copy))
                                   for offset, length, copy in heads)
                self._answer("heads", [self.encoder.heads(len(heads), records)])
        elif code == mw.ABS_REQUEST and len(body) >= 12:
            w0, w1, w2 = struct.unpack(">III", body[:12])
            log_.append(self.source, name, w0, w1, w2)
            self._answer("abs/%d/%d" % (w0, w1), [self._head_part(w0, w1, w2)])
        elif code == mw.BITFIELD:
            log_.append(self.source, name, len(body), sum(bin(b).count("1") for b in body))
        elif code == mw.TEXT:
            # What a kernel task that knows only the film's hash asks for: the
            # name of the clip it wants, UTF-8.
            log_.append(self.source, name, self.film.info_hash.hex(), bytes(body))
            self._clip(bytes(body))
        elif code in (mw.REQUEST, mw.META_REQUEST, mw.ABS_REQUEST):
            self._garbage("%s of %d bytes" % (name, len(body)), body)
        else:
            log_.append(self.source, name, body[:64].hex())

    # --- answers -----------------------------------------------------------
    def _clip(self, text):
        """Answers a clip's name with its place in the film, when it has one."""
        try:
            name = text.rstrip(b"\0").decode("utf-8")
        except UnicodeDecodeError:
            name = None
        place = self.film.clips.get(name) if name is not None else None
        if place is None:
            self.owner.received.append(self.source, "unknown_clip", self.film.info_hash.hex(), text)
            return
        self._answer("clip", [self.encoder.push_subfile(*place)])

    def _head_part(self, index, position, length):
        """Bytes [position, position + length) of head `index`'s gzip copy."""
        heads = self.film.heads or []
        if index < len(heads):
            copy = heads[index][2]
            if 1 <= length <= MAX_REQUEST and position + length <= len(copy):
                return self.encoder.abs_piece(0, index, position, copy[position:position + length])
        return self.encoder.abs_piece(NO_HEAD, index, position)

    def _piece(self, index, offset, length):
        film = self.film
        if (index >= film.piece_count or not 1 <= length <= MAX_REQUEST
                or offset + length > film.piece_size(index)):
            self.owner.received.append(self.source, "bad_request", index, offset, length)
            raise _Closed("bad_request")
        data = os.pread(film.file.fileno(), length, index * PIECE_LENGTH + offset)
        if len(data) != length:
            raise _Closed("short_read")  # the data file changed under the server
        head = self.encoder.piece_head(index, offset, length)
        rule = self._fault("piece/%d/%d" % (index, offset))
        if rule is not None:
            if rule.kind == "drop":
                self._flush()
                self.request.sendall(head + data[:rule.bytes])
                raise _Closed("drop")
            if rule.kind == "malformed":
                data = bytes(b ^ 0xFF for b in data)
        self.out.append(head)
        self.out.append(data)

    def _metafile(self, hash_hex):
        film = self.film if self.film.info_hash.hex() == hash_hex else self.owner.film(hash_hex)
        message = self.encoder.meta(0, film.metafile) if film is not None else self.encoder.meta(1)
        rule = self._fault("metafile", hash_hex)
        if rule is not None and rule.kind == "malformed" and film is not None:
            message = message[:20] + bytes(b ^ 0xFF for b in message[20:])
            rule = None
        self._send(message, rule)

    def _answer(self, what, messages):
        rule = self._fault(what)
        if rule is not None and rule.kind == "malformed":
            self._flush()
            self.request.sendall(MALFORMED_ANSWER)
            raise _Closed("malformed")
        self._send(b"".join(messages), rule)

    def _send(self, message, rule):
        if rule is not None and rule.kind == "drop":
            self._flush()
            self.request.sendall(message[:rule.bytes])
            raise _Closed("drop")
        self.out.append(message)

    def _fault(self, what, hash_hex=None):
        """The fault rule for one answer, acted on when it delays or silences."""
        hash_hex = hash_hex or self.film.info_hash.hex()
        path = "/play/%s/%s" % (hash_hex, what)
        rule = self.owner.ctx.faults.take(self.owner.name, path)
        if rule is None or rule.kind in ("404", "status"):
            return None
        self.owner.faults_log.append(self.source, self.owner.name, rule.kind, path)
        if rule.kind == "silence":
            raise _Silenced()
        if rule.kind == "delay":
            self._flush()
            if self.owner.stopping.wait(rule.ms / 1000.0):
                raise _Closed("stop")
            return None
        if rule.kind == "hold":
            self._flush()
            if not self.owner.ctx.faults.wait_released(rule, self.owner.stopping):
                raise _Closed("stop")
            return None
        return rule

    # --- output ------------------------------------------------------------
    def _flush(self):
        if self.out:
            data = b"".join(self.out)
            self.out = []
            self.request.settimeout(None)
            try:
                self.request.sendall(data)
            finally:
                self.request.settimeout(0.2)

    def _flush_quietly(self):
        try:
            self._flush()
        except OSError:
            pass

    def _hold_silently(self):
        sock = self.request
        while not self.owner.stopping.is_set():
            try:
                if not sock.recv(65536):
                    return
            except socket.timeout:
                continue
            except OSError:
                return


class MediaDialectService(Service):
    name = "media_dialect"
    takes_faults = True

    def __init__(self):
        self._server = None
        self._thread = None
        self.stopping = threading.Event()
        self._films = {}
        self._lock = threading.Lock()

    def attach(self, ctx):
        """Makes this object the films, log and faults of dialect connections
        without listening anywhere (the HTTP media server serves the dialect
        on its own port through it: serve_connection)."""
        self.ctx = ctx
        self.root = os.path.realpath(os.path.join(ctx.state_dir, "media"))
        os.makedirs(self.root, exist_ok=True)
        self.received = ctx.received.get("media_dialect")
        self.faults_log = ctx.received.get("faults")

    def serve_connection(self, sock, client_address):
        """Serves one accepted connection in the dialect, on the caller's thread."""
        _Connection(sock, client_address, _Listener(self))

    def start(self, ctx):
        self.attach(ctx)
        last = None
        for _ in range(BIND_ATTEMPTS):
            try:
                self._server = _Server(("127.0.0.1", 0), _Connection)
                break
            except OSError as e:
                if e.errno != errno.EADDRINUSE:
                    raise
                last = e
        else:
            raise last
        self._server.owner = self
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1},
                                        name="vmtestbed-media_dialect", daemon=True)
        self._thread.start()
        return {"media_dialect": self._server.server_address[1]}

    def film(self, hash_hex):
        """A fresh view of the film of that hash (None when there is none).

        The parsed metafile is cached by the metafile's size and time, so that
        a film replaced in place is read again."""
        path = os.path.join(self.root, "play", hash_hex.lower(), hash_hex.lower() + ".vmp")
        try:
            st = os.stat(path)
        except OSError:
            return None
        stamp = (st.st_size, st.st_mtime_ns)
        with self._lock:
            cached = self._films.get(hash_hex)
        if cached is None or cached[0] != stamp:
            film = load_film(self.root, hash_hex)
            if film is None:
                return None
            with self._lock:
                self._films[hash_hex] = (stamp, film)
            cached = (stamp, film)
        film = cached[1]
        view = _FilmView(film, self._heads(hash_hex.lower(), film), self._clips(hash_hex.lower(), film))
        return view

    def _clips(self, hash_hex, film):
        """The film's clips, name -> (first byte, length): the data file under
        its own name, then the clips list's entries. Cached like the heads."""
        clips = {os.path.basename(film.data_path): (0, film.length)}
        path = os.path.join(self.root, "play", hash_hex, hash_hex + CLIPS_SUFFIX)
        try:
            st = os.stat(path)
        except OSError:
            return clips
        stamp = (st.st_size, st.st_mtime_ns, film.length)
        key = ("clips", hash_hex)
        with self._lock:
            cached = self._films.get(key)
        if cached is None or cached[0] != stamp:
            listed = {}
            try:
                with open(path, encoding="utf-8") as f:
                    entries = json.load(f)
                if not isinstance(entries, dict):
                    raise ValueError("not an object of clip names")
                for name, place in entries.items():
                    offset, length = place
                    if not (isinstance(offset, int) and isinstance(length, int)
                            and offset >= 0 and length > 0 and offset + length <= film.length):
                        raise ValueError("clip %r outside the film" % name)
                    listed[name] = (offset, length)
            except (OSError, ValueError, TypeError) as e:
                log.warning("media_dialect: clips list %s not used: %s", path, e)
                listed = {}
            cached = (stamp, listed)
            with self._lock:
                self._films[key] = cached
        clips.update(cached[1])
        return clips

    def _heads(self, hash_hex, film):
        """The film's heads as (offset, length, gzip copy), None without a list.

        Cached by the list file's size and time like the metafile."""
        path = os.path.join(self.root, "play", hash_hex, hash_hex + HEADS_SUFFIX)
        try:
            st = os.stat(path)
        except OSError:
            return None
        stamp = (st.st_size, st.st_mtime_ns, film.length)
        key = ("heads", hash_hex)
        with self._lock:
            cached = self._films.get(key)
        if cached is not None and cached[0] == stamp:
            return cached[1]
        heads = None
        try:
            with open(path, encoding="utf-8") as f:
                ranges = json.load(f)
            heads = []
            with open(film.data_path, "rb") as data:
                for offset, length in ranges:
                    if not (isinstance(offset, int) and isinstance(length, int)
                            and offset >= 0 and length > 0 and offset + length <= film.length):
                        raise ValueError("range %r outside the film" % ([offset, length],))
                    plain = os.pread(data.fileno(), length, offset)
                    heads.append((offset, length, gzip.compress(plain, mtime=0)))
        except (OSError, ValueError, TypeError) as e:
            log.warning("media_dialect: heads list %s not used: %s", path, e)
            heads = None
        with self._lock:
            self._films[key] = (stamp, heads)
        return heads

    def stop(self):
        self.stopping.set()
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
        if self._thread is not None:
            self._thread.join(timeout=5)


class _Listener:
    """What a connection needs of its server: the owner."""

    def __init__(self, owner):
        self.owner = owner


class _FilmView:
    """A film as one connection uses it: shared tables, an own file handle."""

    def __init__(self, film, heads=None, clips=None):
        self.heads = heads                  # [(offset, length, gzip copy)] or None
        self.clips = clips or {}            # name -> (first byte, length)
        self.info_hash = film.info_hash
        self.metafile = film.metafile
        self.data_path = film.data_path
        self.length = film.length
        self.piece_count = film.piece_count
        self.piece_size = film.piece_size
        self.file = None
