"""The media stand-ins: bencoding, films, the dialect's framing and mask, the
dialect server's exchanges and faults, and the locator's answers.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import gzip
import hashlib
import json
import os
import random
import socket
import struct
import tempfile
import unittest
import urllib.request

from vmtestbed import bencode, mediawire as mw, mkfilm
from vmtestbed.context import Context
from vmtestbed.faults import parse_rule
from vmtestbed.services.control import ControlService
from vmtestbed.services.media_dialect import MediaDialectService
from vmtestbed.services.media_server import MediaServerService, locator_answer

HERE = os.path.dirname(os.path.abspath(__file__))
VECTORS = os.path.join(HERE, "..", "vmtestbed", "fixtures", "media", "mask_vectors.json")
FIXTURES = os.path.join(HERE, "..", "vmtestbed", "fixtures")
TIMEOUT_S = 30  # only a bound on a hung test; every wait below ends on data or EOF


class Bencoding(unittest.TestCase):
    def test_round_trip_sorts_keys(self):
        value = {"b": [1, -2, b"x"], "a": {"n": "\u00e9"}}
        data = bencode.encode(value)
        self.assertEqual(b"d1:ad1:n2:\xc3\xa9e1:bli1ei-2e1:xee", data)
        self.assertEqual({b"a": {b"n": "\u00e9".encode()}, b"b": [1, -2, b"x"]}, bencode.decode(data))

    def test_hostile_input_is_refused(self):
        cases = [b"", b"i12", b"ie", b"i1x2e", b"5:abc", b"99999999999999999999999:x", b"l", b"d1:a",
                 b"di1ei2ee", b"i1ei2e", b"x", b"l" * 100 + b"e" * 100, b"-1:a"]
        for data in cases:
            with self.subTest(data=data[:20]):
                with self.assertRaises(ValueError):
                    bencode.decode(data)

    def test_info_span_is_the_raw_value(self):
        data = b"d8:announce3:abc4:infod4:name1:xe3:zzzi1ee"
        start, end = bencode.info_span(data)
        self.assertEqual(b"d4:name1:xe", data[start:end])


class Films(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.media = os.path.join(self.dir.name, "media")
        self.source = os.path.join(self.dir.name, "clip.mp4")
        self.data = random.Random(7).randbytes(2 * mkfilm.PIECE_LENGTH + 1234)
        with open(self.source, "wb") as f:
            f.write(self.data)

    def tearDown(self):
        self.dir.cleanup()

    def test_film_layout_and_metafile(self):
        h = mkfilm.make_film(self.source, self.media, name="Film one.mp4")
        folder = os.path.join(self.media, "play", h)
        self.assertEqual(sorted(["Film one.mp4", h + ".vmp"]), sorted(os.listdir(folder)))
        with open(os.path.join(folder, "Film one.mp4"), "rb") as f:
            self.assertEqual(self.data, f.read())
        with open(os.path.join(folder, h + ".vmp"), "rb") as f:
            metafile = f.read()
        start, end = bencode.info_span(metafile)
        self.assertEqual(h, hashlib.sha1(metafile[start:end]).hexdigest())
        info = bencode.decode(metafile)[b"info"]
        self.assertEqual((b"Film one.mp4", len(self.data), 262144), (info[b"name"], info[b"length"], info[b"piece length"]))
        expected = b"".join(hashlib.sha1(self.data[i:i + 262144]).digest() for i in range(0, len(self.data), 262144))
        self.assertEqual(expected, info[b"pieces"])
        # The same file under the same name makes the same film.
        self.assertEqual(h, mkfilm.make_film(self.source, self.media, name="Film one.mp4"))
        film = mkfilm.load_film(self.media, h.upper())
        self.assertEqual((3, 1234), (film.piece_count, film.piece_size(2)))

    def test_bad_input_is_refused(self):
        empty = os.path.join(self.dir.name, "empty")
        open(empty, "wb").close()
        with self.assertRaises(ValueError):
            mkfilm.make_film(empty, self.media)
        for name in ["", ".", "..", "a/b", "x.vmp", "a\0b"]:
            with self.subTest(name=name), self.assertRaises(ValueError):
                mkfilm.make_film(self.source, self.media, name=name)
        self.assertFalse(os.path.exists(os.path.join(self.media, "play")) and os.listdir(os.path.join(self.media, "play")))
        self.assertEqual(2, mkfilm.main([empty, self.media]))

    def test_load_refuses_films_that_do_not_hold(self):
        h = mkfilm.make_film(self.source, self.media)
        folder = os.path.join(self.media, "play", h)
        self.assertIsNone(mkfilm.load_film(self.media, "../" + h[3:]))
        with open(os.path.join(folder, "clip.mp4"), "ab") as f:
            f.write(b"x")  # data file longer than declared
        self.assertIsNone(mkfilm.load_film(self.media, h))
        other = mkfilm.make_film(self.source, self.media, name="other.mp4")
        os.replace(os.path.join(self.media, "play", other, other + ".vmp"), os.path.join(folder, h + ".vmp"))
        self.assertIsNone(mkfilm.load_film(self.media, h))  # metafile of another hash


class Framing(unittest.TestCase):
    def test_mask_vectors_shared_with_the_kernel(self):
        self.assertEqual([], mw.check_vectors(VECTORS))

    def test_headers_round_trip_under_every_row(self):
        rng = random.Random(3)
        for row in range(16):
            h = mw.Header(rng.randrange(14, 1 << 20), rng.randrange(1537, 1557), 2, rng.randrange(65536))
            wire = mw.mask_header(h, (rng.randrange(65536) << 4) | row)
            back = mw.unmask_header(wire)
            self.assertEqual((h.total, h.code, h.r, h.seq, 1, row), (back.total, back.code, back.r, back.seq,
                                                                     back.version, (back.v0 >> 12) & 15))

    def test_sequence_numbers_wrap_past_zero(self):
        e = mw.Encoder(random.Random(1))
        e.seq = 65534
        self.assertEqual([65535, 1, 2], [e.next_sequence() for _ in range(3)])


class _Reader:
    """Reads whole dialect messages from a socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def _fill(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError("closed with %d bytes pending" % len(self.buf))
            self.buf += chunk

    def message(self):
        """(code, body) of the next message."""
        self._fill(mw.HEADER_SIZE)
        h = mw.unmask_header(self.buf[:mw.HEADER_SIZE])
        assert h.version == 1 and 14 <= h.total <= 1 << 20, h
        self._fill(h.total)
        body, self.buf = self.buf[14:h.total], self.buf[h.total:]
        return h.code, body

    def rest(self):
        """Every byte until the server closes."""
        while True:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                rest, self.buf = self.buf, b""
                return rest
            self.buf += chunk


class DialectServer(unittest.TestCase):
    """The dialect server in this process, over a film of 2 pieces and a bit."""

    http_port = False

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.ctx = Context(state_dir=self.dir.name, fixtures_dir=FIXTURES, config={})
        self.ctx.faults.services = {"media_dialect"}
        source = os.path.join(self.dir.name, "film.bin")
        self.data = random.Random(11).randbytes(2 * mkfilm.PIECE_LENGTH + 5000)
        with open(source, "wb") as f:
            f.write(self.data)
        self.hash = mkfilm.make_film(source, os.path.join(self.dir.name, "media"))
        self.service = MediaDialectService()
        self.port = self.service.start(self.ctx)["media_dialect"]
        self.enc = mw.Encoder(random.Random(5))
        self.socks = []

    def tearDown(self):
        for s in self.socks:
            s.close()
        self.service.stop()
        self.ctx.received.close()
        self.dir.cleanup()

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT_S)
        self.socks.append(s)
        return s, _Reader(s)

    def open_film(self, hash_hex=None):
        s, r = self.connect()
        s.sendall(self.enc.handshake(bytes.fromhex(hash_hex or self.hash), bytes(range(20))))
        code, body = r.message()
        self.assertEqual((mw.HANDSHAKE, bytes.fromhex(self.hash), mw.SERVER_PEER_ID), (code, body[:20], body[20:]))
        self.assertEqual((mw.BITFIELD, b"\xe0"), r.message())  # 3 pieces, spare bits clear
        self.assertEqual(mw.UNCHOKE, r.message()[0])
        return s, r

    def log(self, name):
        path = os.path.join(self.dir.name, "received", name + ".log")
        with open(path, encoding="utf-8") as f:
            return [line.split("\t")[2:] for line in f.read().splitlines()]

    def wait_log(self, name, contains):
        lines = self.ctx.received.get(name).wait_for(contains, 1, TIMEOUT_S, self.ctx.stop_event)
        self.assertIsNotNone(lines, "no %r in %s.log" % (contains, name))
        return lines

    def fault(self, **rule):
        self.ctx.faults.set(parse_rule(dict(service="media_dialect", **rule)))

    def test_pieces_and_metafile_over_one_connection(self):
        s, r = self.open_film()
        # Every 16 KiB sub-piece of the film, pipelined, plus the metafile and
        # the messages a kernel sends around them.
        wanted = []
        for index in range(3):
            size = min(262144, len(self.data) - index * 262144)
            for offset in range(0, size, 16384):
                wanted.append((index, offset, min(16384, size - offset)))
        out = [self.enc.bitfield(3, have=set()), self.enc.simple(mw.INTERESTED)]
        out += [self.enc.request(*w) for w in wanted]
        out += [self.enc.meta_request(bytes.fromhex(self.hash)), self.enc.meta_request(bytes(20)),
                self.enc.simple(mw.HEADS_REQUEST), self.enc.request(0, 5, 7, code=mw.ABS_REQUEST)]
        s.sendall(b"".join(out))
        self.assertEqual(mw.UNCHOKE, r.message()[0])
        got = bytearray()
        for index, offset, length in wanted:
            code, body = r.message()
            self.assertEqual((mw.PIECE, index, offset, length), (code,) + struct.unpack(">II", body[:8]) + (len(body) - 8,))
            got += body[8:]
        self.assertEqual(self.data, bytes(got))
        with open(os.path.join(self.dir.name, "media", "play", self.hash, self.hash + ".vmp"), "rb") as f:
            self.assertEqual((mw.META, b"\0\0\0\0\0\0" + f.read()), r.message())
        self.assertEqual((mw.META, b"\0\0\0\0\0\1"), r.message())  # no film of that hash
        self.assertEqual((mw.HEADS, b"\xff\xff\xff\xff"), r.message())
        self.assertEqual((mw.ABS_PIECE, struct.pack(">III", 0xFFFFFFFF, 0, 5)), r.message())
        s.shutdown(socket.SHUT_WR)
        self.assertEqual(b"", r.rest())
        log = self.log("media_dialect")
        self.assertEqual(["handshake", self.hash, bytes(range(20)).hex()], log[0])
        self.assertEqual(["bitfield", "1", "0"], log[1])
        self.assertIn(["request", self.hash, "2", "0", "5000"], log)
        self.assertEqual(["closed", "peer"], log[-1])

    def test_a_clip_name_is_logged_as_text(self):
        s, r = self.open_film()
        s.sendall(self.enc.bitfield(3, have=set()) + self.enc.message(mw.TEXT, "clip \u00e9.mp4".encode("utf-8")))
        self.wait_log("media_dialect", "\ttext\t")
        s.sendall(self.enc.simple(mw.INTERESTED))  # the connection stays open and answers
        self.assertEqual(mw.UNCHOKE, r.message()[0])
        self.assertIn(["text", self.hash, "clip \u00e9.mp4"], self.log("media_dialect"))

    def test_heads_list_and_its_gzip_copies(self):
        folder = os.path.join(self.dir.name, "media", "play", self.hash)
        heads_path = os.path.join(folder, self.hash + ".heads")
        ranges = [(0, 40000), (262144, 100)]
        with open(heads_path, "w", encoding="utf-8") as f:
            json.dump(ranges, f)
        copies = [gzip.compress(self.data[o:o + n], mtime=0) for o, n in ranges]
        s, r = self.open_film()
        s.sendall(b"".join([self.enc.simple(mw.HEADS_REQUEST),
                            self.enc.request(0, 0, 16, code=mw.ABS_REQUEST),
                            self.enc.request(1, 3, len(copies[1]) - 3, code=mw.ABS_REQUEST),
                            self.enc.request(1, 0, len(copies[1]) + 1, code=mw.ABS_REQUEST),  # past the copy
                            self.enc.request(2, 0, 16, code=mw.ABS_REQUEST)]))  # no such head
        records = b"".join(struct.pack(">QII", o, n, len(c)) for (o, n), c in zip(ranges, copies))
        self.assertEqual((mw.HEADS, struct.pack(">I", 2) + records), r.message())
        self.assertEqual((mw.ABS_PIECE, struct.pack(">III", 0, 0, 0) + copies[0][:16]), r.message())
        self.assertEqual((mw.ABS_PIECE, struct.pack(">III", 0, 1, 3) + copies[1][3:]), r.message())
        self.assertEqual((mw.ABS_PIECE, struct.pack(">III", 0xFFFFFFFF, 1, 0)), r.message())
        self.assertEqual((mw.ABS_PIECE, struct.pack(">III", 0xFFFFFFFF, 2, 0)), r.message())
        self.assertEqual(self.data[:40000], gzip.decompress(copies[0]))
        # A list with a range outside the film is no list.
        with open(heads_path, "w", encoding="utf-8") as f:
            json.dump([[0, len(self.data) + 1]], f)
        s2, r2 = self.open_film()
        s2.sendall(self.enc.simple(mw.HEADS_REQUEST))
        self.assertEqual((mw.HEADS, b"\xff\xff\xff\xff"), r2.message())

    def test_input_split_byte_by_byte(self):
        s, r = self.connect()
        data = self.enc.handshake(bytes.fromhex(self.hash)) + self.enc.request(2, 4096, 904)
        for i in range(len(data)):
            s.send(data[i:i + 1])
        for expected in (mw.HANDSHAKE, mw.BITFIELD, mw.UNCHOKE):
            self.assertEqual(expected, r.message()[0])
        self.assertEqual((mw.PIECE, struct.pack(">II", 2, 4096) + self.data[2 * 262144 + 4096:][:904]), r.message())

    def test_hostile_bytes_close_the_connection(self):
        enc = self.enc
        hs = enc.handshake(bytes.fromhex(self.hash))
        bad_version = bytearray(enc.simple(mw.INTERESTED))
        bad_version[2] = (bad_version[2] & 0xF0) | 2
        huge = mw.mask_header(mw.Header(1 << 30, mw.BITFIELD, 2, 1), 77)
        cases = [
            ("not a handshake first", enc.simple(mw.INTERESTED), "garbage"),
            ("plain text", b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "garbage"),
            ("unknown film", enc.handshake(bytes(20)), "unknown_film"),
            ("header version 2", hs + bytes(bad_version), "garbage"),
            ("unknown code", hs + enc.message(1600, b"xxxx"), "garbage"),
            ("length past the cap", hs + huge, "garbage"),
            ("total below a header", hs + mw.mask_header(mw.Header(3, mw.CHOKE, 2, 1), 5), "garbage"),
            ("request body too short", hs + enc.message(mw.REQUEST, b"\0\0\0\1"), "garbage"),
            ("piece past the film", hs + enc.request(3, 0, 16384), "bad_request"),
            ("range past the last piece", hs + enc.request(2, 4096, 905), "bad_request"),
            ("empty request", hs + enc.request(0, 0, 0), "bad_request"),
            ("request above a piece", hs + enc.request(0, 0, 262145), "bad_request"),
        ]
        if self.http_port:
            cases = [c for c in cases if not c[1].startswith(b"GET ")]  # answered as HTTP there
        for what, data, reason in cases:
            with self.subTest(what):
                s, r = self.connect()
                s.sendall(data)
                r.rest()  # the server closes
        reasons = [line[1] for line in self.log("media_dialect") if line[0] == "closed"]
        self.assertEqual([c[2] for c in cases], reasons)

    def test_silence_stops_answering_but_keeps_the_connection(self):
        self.fault(prefix="/play/%s/piece/1/" % self.hash, kind="silence")
        s, r = self.open_film()
        s.sendall(self.enc.request(0, 0, 100) + self.enc.request(1, 0, 100) + self.enc.request(2, 0, 100))
        self.assertEqual(mw.PIECE, r.message()[0])
        self.wait_log("faults", "silence")
        s.sendall(self.enc.simple(mw.INTERESTED))  # read and dropped
        s.shutdown(socket.SHUT_WR)
        self.assertEqual(b"", r.rest())
        self.assertEqual(["closed", "silence"], self.log("media_dialect")[-1])

    def test_drop_closes_mid_piece(self):
        self.fault(prefix="/play/%s/piece/1/16384" % self.hash, kind="drop", bytes=1000, times=1)
        s, r = self.open_film()
        s.sendall(self.enc.request(1, 0, 16384) + self.enc.request(1, 16384, 16384))
        self.assertEqual(mw.PIECE, r.message()[0])
        rest = r.rest()
        self.assertEqual(22 + 1000, len(rest))
        h = mw.unmask_header(rest)
        self.assertEqual((mw.PIECE, 22 + 16384), (h.code, h.total))
        self.assertEqual(self.data[262144 + 16384:][:1000], rest[22:])
        # The rule hit once: a new connection gets the whole piece.
        s, r = self.open_film()
        s.sendall(self.enc.request(1, 16384, 16384))
        self.assertEqual(self.data[262144 + 16384:][:16384], r.message()[1][8:])

    def test_wrong_piece_and_wrong_metafile(self):
        self.fault(prefix="/play/%s/piece/0/0" % self.hash, kind="malformed")
        self.fault(prefix="/play/%s/metafile" % self.hash, kind="malformed")
        s, r = self.open_film()
        s.sendall(self.enc.request(0, 0, 64) + self.enc.request(0, 64, 64) + self.enc.meta_request(bytes.fromhex(self.hash)))
        code, body = r.message()
        self.assertEqual((mw.PIECE, bytes(b ^ 0xFF for b in self.data[:64])), (code, body[8:]))
        self.assertEqual(self.data[64:128], r.message()[1][8:])
        code, body = r.message()
        self.assertEqual(mw.META, code)
        with open(os.path.join(self.dir.name, "media", "play", self.hash, self.hash + ".vmp"), "rb") as f:
            self.assertEqual(b"\0" * 6 + bytes(b ^ 0xFF for b in f.read()), body)

    def test_malformed_handshake_and_slow_answers(self):
        self.fault(prefix="/play/%s/handshake" % self.hash, kind="malformed", times=1)
        s, r = self.connect()
        s.sendall(self.enc.handshake(bytes.fromhex(self.hash)))
        rest = r.rest()
        self.assertEqual(14, len(rest))
        self.assertNotEqual(1, mw.unmask_header(rest).version)
        self.fault(prefix="/play/%s/piece/" % self.hash, kind="delay", ms=20)
        s, r = self.open_film()
        s.sendall(self.enc.request(2, 0, 10) + self.enc.request(2, 10, 10))
        self.assertEqual(self.data[2 * 262144:][:20], r.message()[1][8:] + r.message()[1][8:])
        kinds = [line[1] for line in self.log("faults")]
        self.assertEqual(["malformed", "delay", "delay"], kinds)


class Locator(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        os.makedirs(os.path.join(self.root, "play", "ab" * 20))
        os.makedirs(os.path.join(self.root, "livestream", "cd" * 20))

    def tearDown(self):
        self.dir.cleanup()

    def test_answers_by_kind_and_mode(self):
        ports = {"media_server": 1000, "media_dialect": 2000}
        film, live, none = "AB" * 20, "cd" * 20, "ef" * 20
        http = "http://127.0.0.1:1000/play/" + "ab" * 20
        tcp = "tcp://127.0.0.1:2000/play/" + "ab" * 20
        live_url = "http://127.0.0.1:1000/livestream/" + live
        cases = [
            (film, "both", [http, tcp]), (film, "http", [http]), (film, "dialect", [tcp]),
            (live, "both", [live_url]), (live, "dialect", [live_url]),
        ]
        for h, mode, urls in cases:
            with self.subTest(hash=h[:4], mode=mode):
                self.assertEqual({"return": "succ", "playlist": [{"urls": urls}]},
                                 locator_answer(self.root, h, ports, mode))
        self.assertEqual({"return": "error"}, locator_answer(self.root, none, ports))

    def test_mode_switch_through_the_control_port(self):
        ctx = Context(state_dir=self.root, fixtures_dir=FIXTURES, config={})
        media, control = MediaServerService(), ControlService()
        ctx.ports.update(media.start(ctx))
        ctx.ports["media_dialect"] = 2000
        ctx.ports.update(control.start(ctx))
        try:
            def get(port, path, body=None):
                req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=body)
                try:
                    with urllib.request.urlopen(req, timeout=TIMEOUT_S) as resp:
                        return resp.status, json.loads(resp.read())
                except urllib.error.HTTPError as e:
                    return e.code, json.loads(e.read())

            os.makedirs(os.path.join(self.root, "media", "play", "ab" * 20))
            locate = "/query/v1/mp4/%s.json" % ("AB" * 20)
            self.assertEqual(2, len(get(ctx.ports["media_server"], locate)[1]["playlist"][0]["urls"]))
            self.assertEqual((200, {"mode": "dialect"}),
                             get(ctx.ports["control"], "/control/locator", b'{"mode": "dialect"}'))
            urls = get(ctx.ports["media_server"], locate)[1]["playlist"][0]["urls"]
            self.assertEqual(["tcp://127.0.0.1:2000/play/" + "ab" * 20], urls)
            for bad in (b'{"mode": "ftp"}', b'["http"]', b'{"mode": "http", "x": 1}', b"mode=http"):
                self.assertEqual(400, get(ctx.ports["control"], "/control/locator", bad)[0])
            self.assertEqual((200, {"mode": "dialect"}), get(ctx.ports["control"], "/control/locator"))
        finally:
            control.stop()
            media.stop()
            ctx.received.close()


class MetafileOverHttp(unittest.TestCase):
    def test_metafile_and_its_backup_name(self):
        with tempfile.TemporaryDirectory() as root:
            ctx = Context(state_dir=root, fixtures_dir=FIXTURES, config={})
            source = os.path.join(root, "a.bin")
            with open(source, "wb") as f:
                f.write(b"film" * 1000)
            h = mkfilm.make_film(source, os.path.join(root, "media"))
            media = MediaServerService()
            port = media.start(ctx)["media_server"]
            try:
                def fetch(path):
                    try:
                        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=TIMEOUT_S) as r:
                            return r.status, r.read()
                    except urllib.error.HTTPError as e:
                        return e.code, b""

                with open(os.path.join(root, "media", "play", h, h + ".vmp"), "rb") as f:
                    metafile = f.read()
                self.assertEqual((200, metafile), fetch("/play/%s/%s.vmp" % (h, h)))
                self.assertEqual((200, metafile), fetch("/play/%s/%s.gif" % (h, h)))
                self.assertEqual((200, b"film" * 1000), fetch("/play/%s/a.bin" % h))
                self.assertEqual(404, fetch("/play/%s/%s.gif" % (h, "0" * 40))[0])
                self.assertEqual(404, fetch("/play/%s/a.gif" % h)[0])
            finally:
                media.stop()
                ctx.received.close()


class DialectOnTheHttpPort(DialectServer):
    """The HTTP media server's port speaks the dialect too (every media
    server the locator names does), over the same films, log and faults,
    and still answers HTTP on other connections."""

    http_port = True

    def setUp(self):
        super().setUp()
        self.ctx.faults.services = {"media_dialect", "media_server"}
        self.http = MediaServerService()
        self.port = self.http.start(self.ctx)["media_server"]

    def tearDown(self):
        for s in self.socks:
            s.close()
        self.http.stop()
        super().tearDown()

    def test_http_still_answers_beside_the_dialect(self):
        s, r = self.open_film()
        s.sendall(self.enc.request(1, 16384, 16384))
        code, body = r.message()
        self.assertEqual((mw.PIECE, 1, 16384), (code,) + struct.unpack(">II", body[:8]))
        self.assertEqual(self.data[262144 + 16384:262144 + 32768], body[8:])
        with urllib.request.urlopen("http://127.0.0.1:%d/play/%s/%s.vmp" % (self.port, self.hash, self.hash),
                                    timeout=TIMEOUT_S) as answer:
            self.assertEqual(200, answer.status)
        media = open(os.path.join(self.dir.name, "received", "media.log"), encoding="utf-8").read()
        self.assertIn("\tdialect\t-\n", media)
        self.assertIn("\tGET /play/%s/%s.vmp\t" % (self.hash, self.hash), media)


if __name__ == "__main__":
    unittest.main()
