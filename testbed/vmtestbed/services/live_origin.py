"""A live HLS origin for one channel, behaving as the service's live servers do.

Configured by {"live_origin": {"hash": H, ...}} (H: 40 hex digits); without the
config the service does nothing and listens on nothing. Optional keys:
"segment_seconds" (2), "window" (6 segments listed), "cycle" (45 pre-made
segments), "bitrate" ("1500k"), "byte_ranges" (false: with true every
segment is appended to one file, index.ts, and listed as its byte range with
"#EXT-X-BYTERANGE:<length>@<offset>"; nothing is deleted then).

At start, ffmpeg makes the cycle once (a 320x180 test picture with a running
clock and a tone, one key frame per segment) under <state>/live_origin/<H>/;
with --cache-dir, a cycle made before with the same command is copied from
<cache>/live_cycle/ instead (tests start a testbed each: the cycle is the same
bytes every time).
Then one thread publishes the channel in real time under
<state>/media/livestream/<H>/, where the media server serves it and the
locator names it: every segment_seconds one new segment appears under a name
of its own, "ch_<first 8 of H>_<YYYYMMDDhhmmss in UTC+8>_<N>.ts", and
index.m3u8 (written to a temporary file and renamed) lists the last `window`
segments with the tags the kernel reads (program date, duration, the
service's chunk number and chunk size tags) and "{{MEDIA}}" for the media
server's address. A segment that leaves the window is deleted at once, as a
live server does, so a reader of an older playlist may find it gone (404).
Sequence numbers are contiguous and start at Unix seconds // segment_seconds;
the k-th segment published holds pre-made segment k % cycle, except after a
discontinuity: the pictures and timestamps run on whatever the numbers do.

Fault switches, on the service's own port ("live_origin" in ports.json),
each answered 200 with the state below:
  POST /vanish        {"count": K}: the next K segments are listed but their
                      files are never written (GET answers 404)
  POST /stall         {"seconds": S}: no segment is published for S seconds;
                      the playlist stands still, then the channel goes on
                      with the next number
  POST /discontinuity {}: the next segment comes from half a cycle further
                      on (its timestamps jump) and is preceded by
                      "#EXT-X-DISCONTINUITY"
  POST /jump          {"count": K}: the sequence numbers jump: the next
                      segment is numbered K above the one it follows (the
                      segments listed before it stay listed, and its
                      pictures follow on from the segment before it, as an
                      encoder's do when only the packager renumbers);
                      {"count": K, "renumber": true}: the media sequence
                      jumps by K at once, every segment listed taking its
                      number + K and a name to match, so the playlist stays
                      numbered by position as a standard reader counts (the
                      old name is served too while the segment is listed,
                      for readers of the playlist before)
  GET  /state         {"hash", "segment_seconds", "first", "last",
                       "segments": [{"seq", "name", "source", "published",
                       "vanished"}...]} for the last 256 segments published
                       ("source": path of the pre-made file whose bytes the
                       segment holds; "published": Unix time in seconds)
Every publication is logged to received/live_origin.log: "publish N NAME" or
"vanish N NAME", and "stall S", "discontinuity", "jump K".
"""

import hashlib
import json
import logging
import os
import re
import shutil
import subprocess
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from .base import Service

SERVICE_ZONE = 8 * 3600
_HASH = re.compile(r"[0-9a-fA-F]{40}")
_KEPT_RECORDS = 256
SINGLE_FILE = "index.ts"


def make_cycle(folder, count, seconds, bitrate, cache_dir=None):
    """Makes `count` MPEG-TS segments of `seconds` each in `folder` (src_000.ts...); returns their paths.
    With `cache_dir`, a cycle made by the same ffmpeg command is copied from there, and one made here
    is left there for the next start."""
    os.makedirs(folder, exist_ok=True)
    names = [os.path.join(folder, "src_%03d.ts" % i) for i in range(count)]
    if all(os.path.isfile(n) for n in names):
        return names
    if cache_dir is None:
        return _encode_cycle(folder, names, count, seconds, bitrate)
    recipe = json.dumps(_cycle_command("FOLDER", count, seconds, bitrate)).encode()
    cached = os.path.join(cache_dir, "live_cycle", hashlib.sha1(recipe).hexdigest())
    if not os.path.isfile(os.path.join(cached, "complete")):
        made = _encode_cycle(folder, names, count, seconds, bitrate)
        # Published whole or not at all: a copy renamed into place (a parallel
        # start that made the same cycle may have been first; either is right).
        staging = "%s.%d.tmp" % (cached, os.getpid())
        shutil.rmtree(staging, ignore_errors=True)
        os.makedirs(staging)
        for path in made:
            shutil.copyfile(path, os.path.join(staging, os.path.basename(path)))
        with open(os.path.join(staging, "complete"), "w") as f:
            f.write("%d\n" % len(made))
        try:
            os.rename(staging, cached)
        except OSError:
            shutil.rmtree(staging, ignore_errors=True)
        return made
    made = []
    for path in names:
        source = os.path.join(cached, os.path.basename(path))
        if os.path.isfile(source):
            shutil.copyfile(source, path)
            made.append(path)
    return made or _encode_cycle(folder, names, count, seconds, bitrate)


def _cycle_command(folder, count, seconds, bitrate):
    rate = 25
    return [
        "ffmpeg", "-v", "error", "-y", "-nostdin",
        "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=%d" % rate,
        "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000",
        "-t", str(count * seconds),
        "-vf", "drawtext=text='%{pts\\:hms}':x=8:y=8:fontcolor=white:fontsize=20",
        "-c:v", "libx264", "-preset", "ultrafast", "-b:v", bitrate, "-g", str(rate * seconds),
        "-keyint_min", str(rate * seconds), "-sc_threshold", "0",
        "-c:a", "aac", "-b:a", "64k",
        "-f", "hls", "-hls_time", str(seconds), "-hls_list_size", "0",
        "-hls_segment_filename", os.path.join(folder, "src_%03d.ts"),
        os.path.join(folder, "src.m3u8"),
    ]


def _encode_cycle(folder, names, count, seconds, bitrate):
    command = _cycle_command(folder, count, seconds, bitrate)
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        # drawtext needs a font; the picture's own counter is enough without it.
        without_text = [c for c in command if not c.startswith("drawtext")]
        without_text.remove("-vf")
        result = subprocess.run(without_text, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("live_origin: ffmpeg failed: %s" % result.stderr.strip()[-400:])
    made = [n for n in names if os.path.isfile(n)]
    if not made:
        raise RuntimeError("live_origin: ffmpeg wrote no segment")
    return made


def segment_name(hash_hex, number, start):
    stamp = time.strftime("%Y%m%d%H%M%S", time.gmtime(int(start) + SERVICE_ZONE))
    return "ch_%s_%s_%d.ts" % (hash_hex[:8], stamp, number)


class Channel:
    """The published state of one channel; every method holds the lock."""

    def __init__(self, ctx, hash_hex, folder, sources, seconds, window, byte_ranges=False):
        self.ctx = ctx
        self.byte_ranges = byte_ranges
        self.single_end = 0  # the size of index.ts (byte-range mode)
        if byte_ranges:
            open(os.path.join(folder, SINGLE_FILE), "wb").close()
        self.hash = hash_hex
        self.folder = folder
        self.sources = sources
        self.seconds = seconds
        self.window = window
        self.lock = threading.Lock()
        self.log = ctx.received.get("live_origin")
        self.records = []  # dicts of the published segments, oldest first
        self.next_seq = int(time.time()) // seconds
        self.first_seq = self.next_seq
        self.published = 0  # segments published so far: the place in the cycle
        self.cycle_shift = 0
        self.next_due = time.time()
        self.vanish = 0
        self.discontinuity = False

    def publish_due(self, at):
        """Publishes every segment due by `at`; returns whether the playlist changed."""
        changed = False
        with self.lock:
            while at >= self.next_due:
                self._publish_one(self.next_due)
                self.next_due += self.seconds
                changed = True
            if changed:
                self._write_playlist()
                self._delete_left()
        return changed

    def _publish_one(self, at):
        seq = self.next_seq
        self.next_seq += 1
        index = (self.published + self.cycle_shift) % len(self.sources)
        self.published += 1
        source = self.sources[index]
        start = int(at) - self.seconds
        name = segment_name(self.hash, seq, start)
        record = {"seq": seq, "name": name, "source": source, "published": at, "vanished": False,
                  "start": start, "size": os.path.getsize(source), "discontinuity": self.discontinuity}
        self.discontinuity = False
        if self.byte_ranges:
            # The segment's bytes go to the end of the one file; a vanished
            # segment cannot be left out of it.
            with open(source, "rb") as src, open(os.path.join(self.folder, SINGLE_FILE), "ab") as dst:
                dst.write(src.read())
            record["offset"] = self.single_end
            self.single_end += record["size"]
            self.log.append("live_origin", "publish %d %s@%d" % (seq, SINGLE_FILE, record["offset"]))
        elif self.vanish > 0:
            self.vanish -= 1
            record["vanished"] = True
            self.log.append("live_origin", "vanish %d %s" % (seq, name))
        else:
            path = os.path.join(self.folder, name)
            try:
                os.link(source, path)
            except FileExistsError:
                pass
            except OSError:
                with open(source, "rb") as src, open(path + ".tmp", "wb") as dst:
                    dst.write(src.read())
                os.replace(path + ".tmp", path)
            self.log.append("live_origin", "publish %d %s" % (seq, name))
        self.records.append(record)
        del self.records[:-_KEPT_RECORDS]

    def _write_playlist(self):
        listed = self.records[-self.window:]
        lines = ["#EXTM3U", "#EXT-X-VERSION:3", "#EXT-X-TARGETDURATION:%d" % self.seconds,
                 "#EXT-X-MEDIA-SEQUENCE:%d" % listed[0]["seq"]]
        for r in listed:
            if r["discontinuity"]:
                lines.append("#EXT-X-DISCONTINUITY")
            stamp = time.strftime("%Y-%m-%dT%H:%M:%S+08:00", time.gmtime(r["start"] + SERVICE_ZONE))
            lines += ["#EXT-X-PROGRAM-DATE-TIME:%s" % stamp, "#EXTINF:%d.000," % self.seconds,
                      "#EXT-VELMORIN-CHUNKSEQ:%d" % r["seq"], "#EXT-VELMORIN-CHUNKSIZE:%d" % r["size"]]
            if self.byte_ranges:
                lines += ["#EXT-X-BYTERANGE:%d@%d" % (r["size"], r["offset"]),
                          "http://{{MEDIA}}/livestream/%s/%s" % (self.hash, SINGLE_FILE)]
            else:
                lines.append("http://{{MEDIA}}/livestream/%s/%s" % (self.hash, r["name"]))
        tmp = os.path.join(self.folder, "index.m3u8.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(tmp, os.path.join(self.folder, "index.m3u8"))

    def _delete_left(self):
        if self.byte_ranges:
            return
        listed = {name for r in self.records[-self.window:] for name in [r["name"]] + r.get("old_names", [])}
        for name in os.listdir(self.folder):
            if name.endswith(".ts") and name not in listed:
                try:
                    os.remove(os.path.join(self.folder, name))
                except OSError:
                    pass

    def stall(self, seconds):
        with self.lock:
            self.next_due = max(self.next_due, time.time() + seconds)
            self.log.append("live_origin", "stall %g" % seconds)

    def set_vanish(self, count):
        with self.lock:
            self.vanish = count

    def set_discontinuity(self):
        with self.lock:
            self.discontinuity = True
            self.cycle_shift += len(self.sources) // 2
            self.log.append("live_origin", "discontinuity")

    def jump(self, count, renumber=False):
        with self.lock:
            self.next_seq += count
            if renumber:
                for r in self.records:
                    name = segment_name(self.hash, r["seq"] + count, r["start"])
                    if not self.byte_ranges and not r["vanished"]:
                        try:
                            os.link(os.path.join(self.folder, r["name"]), os.path.join(self.folder, name))
                        except OSError:
                            pass  # left the window: deleted already
                    r.setdefault("old_names", []).append(r["name"])
                    r["seq"] += count
                    r["name"] = name
                if self.records:
                    self._write_playlist()
            self.log.append("live_origin", "jump %d%s" % (count, " renumbered" if renumber else ""))

    def state(self):
        with self.lock:
            segments = [{k: r[k] for k in ("seq", "name", "source", "published", "vanished")}
                        for r in self.records]
            return {"hash": self.hash, "segment_seconds": self.seconds,
                    "first": segments[-self.window]["seq"] if len(segments) >= self.window else
                    (segments[0]["seq"] if segments else None),
                    "last": segments[-1]["seq"] if segments else None, "segments": segments}


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def _answer(self, code, value):
        data = json.dumps(value).encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > 65536:
            return None
        text = self.rfile.read(length) if length else b"{}"
        try:
            value = json.loads(text or b"{}")
        except ValueError:
            return None
        return value if isinstance(value, dict) else None

    def do_GET(self):
        if self.path == "/state":
            self._answer(200, self.server.channel.state())
        else:
            self._answer(404, {"error": "no such route"})

    def do_POST(self):
        body = self._body()
        channel = self.server.channel
        if body is None:
            self._answer(400, {"error": "body must be a JSON object"})
            return
        try:
            if self.path == "/vanish":
                channel.set_vanish(max(0, int(body.get("count", 1))))
            elif self.path == "/stall":
                seconds = float(body.get("seconds", 5))
                if not 0 <= seconds <= 600:
                    raise ValueError("seconds out of range")
                channel.stall(seconds)
            elif self.path == "/discontinuity":
                channel.set_discontinuity()
            elif self.path == "/jump":
                count = int(body.get("count", 100))
                if not 1 <= count <= 100000:
                    raise ValueError("count out of range")
                channel.jump(count, bool(body.get("renumber", False)))
            else:
                self._answer(404, {"error": "no such route"})
                return
        except (TypeError, ValueError) as e:
            self._answer(400, {"error": str(e)})
            return
        self._answer(200, channel.state())


class LiveOriginService(Service):
    name = "live_origin"
    config_key = "live_origin"

    def __init__(self):
        self._server = None
        self._thread = None
        self._server_thread = None
        self._stop = threading.Event()
        self._channel = None

    def start(self, ctx):
        config = ctx.config.get(self.config_key)
        if config is None:
            return {}
        if not isinstance(config, dict) or not isinstance(config.get("hash"), str) \
                or not _HASH.fullmatch(config["hash"]):
            raise ValueError('config "live_origin" must be {"hash": 40 hex digits, ...}')
        hash_hex = config["hash"].lower()
        seconds = int(config.get("segment_seconds", 2))
        window = int(config.get("window", 6))
        count = int(config.get("cycle", 45))
        if not (1 <= seconds <= 30 and 2 <= window <= 100 and 2 <= count <= 1000):
            raise ValueError("live_origin: segment_seconds 1-30, window 2-100, cycle 2-1000")
        sources = make_cycle(os.path.join(ctx.state_dir, "live_origin", hash_hex), count, seconds,
                             str(config.get("bitrate", "1500k")), ctx.cache_dir)
        folder = os.path.join(ctx.state_dir, "media", "livestream", hash_hex)
        os.makedirs(folder, exist_ok=True)
        self._channel = Channel(ctx, hash_hex, folder, sources, seconds, window, bool(config.get("byte_ranges")))
        # A channel that has been on the air for a while: the first playlist
        # already lists a whole window.
        self._channel.next_due -= window * seconds
        self._channel.next_seq -= window
        self._channel.first_seq = self._channel.next_seq
        self._channel.publish_due(time.time())
        self._server = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._server.daemon_threads = True
        self._server.channel = self._channel
        self._server_thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1},
                                               name="vmtestbed-live-origin-control", daemon=True)
        self._server_thread.start()
        self._thread = threading.Thread(target=self._run, name="vmtestbed-live-origin", daemon=True)
        self._thread.start()
        logging.info("live_origin: channel %s, %d segments of %d s, window %d", hash_hex, len(sources), seconds,
                     window)
        return {"live_origin": self._server.server_address[1]}

    def _run(self):
        while not self._stop.wait(0.05):
            try:
                self._channel.publish_due(time.time())
            except OSError:
                logging.exception("live_origin: publishing")

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(timeout=5)
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
