"""The demo catalogue's media in the media server's folder, and its live channel running.

Configured by {"demo": {"dir": DIR}} (vmtestbed --demo DIR), where DIR was
written by testbed/demo/make_demo.py. At start, every file of DIR/media is
linked (or copied, across file systems) into <state>/media, where the media
server stand-in serves it: films under play/<hash>/, live segments under
livestream/<hash>/. Then one thread keeps each live channel's
livestream/<hash>/index.m3u8 current: the segments of the channel's cycle
(live.json: segment names and length) are published as one sliding window
of the last kWindow whole segments before now, numbered by the wall clock
(segment number = Unix seconds // segment length), each under a name of its
own that carries its start time in the service's zone (UTC+8), as the
service's media servers name them. Without the config the service does
nothing and listens on nothing.

DemoAdsService, started after the ad server and the web API, gives the ad
server stand-in the delivery answers of DIR/ads.json (placement code -> list
of ads, "{{WEBAPI}}" standing for the web API, which serves the materials),
through its answer switch, before vmtestbed reports ready.
"""

import http.client
import json
import logging
import os
import shutil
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


def segment_name(channel, number, seconds):
    start = time.gmtime(number * seconds + SERVICE_ZONE)
    return "ch_%s_%s_%d.ts" % (channel, time.strftime("%Y%m%d%H%M%S", start), number)


def playlist(folder, hash_hex, live, at):
    """Publishes the window for time `at` in `folder`: links the window's segments under their
    names, writes index.m3u8 atomically and removes names that left the window. Returns the text."""
    seconds = int(live["segment_seconds"])
    cycle = live["segments"]
    current = int(at) // seconds  # the segment being "recorded" now; the window ends before it
    numbers = range(current - WINDOW, current)
    lines = ["#EXTM3U", "#EXT-X-VERSION:3", "#EXT-X-TARGETDURATION:%d" % seconds,
             "#EXT-X-MEDIA-SEQUENCE:%d" % numbers[0]]
    wanted = set()
    for number in numbers:
        source = cycle[number % len(cycle)]
        name = segment_name(live["channel"], number, seconds)
        wanted.add(name)
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            try:
                os.link(os.path.join(folder, source), path)
            except FileExistsError:
                pass
            except OSError:
                shutil.copyfile(os.path.join(folder, source), path)
        if number % len(cycle) == 0:
            lines.append("#EXT-X-DISCONTINUITY")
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
        for ap, ads in sorted(json.loads(text).items()):
            connection = http.client.HTTPConnection("127.0.0.1", ctx.ports["adserver"], timeout=10)
            try:
                connection.request("POST", "/__vmtestbed/deliver/%d" % int(ap),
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
