"""The demo catalogue's media in the media server's folder, and its live channel running.

Configured by {"demo": {"dir": DIR}} (vmtestbed --demo DIR), where DIR was
written by testbed/demo/make_demo.py. At start, every file of DIR/media is
linked (or copied, across file systems) into <state>/media, where the media
server stand-in serves it: films under play/<hash>/, live segments under
livestream/<hash>/. Then one thread keeps each live channel's
livestream/<hash>/index.m3u8 current: the channel's segments (live.json:
their length, the encoder's arguments, a pre-made cycle) are published as
one sliding window of the last WINDOW whole segments before now, numbered by
the wall clock (segment number = Unix seconds // segment length), each under
a name of its own that carries its start time in the service's zone
(UTC+8), as the service's media servers name them. Each segment is recorded
(ffmpeg) as it joins the window, its clock showing the time of day it
stands for, so the picture runs on as a live channel's does and never
back; its presentation and decoding times and its program clock are moved
on to its place in the channel (modulo the 33-bit MPEG clock), so the
channel's timestamps run on too (a player that reads the kernel's playlist,
which carries no discontinuity tag, would otherwise stand still). Where
ffmpeg fails, the pre-made cycle's segment stands in, its times moved on by
the laps before it. Without the config the service does nothing and
listens on nothing.

DemoAdsService, started after the ad server and the web API, gives the ad
server stand-in the delivery answers of DIR/ads.json (placement code -> list
of ads, "{{WEBAPI}}" standing for the web API, which serves the materials,
and "{{ADSERVER}}" for the ad server itself, where the ads' reports go),
through its answer switch, before vmtestbed reports ready.
"""

import concurrent.futures
import http.client
import json
import logging
import os
import shutil
import subprocess
import threading
import time

from .base import Service

WINDOW = 5
SERVICE_ZONE = 8 * 3600

# The clock the live window follows; tests replace it.
now = time.time


def install_tree(source, target):
    """Links every file of `source` into `target` (copies when linking is refused); returns the count."""
    count = 0
    for root, _dirs, files in os.walk(source):
        rel = os.path.relpath(root, source)
        folder = os.path.normpath(os.path.join(target, rel))
        os.makedirs(folder, exist_ok=True)
        for name in files:
            src, dst = os.path.join(root, name), os.path.join(folder, name)
            if os.path.lexists(dst):
                os.remove(dst)
            try:
                os.link(src, dst)
            except OSError:
                shutil.copy2(src, dst)
            count += 1
    return count


TS_PACKET = 188
CLOCK_HZ = 90000
CLOCK_WRAP = 1 << 33


def _read_stamp(b):
    return ((b[0] >> 1) & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1


def _write_stamp(b, at, value):
    b[at] = (b[at] & 0xF0) | ((value >> 30) & 7) << 1 | 1
    b[at + 1] = (value >> 22) & 0xFF
    b[at + 2] = ((value >> 15) & 0x7F) << 1 | 1
    b[at + 3] = (value >> 7) & 0xFF
    b[at + 4] = (value & 0x7F) << 1 | 1


def shift_ts(data, ticks):
    """MPEG-TS bytes with every PCR, PTS and DTS moved on by `ticks` of the 90 kHz clock (mod 2**33)."""
    out = bytearray(data)
    if ticks % CLOCK_WRAP == 0:
        return bytes(out)
    for at in range(0, len(out) - TS_PACKET + 1, TS_PACKET):
        if out[at] != 0x47:
            continue
        control = (out[at + 3] >> 4) & 3
        payload = at + 4
        if control & 2:
            length = out[at + 4]
            if length > 0 and out[at + 5] & 0x10 and length >= 7:  # a program clock reference
                p = at + 6
                base = out[p] << 25 | out[p + 1] << 17 | out[p + 2] << 9 | out[p + 3] << 1 | out[p + 4] >> 7
                base = (base + ticks) % CLOCK_WRAP
                out[p:p + 4] = bytes(((base >> 25) & 0xFF, (base >> 17) & 0xFF, (base >> 9) & 0xFF,
                                      (base >> 1) & 0xFF))
                out[p + 4] = (out[p + 4] & 0x7F) | (base & 1) << 7
            payload = at + 5 + length
        unit_start = out[at + 1] & 0x40
        if not (control & 1) or not unit_start or payload + 19 > at + TS_PACKET:
            continue
        if out[payload:payload + 3] != b"\x00\x00\x01" or not 0xC0 <= out[payload + 3] <= 0xEF:
            continue  # no PES header with times (tables, padding, private streams)
        flags = out[payload + 7] >> 6
        if flags & 2:
            _write_stamp(out, payload + 9, (_read_stamp(out[payload + 9:payload + 14]) + ticks) % CLOCK_WRAP)
        if flags == 3:
            _write_stamp(out, payload + 14, (_read_stamp(out[payload + 14:payload + 19]) + ticks) % CLOCK_WRAP)
    return bytes(out)


def segment_name(channel, number, seconds):
    start = time.gmtime(number * seconds + SERVICE_ZONE)
    return "ch_%s_%s_%d.ts" % (channel, time.strftime("%Y%m%d%H%M%S", start), number)


def encode_segment(folder, live, number):
    """Segment `number` as the channel's encoder records it (live["encoder"]: ffmpeg's arguments,
    "{start}" the Unix seconds of its first frame in the service's zone, which its clock shows,
    "{out}" the file): its picture runs on from the segment before, as a live channel's does.
    The MPEG-TS bytes, their times moved on to the segment's place in the channel; None when
    ffmpeg fails."""
    seconds = int(live["segment_seconds"])
    out = os.path.join(folder, "encoding_%d.ts" % number)
    start = str(number * seconds + SERVICE_ZONE)
    args = [a.replace("{start}", start).replace("{out}", out) for a in live["encoder"]]
    try:
        # The encoder stands in for the service's own machine, so on this one it runs below the
        # application: at each segment's boundary every running demo service encodes at once,
        # and on a busy machine that held the player of a watching application off its
        # processor for over a second (a live picture stood still).
        subprocess.run(["nice", "-n", "10", "ffmpeg"] + args, check=True, capture_output=True, timeout=120)
        with open(out, "rb") as f:
            return shift_ts(f.read(), number * seconds * CLOCK_HZ)
    except (OSError, subprocess.SubprocessError):
        logging.exception("demo: live segment %d not encoded; the pre-made cycle stands in", number)
        return None
    finally:
        if os.path.exists(out):
            os.remove(out)


def cycle_segment(folder, live, number):
    """Segment `number` cut from the pre-made cycle, its times moved on by the laps before it."""
    cycle = live["segments"]
    lap = number // len(cycle)
    with open(os.path.join(folder, cycle[number % len(cycle)]), "rb") as f:
        return shift_ts(f.read(), lap * len(cycle) * int(live["segment_seconds"]) * CLOCK_HZ)


def playlist(folder, hash_hex, live, at):
    """Publishes the window for time `at` in `folder`: makes the window's segments under their
    names (the encoder's, several at once, or the cycle's), writes index.m3u8 atomically and
    removes names that left the window. Returns the text."""
    seconds = int(live["segment_seconds"])
    current = int(at) // seconds  # the segment being "recorded" now; the window ends before it
    numbers = range(current - WINDOW, current)
    lines = ["#EXTM3U", "#EXT-X-VERSION:3", "#EXT-X-TARGETDURATION:%d" % seconds,
             "#EXT-X-MEDIA-SEQUENCE:%d" % numbers[0]]
    wanted = set()
    missing = [n for n in numbers if not os.path.exists(os.path.join(folder, segment_name(live["channel"], n,
                                                                                            seconds)))]
    encoded = {}
    if missing and live.get("encoder"):
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(missing)) as pool:
            encoded = dict(zip(missing, pool.map(lambda n: encode_segment(folder, live, n), missing)))
    for number in numbers:
        name = segment_name(live["channel"], number, seconds)
        wanted.add(name)
        path = os.path.join(folder, name)
        if number in missing:
            data = encoded.get(number) or cycle_segment(folder, live, number)
            with open(path + ".tmp", "wb") as f:
                f.write(data)
            os.replace(path + ".tmp", path)
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S+08:00", time.gmtime(number * seconds + SERVICE_ZONE))
        lines += ["#EXT-X-PROGRAM-DATE-TIME:%s" % stamp, "#EXTINF:%d.000," % seconds,
                  "#EXT-VELMORIN-CHUNKSEQ:%d" % number,
                  "#EXT-VELMORIN-CHUNKSIZE:%d" % os.path.getsize(path),
                  "http://{{MEDIA}}/livestream/%s/%s" % (hash_hex, name)]
    text = "\n".join(lines) + "\n"
    tmp = os.path.join(folder, "index.m3u8.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, os.path.join(folder, "index.m3u8"))
    # Segments that left the window stay one more window, for readers of the previous playlist.
    keep = wanted | {segment_name(live["channel"], n, seconds) for n in range(numbers[0] - WINDOW, numbers[0])}
    for name in os.listdir(folder):
        if name.startswith("ch_") and name.endswith(".ts") and name not in keep:
            try:
                os.remove(os.path.join(folder, name))
            except OSError:
                pass
    return text


class DemoService(Service):
    name = "demo"
    config_key = "demo"

    def __init__(self):
        self._thread = None
        self._stop = threading.Event()
        self._channels = []
        self._published = None  # the window number last published

    def start(self, ctx):
        config = ctx.config.get(self.config_key)
        if config is None:
            return {}
        if not isinstance(config, dict) or not isinstance(config.get("dir"), str):
            raise ValueError('config "demo" must be {"dir": FOLDER}')
        source = os.path.join(config["dir"], "media")
        if not os.path.isdir(source):
            raise ValueError("%s holds no demo media (run testbed/demo/make_demo.py)" % config["dir"])
        target = os.path.join(ctx.state_dir, "media")
        count = install_tree(source, target)
        live_root = os.path.join(target, "livestream")
        for hash_hex in sorted(os.listdir(live_root)) if os.path.isdir(live_root) else []:
            description = os.path.join(live_root, hash_hex, "live.json")
            if os.path.isfile(description):
                with open(description, encoding="utf-8") as f:
                    live = json.load(f)
                self._channels.append((os.path.join(live_root, hash_hex), hash_hex, live))
        logging.info("demo: %d media files installed, %d live channels", count, len(self._channels))
        self._publish()
        if self._channels:
            self._thread = threading.Thread(target=self._run, name="vmtestbed-demo-live", daemon=True)
            self._thread.start()
        return {}

    def _publish(self):
        at = now()
        window = [int(at) // int(live["segment_seconds"]) for _f, _h, live in self._channels]
        if window == self._published:
            return
        self._published = window
        for folder, hash_hex, live in self._channels:
            try:
                playlist(folder, hash_hex, live, at)
            except (OSError, KeyError, ValueError):
                logging.exception("demo: live playlist of %s", hash_hex)

    def _run(self):
        while not self._stop.wait(0.5):
            self._publish()

    def settings(self, ports):
        return []

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join()


class DemoAdsService(Service):
    name = "demo_ads"

    def start(self, ctx):
        config = ctx.config.get("demo")
        path = os.path.join(config["dir"], "ads.json") if isinstance(config, dict) and "dir" in config else None
        if path is None or not os.path.isfile(path):
            return {}
        with open(path, encoding="utf-8") as f:
            text = f.read().replace("{{WEBAPI}}", "127.0.0.1:%d" % ctx.ports["webapi"])
        text = text.replace("{{ADSERVER}}", "127.0.0.1:%d" % ctx.ports["adserver"])
        answers = json.loads(text)
        every = answers.pop("every", {})
        for ap, ads in sorted(answers.items()):
            connection = http.client.HTTPConnection("127.0.0.1", ctx.ports["adserver"], timeout=10)
            query = "?every=%d" % every[ap] if ap in every else ""
            try:
                connection.request("POST", "/__vmtestbed/deliver/%d%s" % (int(ap), query),
                                   json.dumps(ads, ensure_ascii=False).encode("utf-8"))
                status = connection.getresponse().status
            finally:
                connection.close()
            if status != 200:
                raise RuntimeError("the ad server refused the demo's answer of placement %s (%d)" % (ap, status))
        return {}

    def settings(self, ports):
        return []

    def stop(self):
        pass
