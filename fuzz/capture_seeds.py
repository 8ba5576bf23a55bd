#!/usr/bin/env python3
"""Captures seed inputs for the fuzz targets of outside answers from the
vmtestbed stand-ins: starts a testbed, sends each stand-in the request the
kernel or the application sends, and writes what comes back, byte for byte,
in the input layout of the target (README.md says which byte picks what).

    fuzz/capture_seeds.py [--testbed DIR] [--out DIR] [--only TARGET,...]

--testbed: the folder holding the vmtestbed package (default: testbed/ of
this repository); --out: the fuzz folder to write into (default: this
folder; each seed goes to <target>/corpus/<name>); --only: write the seeds
of these targets alone. Needs python3, ffmpeg
and ffprobe. Seeds no stand-in can give (traversal greetings travel between
kernels only) are written from the greeting layout instead. The seeds of the file
readers (MP4 files, metafiles) are the project's media fixtures
(tests/fixtures/media/make_fixtures.sh: ffmpeg, mktorrent and
transmission-create) and the films vmtestbed.mkfilm makes.
"""

import argparse
import json
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def read_until_quiet(s, read_for):
    """Every byte read from socket s until the server closes or is quiet for
    read_for seconds."""
    s.settimeout(read_for)
    out = b""
    try:
        while True:
            b = s.recv(65536)
            if not b:
                break
            out += b
    except socket.timeout:
        pass
    return out


def http_exchange(port, requests, read_for=1.0):
    """Sends the requests on one connection and answers every byte read
    until the server closes or is quiet for read_for seconds."""
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    for r in requests:
        s.sendall(r)
    out = read_until_quiet(s, read_for)
    s.close()
    return out


def udp_exchange(port, message, wait=2.0, sock=None):
    s = sock or socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(wait)
    s.sendto(message, ("127.0.0.1", port))
    try:
        return s.recv(65536)
    except socket.timeout:
        return None
    finally:
        if sock is None:
            s.close()


class Seeds:
    def __init__(self, out, only=None):
        self.out = out
        self.only = only
        self.count = 0

    def put(self, target, name, data):
        if self.only and target not in self.only:
            return
        if data is None:
            print("  %s/%s: no answer, skipped" % (target, name))
            return
        folder = os.path.join(self.out, target, "corpus")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        self.count += 1
        print("  %s/%s: %d bytes" % (target, name, len(data)))


def make_film(path):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=160x120:rate=10", "-t", "2", "-c:v", "libx264", "-preset", "ultrafast",
                    "-movflags", "+faststart", path], check=True)


def make_live(media, hash_hex):
    folder = os.path.join(media, "livestream", hash_hex)
    os.makedirs(folder)
    segment = os.path.join(folder, "seg_1201.ts")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=160x120:rate=10", "-t", "2", "-c:v", "libx264", "-preset", "ultrafast",
                    "-f", "mpegts", segment], check=True)
    size = os.path.getsize(segment)
    lines = ["#EXTM3U", "#EXT-X-TARGETDURATION:2", "#EXT-X-MEDIA-SEQUENCE:1201"]
    for n in (1201,):
        lines += ["#EXTINF:2,", "#EXT-X-PROGRAM-DATE-TIME:2026-12-01T12:00:00",
                  "#EXT-VELMORIN-CHUNKSIZE:%d" % size, "#EXT-VELMORIN-CHUNKSEQ:%d" % n,
                  "http://{{MEDIA}}/livestream/%s/seg_%d.ts" % (hash_hex, n)]
    with open(os.path.join(folder, "index.m3u8"), "w") as f:
        f.write("\n".join(lines) + "\n")


def mp4_head(data):
    """The boxes of an MP4 file up to and including its moov box: what a
    player (or a peer's head copy) has before any media data."""
    at = 0
    while at + 8 <= len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        if size < 8:
            break
        at += size
        if kind == b"moov":
            return data[:at]
    return None


def tcp_exchange(port, messages, read_for=1.0):
    """Sends the messages one by one on one connection, each after the
    answer to the one before went quiet, and returns every byte read."""
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    out = b""
    for m in messages:
        s.sendall(m)
        out += read_until_quiet(s, read_for)
    s.close()
    return out


def control(port, method, path, body=None):
    data = b"" if body is None else json.dumps(body).encode()
    head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" \
           "Content-Length: %d\r\nConnection: close\r\n\r\n" % (method, path, len(data))
    return http_exchange(port, [head.encode() + data])


def fixture_seeds(seeds, work, film_metafile):
    """The file readers' seeds from the project's media fixtures."""
    fixtures = os.path.join(work, "fixtures")
    subprocess.run(["bash", os.path.join(REPO, "tests", "fixtures", "media", "make_fixtures.sh"), fixtures],
                   check=True, stdout=subprocess.DEVNULL)

    def read(name):
        with open(os.path.join(fixtures, name), "rb") as f:
            return f.read()

    # MP4 files (fuzz_mp4_box_parser): the small ones whole (audio only; in
    # movie fragments), and the head of a moov-first file alone.
    seeds.put("mp4_box_parser", "audio_only.mp4", read("audio_only.mp4"))
    seeds.put("mp4_box_parser", "fragmented.mp4", read("fragmented.mp4"))
    seeds.put("mp4_box_parser", "moov_first_head.mp4", mp4_head(read("av_front.mp4")))
    # Metafiles (fuzz_torrent_parser) and bencoded text (fuzz_bencode_decoder).
    for name in ("single_mktorrent.torrent", "multi_mktorrent.torrent", "single_transmission.torrent",
                 "multi_transmission.torrent"):
        seeds.put("torrent_parser", name, read(name))
        seeds.put("bencode_decoder", name, read(name))
    seeds.put("torrent_parser", "film.vmp", film_metafile)
    seeds.put("bencode_decoder", "film.vmp", film_metafile)


def get(path, host="127.0.0.1", extra=b""):
    return b"GET " + path.encode() + b" HTTP/1.1\r\nHost: " + host.encode() + b"\r\nConnection: Keep-Alive\r\n" \
        + extra + b"\r\n"


def tracker_message(scramble, command, fields, version=1, covered=None):
    m = bytearray(16) + bytearray(fields)
    m[4:8] = len(m).to_bytes(4, "big")
    m[8:10] = command.to_bytes(2, "big")
    m[10:12] = version.to_bytes(2, "big")
    m[12:14] = (1).to_bytes(2, "big")
    return scramble.scramble(bytes(m), covered if covered is not None else min(len(m), 255))


def agent_message(agentheader, command, body):
    covered = 16 + len(body)
    m = bytearray(covered)
    m[3] = covered
    m[4:8] = covered.to_bytes(4, "big")
    m[8:10] = command.to_bytes(2, "big")
    m[10:12] = (1).to_bytes(2, "big")
    m[12:14] = (1).to_bytes(2, "big")
    m[16:] = body
    return agentheader.scramble_message(bytes(m), covered)


def greeting(sender, receiver, kind, session, address=0, port=0):
    """A traversal greeting (head + 72 bytes) in its wire layout."""
    m = bytearray(72)
    m[0:20] = sender
    m[20:40] = receiver
    m[40:44] = struct.pack("<I", address)
    m[44:46] = struct.pack("<H", port)
    m[60:62] = struct.pack("<H", kind)
    m[64:68] = struct.pack("<I", session)
    x = 0
    for i in range(0, 68, 4):
        x ^= struct.unpack_from("<I", m, i)[0]
    m[68:72] = struct.pack("<I", x)
    head = bytes([0x00, 0xff, 0x00, 0xff, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0])
    return head + bytes(m)


def ffprobe_request(url_path, extra_args=()):
    """The request the media players' HTTP reader sends, as a listener hears it."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    heard = {}

    def accept():
        listener.settimeout(10)
        try:
            c, _ = listener.accept()
        except socket.timeout:
            return
        c.settimeout(2)
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                b = c.recv(4096)
                if not b:
                    break
                data += b
        except socket.timeout:
            pass
        heard["request"] = data
        c.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        c.close()

    t = threading.Thread(target=accept)
    t.start()
    try:
        subprocess.run(["ffprobe", "-hide_banner", "-loglevel", "quiet"] + list(extra_args)
                       + ["http://127.0.0.1:%d%s" % (port, url_path)], timeout=20)
    except subprocess.TimeoutExpired:
        pass
    t.join()
    listener.close()
    return heard.get("request")


def ftp_replies(ftp_port, user, work):
    """The control-connection replies of the log FTP stand-in to a curl upload
    (libcurl, as the application's uploader), through a recording proxy; the
    passive-mode data port becomes {DATA}."""
    import re
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    replies = []

    def pump(src, dst, record):
        while True:
            try:
                b = src.recv(65536)
            except OSError:
                b = b""
            if not b:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            if record:
                replies.append(b)
            dst.sendall(b)

    def proxy():
        listener.settimeout(20)
        client, _ = listener.accept()
        server = socket.create_connection(("127.0.0.1", ftp_port))
        t = threading.Thread(target=pump, args=(client, server, False))
        t.start()
        pump(server, client, True)
        t.join()
        client.close()
        server.close()

    t = threading.Thread(target=proxy)
    t.start()
    upload = os.path.join(work, "upload.log")
    with open(upload, "w") as f:
        f.write("log line\n" * 2000)
    subprocess.run(["curl", "-sS", "--max-time", "20", "-T", upload,
                    "ftp://%s:x@127.0.0.1:%d/clog_ios/seed.log" % (user, port)], check=False)
    t.join()
    listener.close()
    text = b"".join(replies).replace(b"\r\n", b"\n")
    return re.sub(rb"\(\|\|\|\d+\|\)", b"(|||{DATA}|)", text)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--testbed", default=os.path.join(REPO, "testbed"))
    p.add_argument("--out", default=HERE)
    p.add_argument("--only", default="", help="comma-separated targets whose seeds are written (default: all)")
    a = p.parse_args()
    sys.path.insert(0, a.testbed)
    from vmtestbed import agentheader, scramble  # noqa: E402

    seeds = Seeds(a.out, set(filter(None, a.only.split(","))))
    work = tempfile.mkdtemp(prefix="vm-seeds-")
    state = os.path.join(work, "state")
    os.makedirs(os.path.join(state, "media"))
    film = os.path.join(work, "clip.mp4")
    make_film(film)
    env = dict(os.environ, PYTHONPATH=a.testbed)
    film_hash = subprocess.run([PYTHON, "-m", "vmtestbed.mkfilm", film, os.path.join(state, "media"), "--name",
                                "clip.mp4"], capture_output=True, text=True, env=env, check=True).stdout.strip()
    with open(os.path.join(state, "media", "play", film_hash, film_hash + ".vmp"), "rb") as f:
        fixture_seeds(seeds, work, f.read())
    live_hash = "ab" * 20
    make_live(os.path.join(state, "media"), live_hash)
    proc = subprocess.Popen([PYTHON, "-m", "vmtestbed", "--state-dir", state], env=env,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "testbed.err"), "w"))
    try:
        ports_file = os.path.join(state, "ports.json")
        deadline = time.monotonic() + 60
        while not os.path.exists(ports_file):
            if proc.poll() is not None or time.monotonic() > deadline:
                sys.exit("vmtestbed did not start: " + open(os.path.join(work, "testbed.err")).read()[-500:])
            time.sleep(0.1)
        time.sleep(0.5)
        ports = json.load(open(ports_file))
        ms = ports["media_server"]
        upper = film_hash.upper()

        # --- media-server HTTP answers (fuzz_media_http_answer) ---
        meta = http_exchange(ms, [get("/play/%s/%s.vmp" % (film_hash, film_hash), "127.0.0.1:%d" % ms)])
        seeds.put("media_http_answer", "metafile", bytes([0 | (7 << 2)]) + meta)
        seeds.put("media_http_answer", "metafile_backup_404",
                  bytes([0 | (31 << 2)]) + http_exchange(ms, [get("/play/%s/missing.vmp" % film_hash)]))
        located = http_exchange(ms, [get("/query/v1/mp4/%s.json" % upper)])
        seeds.put("media_http_answer", "description", bytes([1 | (63 << 2)]) + located)
        ranges = http_exchange(ms, [get("/play/%s/clip.mp4" % film_hash, extra=b"Range: bytes=0-16383\r\n"),
                                    get("/play/%s/clip.mp4" % film_hash, extra=b"Range: bytes=16384-32767\r\n")])
        seeds.put("media_http_answer", "small_video_two_ranges", bytes([2 | (60 << 2)]) + ranges)
        playlist = http_exchange(ms, [get("/livestream/%s.m3u8?codec=ts" % live_hash)])
        segment = http_exchange(ms, [get("/livestream/%s/seg_1201.ts" % live_hash,
                                         extra=b"Range: bytes=0-16383\r\n")])
        seeds.put("media_http_answer", "live_playlist_and_segment", bytes([3 | (40 << 2)]) + playlist + segment)

        # --- locator and bootstrap replies (fuzz_locator_reply) ---
        seeds.put("locator_reply", "film", b"\x00" + located.split(b"\r\n\r\n", 1)[-1])
        live_located = http_exchange(ms, [get("/query/v1/mp4/%s.json" % live_hash.upper())])
        seeds.put("locator_reply", "live", b"\x00" + live_located.split(b"\r\n\r\n", 1)[-1])
        unknown = http_exchange(ms, [get("/query/v1/mp4/%s.json" % ("CD" * 20))])
        seeds.put("locator_reply", "unknown", b"\x00" + unknown.split(b"\r\n\r\n", 1)[-1])
        request = bytearray(40)
        request[16:36] = bytes(range(1, 21))
        bootstrap = udp_exchange(ports["stats_bootstrap"], tracker_message(scramble, 769, request[16:], 3, 40))
        seeds.put("locator_reply", "bootstrap", None if bootstrap is None else b"\x01" + bootstrap)
        if bootstrap is not None:
            covered, plain = scramble.unscramble(bootstrap)
            seeds.put("locator_reply", "bootstrap_plain", b"\x02" + plain)
            seeds.put("locator_reply", "policy", b"\x03" + plain[28:])

        # --- peer-tracker replies (fuzz_ptv_message) ---
        peer_id = bytes([0x42] + [7] * 19)
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        pt = ports["peer_tracker"]
        login_fields = peer_id + bytes([127, 0, 0, 1, 127, 0, 0, 1, 0x10, 0x92, 0x10, 0x92, 0, 0, 9, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0])
        replies = []
        for name, command, fields, covered in (
                ("login", 7, login_fields, 60),
                ("heartbeat", 8, peer_id, 36),
                ("report", 10, peer_id + (2).to_bytes(4, "big") + (b"\x11" * 20 + b"\x01\xf4\x00\x00")
                 + (b"\x22" * 20 + b"\x03\xe8\x00\x00"), 16),
                ("remove", 11, peer_id + (1).to_bytes(4, "big") + b"\x11" * 20, 40),
                ("logout", 9, peer_id, 36),
                ("heartbeat_unknown", 8, bytes([0x43] + [9] * 19), 36)):
            r = udp_exchange(pt, tracker_message(scramble, command, fields, 1, covered), sock=sock)
            seeds.put("ptv_message", name, None if r is None else bytes([(len(r) - 1) << 1 & 0xFE]) + r)
            if r is not None:
                replies.append(r)
        sock.close()
        if replies:
            seeds.put("ptv_message", "stream_in_small_reads", bytes([6]) + b"".join(replies))
            records = b""
            for r in replies:
                covered, plain = scramble.unscramble(r)
                body = plain[16:255 + 16]
                records += plain[8:10] + bytes([len(body)]) + body
            seeds.put("ptv_message", "records", b"\x01" + records)

        # --- agent-server replies (fuzz_agent_reply) and relayed records ---
        def login_body(pid, port):
            return pid + bytes([127, 0, 0, 1]) + port.to_bytes(2, "big") + bytes(2)

        a1 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        a1.bind(("127.0.0.1", 0))
        a2 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        a2.bind(("127.0.0.1", 0))
        id1, id2 = bytes([0x51] * 20), bytes([0x52] * 20)
        redirect = udp_exchange(ports["agent_bootstrap"], agent_message(agentheader, 288, login_body(id1, 18000)),
                                sock=a1)
        accepted = udp_exchange(ports["agent_server"], agent_message(agentheader, 288, login_body(id1, 18000)),
                                sock=a1)
        udp_exchange(ports["agent_server"], agent_message(agentheader, 288, login_body(id2, 18001)), sock=a2)
        heart = udp_exchange(ports["agent_server"], agent_message(agentheader, 305, id1 + bytes(2)), sock=a1)
        record = bytearray(93)
        record[0] = 177
        record[9:29] = id1
        record[70:90] = id2
        relay_body = id1 + bytes(2) + (7).to_bytes(2, "big") + id2 + bytes(2) + bytes(record)
        relay_answer = udp_exchange(ports["agent_server"], agent_message(agentheader, 308, relay_body), sock=a1)
        a2.settimeout(2)
        try:
            relayed = a2.recv(2048)
        except socket.timeout:
            relayed = None
        a1.close()
        a2.close()
        session = b""
        for r in (redirect, accepted, heart, relay_answer, relayed):
            if r is not None:
                session += b"\x00" + bytes([len(r)]) + r
        seeds.put("agent_reply", "session", session)
        for name, r in (("redirect", redirect), ("login", accepted), ("heartbeat", heart),
                        ("relay_answer", relay_answer), ("relayed", relayed)):
            seeds.put("agent_reply", name, None if r is None else b"\x00" + bytes([len(r)]) + r)
            if r is not None:
                covered, plain = agentheader.unscramble(r)
                seeds.put("agent_reply", name + "_plain", b"\x01" + bytes([len(plain)]) + plain)

        # --- traversal (fuzz_nat_traversal): a relayed record as delivered, greetings by layout ---
        own = bytes([0x42, 1, 2, 3] + [0] * 16)
        other = bytes([0x77] * 20)
        script = b"\x02" + other
        if relayed is not None:
            covered, plain = agentheader.unscramble(relayed)
            rec = bytearray(plain[18:18 + 93])
            rec[70:90] = own  # addressed to the target's own id
            script += b"\x01" + bytes(rec)
        script += b"\x03\x0a"
        script += b"\x00" + greeting(other, own, 1, 12345, 0x0100007F, 0x1027)
        script += b"\x00" + greeting(other, own, 2, 12345, 0x0100007F, 0x8813)
        script += b"\x03\x1e\x04" + other + b"\x03\x0a"
        seeds.put("nat_traversal", "connect_relay_greetings", script)

        # --- the update file (fuzz_update_file_answer) ---
        h = ports["http"]
        path = "/vpupdate/INI/config_update_velplayer.txt"
        seeds.put("update_file_answer", "ok", http_exchange(h, [get(path, extra=b"Connection: close\r\n")]))
        seeds.put("update_file_answer", "chunked",
                  http_exchange(h, [get("/__http/chunked" + path + "?chunk=64&trailer=1",
                                        extra=b"Connection: close\r\n")]))
        seeds.put("update_file_answer", "range",
                  http_exchange(h, [get(path, extra=b"Range: bytes=0-99\r\nConnection: close\r\n")]))
        seeds.put("update_file_answer", "not_found",
                  http_exchange(h, [get("/vpupdate/none.txt", extra=b"Connection: close\r\n")]))

        # --- the application's HTTP client (fuzz_app_http_response) ---
        answer = http_exchange(ms, [get("/livestream/%s.m3u8?codec=ts" % live_hash,
                                        extra=b"Connection: close\r\n")])
        seeds.put("app_http_response", "playlist_answer", b"\x01" + answer)
        seeds.put("app_http_response", "playlist_head",
                  b"\x00" + answer.split(b"\r\n\r\n", 1)[0].replace(b"\r\n", b"\n"))
        seeds.put("app_http_response", "playlist_text", b"\x02" + answer.split(b"\r\n\r\n", 1)[-1])
        seeds.put("app_http_response", "redirect_answer",
                  b"\x01" + http_exchange(h, [get("/__http/redirect?code=302&to=/x.m3u8",
                                                  extra=b"Connection: close\r\n")]))
        seeds.put("app_http_response", "chunked_answer",
                  b"\x01" + http_exchange(h, [get("/__http/chunked" + path + "?chunk=100",
                                                  extra=b"Connection: close\r\n")]))

        # --- FTP replies to the log upload (fuzz_ftp_reply) ---
        user = subprocess.run([PYTHON, "-c", "from vmtestbed.services.log_ftp import DEFAULT_USER as u; print(u)"],
                              env=env, capture_output=True, text=True, check=True).stdout.strip()
        replies = ftp_replies(ports["ftp"], user, work)
        seeds.put("ftp_reply", "upload", replies if replies else None)
        if replies:
            seeds.put("ftp_reply", "refused_store", replies.replace(b"125 Data connection already open. Transfer starting.", b"553 Could not create file.", 1))

        # --- requests of the movie player (fuzz_player_http_request) ---
        seeds.put("player_http_request", "playlist", ffprobe_request("/playlist.m3u8"))
        seeds.put("player_http_request", "segment_from", ffprobe_request("/0.ts", ["-seekable", "1", "-offset", "100"]))
        seeds.put("player_http_request", "range_head",
                  b"HEAD /0.ts HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=100-\r\n\r\n")
        # --- tracker and tracker-list replies (fuzz_tracker_reply: byte 0 bit 0 stream) ---
        from vmtestbed.services import tracker  # noqa: E402
        tr = ports["tracker"]

        def announce(peer, seq):
            m = tracker.header(1, 3, 84)
            m[12:14] = seq.to_bytes(2, "big")
            m[16:36] = bytes.fromhex(film_hash)
            m[36:38] = (1000).to_bytes(2, "big")
            m[40:60] = peer
            m[60:64] = bytes([127, 0, 0, 1])
            m[64:68] = bytes([127, 0, 0, 1])
            m[68:70] = m[70:72] = m[72:74] = (4242).to_bytes(2, "big")
            m[82:84] = (1).to_bytes(2, "big")
            return tracker.seal(m)

        def scrape(seq):
            m = tracker.header(2, 2, 40)
            m[12:14] = seq.to_bytes(2, "big")
            m[20:40] = bytes.fromhex(film_hash)
            return tracker.seal(m)

        peer_a, peer_b = bytes([0x61] * 20), bytes([0x62] * 20)
        def datagram(r):
            return None if r is None else b"\x00" + r

        udp_exchange(tr, announce(peer_a, 1))
        seeds.put("tracker_reply", "peer_list", datagram(udp_exchange(tr, announce(peer_b, 2))))
        seeds.put("tracker_reply", "scrape", datagram(udp_exchange(tr, scrape(3))))
        seeds.put("tracker_reply", "peer_list_stream", b"\x01" + tcp_exchange(tr, [announce(peer_b, 4)]))
        for kind, rule in (("compressed", {"kind": "compressed"}),
                           ("redirect", {"kind": "redirect", "to": "tracker2"}),
                           ("multi_redirect", {"kind": "multi_redirect", "to": ["tracker", "tracker2"], "wait": 5}),
                           ("failure", {"kind": "failure", "code": 2})):
            control(ports["control"], "POST", "/answers/tracker", dict(rule, times=1))
            seeds.put("tracker_reply", kind, datagram(udp_exchange(tr, announce(peer_b, 5))))
        m = tracker.header(32, 1, 16)
        m[12:14] = (6).to_bytes(2, "big")
        seeds.put("tracker_reply", "tracker_list", datagram(udp_exchange(ports["tracker_locator"], tracker.seal(m))))

        # --- a media-server session over TCP (fuzz_tcp_transmit: byte 0 the
        # dialect, 2 the media server's; byte 1 the read size, 1 + 37 * n) ---
        from vmtestbed import mediawire  # noqa: E402
        enc = mediawire.Encoder(random.Random(7))
        kernel_id = bytes([0x42] + [3] * 19)
        session = tcp_exchange(ports["media_dialect"], [
            enc.handshake(bytes.fromhex(film_hash), kernel_id), enc.simple(mediawire.INTERESTED),
            enc.meta_request(bytes.fromhex(film_hash)), enc.request(0, 0, 16384),
            enc.request(0, 16384, 16384), enc.simple(mediawire.HEADS_REQUEST)])
        if session:
            seeds.put("tcp_transmit", "media_server_session_whole_reads", b"\x02\xff" + session)
            seeds.put("tcp_transmit", "media_server_session_small_reads", b"\x02\x00" + session[:4096])
            seeds.put("tcp_transmit", "media_server_session_mid_reads", b"\x02\x1b" + session)
    finally:
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("%d seeds written" % seeds.count)


if __name__ == "__main__":
    main()
