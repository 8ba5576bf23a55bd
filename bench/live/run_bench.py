#!/usr/bin/env python3
"""Live benchmark: one live origin (the testbed's live_origin), one kernel
watching its channel, or one watcher and W - 1 more joining it; prints the
live delay, the stalls a player sees and the share of bytes from peers.

    bench/live/run_bench.py [--bin DIR] [--testbed DIR] [--minutes M] [--segment-seconds S]
                            [--window N] [--watchers W] [--lag L] [--paced-links]
                            [--set NAME=VALUE ...] [--keep]

What it does:
  1. starts vmtestbed with a live channel (ffmpeg makes its segment cycle
     first; then one segment every S seconds, a rolling window of N that
     deletes what leaves it) and a fresh vmkerneld on the testbed's
     settings, with any --set lines added to them;
  2. adds the channel as the application does (`vmkctl add-live`); with
     --watchers W above 1, W - 1 more kernels (own homes, own listening-port
     offsets, found through the testbed's trackers) add it 10 s later;
     their reliable-UDP links are unpaced (the settings the swarm tests
     lift) unless --paced-links;
  3. for M minutes (default 5) follows the origin's /state ten times a
     second and, for every segment it publishes, each kernel's player asks
     its web server for `/live/<hash>?seq=N` until the answer is the whole
     segment (with --lag L a player asks for a segment only once L newer
     ones are published, as a player that keeps L segments of buffer): the
     live delay of a segment is the time from its publication on the
     origin to that answer;
  4. replays a player over those times: it starts on the first segment
     served, one segment of buffer, plays each for S seconds and stalls
     whenever the next one is not served by the time it is due (the
     playing clock then waits for it; a segment never served within 10 s
     of its due time is skipped, a stall too);
  5. prints, per kernel, the delays (median, 90th percentile, max, in
     seconds and in segment durations) and stalls per minute; for one
     kernel, where the delay goes (when the kernel first asked the origin
     for each segment and how often it read the origin's playlist); for
     several, each kernel's data units from media servers and from peers
     (the sum of the flux reports each kernel's live task sends to the
     statistics stand-in every 60 s and when it is stopped) and the joiners'
     share of bytes from peers.
Figures are wall-clock on this machine, which other work may share.
Not a test (no ctest entry).

Needs: python3, ffmpeg, the programs vmkerneld and vmkctl (--bin, default
<repo>/build/bin) and the vmtestbed package (--testbed, default
<bin>/../share/vmtestbed).
"""

import argparse
import http.client
import json
import os
import shutil
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))

import run_bench as ondemand  # noqa: E402  (shared helpers: testbed, kernel, log)

HASH = "1a7e0c4a5e00000000000000000000000000be4c"
SKIP_AFTER_S = 10.0  # a segment not served this long after its due time is skipped
GIVE_UP_S = 30.0  # a player passes over a segment not served this long after its publication
JOIN_AFTER_S = 10.0  # the other watchers add the channel this long after the first
# What the kernel-to-kernel tests lift: the defaults pace a new reliable-UDP
# link at 2500 B/s and the kernel's uploads at 40000 B/s growing 30 % per 5 s.
FAST_LINK = ["udpt_upload_floor=50000000", "udpt_connection_start_rate=50000000", "udpt_announce_per_tick=16",
             "udpt_receive_buffers=16", "peer_serves_per_step=16", "peer_udpt_request_window=16",
             "peer_requests_per_step=16"]
# Kernels on one host see each other without NAT; the peer trackers hear
# them at once and time a silent one out in 3 s.
SWARM_CONFIG = {"nat_detector": {"mode": "open"}, "login_server": {"extra": 7},
                "peer_tracker": {"timeout": 3, "interval": 1}}

log = ondemand.log
fail = ondemand.fail


def http_get(port, path, timeout):
    """(status, body) of a GET on 127.0.0.1:port, (None, b"") on failure."""
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        conn.request("GET", path)
        resp = conn.getresponse()
        body = resp.read()
        conn.close()
        return resp.status, body
    except (OSError, http.client.HTTPException):
        return None, b""


class Testbed(ondemand.Testbed):
    def __init__(self, package_dir, state, config):
        # ffmpeg makes the live segment cycle before the ports are written.
        super().__init__(package_dir, state, ["--config", json.dumps(config)], start_seconds=180)

    def origin_state(self):
        status, body = http_get(self.ports["live_origin"], "/state", 5)
        try:
            return json.loads(body) if status == 200 else None
        except ValueError:
            return None


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def replay_player(served, first_seq, last_seq, seconds):
    """Stalls of a player over the served times {seq: epoch s}: (stalls, stalled seconds, skipped)."""
    if first_seq not in served:
        return 0, 0.0, 0
    clock = served[first_seq] + seconds  # one segment of buffer, then chunk first_seq plays
    stalls, stalled, skipped = 0, 0.0, 0
    for seq in range(first_seq + 1, last_seq + 1):
        due = clock + seconds
        at = served.get(seq)
        if at is None or at > due + SKIP_AFTER_S:
            stalls += 1
            skipped += 1
            stalled += SKIP_AFTER_S
            clock = due + SKIP_AFTER_S - seconds
            continue
        if at > due:
            stalls += 1
            stalled += at - due
            clock = at
        else:
            clock = due
    return stalls, stalled, skipped


def request_log(received):
    """(epoch ms, request target) of every request the media server heard."""
    rows = []
    try:
        with open(os.path.join(received, "media.log"), errors="replace") as f:
            for line in f:
                x = line.rstrip("\n").split("\t")
                if len(x) >= 3 and x[0].isdigit():
                    rows.append((int(x[0]), x[2]))
    except OSError:
        pass
    return rows


class Watcher:
    """One kernel watching the channel and its player's record of served segments."""

    def __init__(self, index, args, run, testbed):
        self.index = index
        home = os.path.join(run, "k%d" % index)
        os.makedirs(os.path.join(home, "Documents"), exist_ok=True)
        settings = os.path.join(run, "kernel%d.conf" % index)
        shutil.copy(testbed.settings, settings)
        with open(settings, "a") as f:
            lines = list(args.set)
            if args.watchers > 1 and not args.paced_links:
                lines = FAST_LINK + lines
            for line in lines:
                f.write(line + "\n")
        self.kernel = ondemand.Kernel(args.bin, os.path.join(args.bin, "vmkerneld"), home, settings,
                                      os.path.join(run, "k%d.out" % index))
        if args.watchers > 1:
            self.kernel.vmkctl("set-globe", "1", "0")  # the application's "no upload cap"
        self.added = time.time()
        code, _, err = self.kernel.vmkctl("--json", "add-live", "vmp://%s|vt=2|mn=bench" % HASH,
                                          os.path.join(run, "save%d" % index) + "/", timeout=20)
        if code != 0:
            fail("add-live failed: " + err.strip()[-300:])
        self.served = {}  # seq -> epoch s
        self.flux = None  # (media-server units, peer units) summed over its flux reports
        self.links = {}  # (ip, port) -> (KiB of its closed links, KiB of the current one), per-peer counters

    def poll_links(self):
        """Records each link's received KiB (query-peers; a closed link keeps its last figure)."""
        try:
            code, out, _ = self.kernel.vmkctl("--json", "query-peers", HASH)
        except (OSError, subprocess.SubprocessError):
            return  # asked again at the next poll
        if code != 0:
            return
        try:
            rows = json.loads(out).get("records", [])
        except ValueError:
            return
        for row in rows:
            key = (row["ipAddress"], row["port"])
            base, last = self.links.get(key, (0, 0))
            now = int(row["downloadedBytes"])
            if now < last:  # a new link to the same address: the old one's figure stays counted
                base += last
            self.links[key] = (base, now)

    def kib_by_source(self, media_port):
        """(KiB from the media server, KiB from peers)."""
        ms = sum(b + v for (ip, port), (b, v) in self.links.items() if port == media_port)
        return ms, sum(b + v for b, v in self.links.values()) - ms

    def play(self, published, lag, until):
        """The player: asks for the channel's segments in order, as a player does (the next one only once the
        one before it is served whole, or passed over GIVE_UP_S after its publication), the L newest held back.
        The kernel takes the segment a player reads as its read position, so a player that asked for later
        segments while one was still missing would move that position ahead and leave the missing one behind."""
        next_poll = 0.0
        current = None
        while time.monotonic() < until:
            if time.monotonic() >= next_poll:
                next_poll = time.monotonic() + 3.0
                self.poll_links()
            pub = dict(published)
            if current is None:
                mine = [q for q in pub if pub[q][0] >= self.added]
                current = min(mine) if mine else None
            while current is not None and (current in self.served or (
                    time.time() - pub[current][0] > GIVE_UP_S if current in pub else max(pub) > current)):
                current += 1  # served, too old, or never published whole (the origin's vanish switch)
            if current is None or current not in pub or current + lag > max(pub):
                time.sleep(0.1)
                continue
            status, body = http_get(self.kernel.web_port, "/live/%s?seq=%d" % (HASH, current), 1.0)
            if status in (200, 206) and len(body) == pub[current][1]:
                self.served[current] = time.time()
            else:
                time.sleep(0.1)


def flux_reports(received):
    """(report id, media-server units, peer units) of every live flux report the statistics sink
    heard over HTTP, in order. A live task reports every 60 s the units counted since its previous
    report, and once more when it is stopped; its HTTP line carries the task's report id (pn), so a
    kernel's units are the sum of the lines with its id (the UDP record carries peer counts there)."""
    rows = []
    try:
        with open(os.path.join(received, "stats.log"), errors="replace") as f:
            for line in f:
                if "\thttp\tGET /PC/taskflux_source?" not in line:
                    continue
                fields = dict(re.findall(r"(\w+)=(\d+)", line))
                rows.append((fields.get("pn", ""), int(fields.get("msf", 0)), int(fields.get("nrf", 0))))
    except OSError:
        pass
    return rows


def units_of(rows, report_id):
    """(media-server units, peer units) summed over the records of one live task."""
    return (sum(r[1] for r in rows if r[0] == report_id), sum(r[2] for r in rows if r[0] == report_id))


def report_watcher(w, published, seconds):
    counted = [q for q in sorted(published) if published[q][0] < time.time() - SKIP_AFTER_S and
               published[q][0] >= w.added]
    delays = [w.served[q] - published[q][0] for q in counted if q in w.served]
    name = "kernel %d" % w.index
    if not delays:
        log("%s: no segment was served" % name)
        return None
    first = min(w.served)
    watched = [q for q in counted if q >= first]
    minutes = (len(watched) * seconds) / 60.0
    stalls, stalled, skipped = replay_player(w.served, first, watched[-1], seconds)
    log("%s: first segment served %.1f s after its add; %d published, %d served" %
        (name, w.served[first] - w.added, len(counted), len(delays)))
    log("  live delay: median %.2f s (%.2f segments), p90 %.2f s, max %.2f s, min %.2f s" %
        (statistics.median(delays), statistics.median(delays) / seconds, percentile(delays, 0.9),
         max(delays), min(delays)))
    log("  player: %d stalls over %.1f min (%.2f per minute), %.1f s stalled, %d skipped" %
        (stalls, minutes, stalls / minutes if minutes else 0.0, stalled, skipped))
    return counted, delays, stalls, minutes


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=os.path.join(REPO, "build", "bin"))
    p.add_argument("--testbed")
    p.add_argument("--minutes", type=float, default=5.0)
    p.add_argument("--segment-seconds", type=int, default=2)
    p.add_argument("--window", type=int, default=6)
    p.add_argument("--watchers", type=int, default=1, help="kernels watching the channel (default 1)")
    p.add_argument("--lag", type=int, default=0, help="segments a player keeps between itself and the newest")
    p.add_argument("--paced-links", action="store_true", help="keep the kernels' default link pacing")
    p.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                   help="a kernel setting added to the testbed's settings (e.g. live_chunk_info_interval=2000)")
    p.add_argument("--keep", action="store_true", help="keep the run folder (with segments.json: when each segment "
                   "was published and when each kernel's player got it)")
    args = p.parse_args()
    args.bin = os.path.abspath(args.bin)
    testbed_dir = args.testbed or os.path.join(os.path.dirname(args.bin), "share", "vmtestbed")
    for tool in ("vmkerneld", "vmkctl"):
        if not os.access(os.path.join(args.bin, tool), os.X_OK):
            fail("%s not found in %s (build first)" % (tool, args.bin))
    seconds = args.segment_seconds
    run = tempfile.mkdtemp(prefix="vmbench-live.")
    testbed = None
    watchers = []
    try:
        config = {"live_origin": {"hash": HASH, "segment_seconds": seconds, "window": args.window}}
        if args.watchers > 1:
            config.update(SWARM_CONFIG)
        testbed = Testbed(testbed_dir, os.path.join(run, "state"), config)
        watchers.append(Watcher(0, args, run, testbed))
        log("channel %s: %d s segments, window %d; %d watcher(s), player lag %d; settings added: %s" %
            (HASH[:8], seconds, args.window, args.watchers, args.lag, ", ".join(args.set) or "none"))

        published = {}  # seq -> (epoch s, size, name)
        start = time.monotonic()
        end = start + args.minutes * 60
        players = []

        def start_player(w):
            t = threading.Thread(target=w.play, args=(published, args.lag, end), daemon=True)
            t.start()
            players.append(t)

        start_player(watchers[0])
        next_line = start + 30
        while time.monotonic() < end:
            state = testbed.origin_state()
            for s in (state or {}).get("segments", []):
                if s["seq"] not in published and not s["vanished"] and s["published"] >= watchers[0].added:
                    published[s["seq"]] = (s["published"], os.path.getsize(s["source"]), s["name"])
            if len(watchers) < args.watchers and time.monotonic() >= start + JOIN_AFTER_S:
                for i in range(1, args.watchers):
                    watchers.append(Watcher(i, args, run, testbed))
                    start_player(watchers[-1])
            if time.monotonic() >= next_line:
                next_line += 30
                log("  %3.0f s: %d segments published, served: %s" %
                    (time.monotonic() - start, len(published), " ".join(str(len(w.served)) for w in watchers)))
            time.sleep(0.1)
        for t in players:
            t.join()

        log()
        if args.keep:  # each segment's publication and the time each kernel's player got it whole
            with open(os.path.join(run, "segments.json"), "w") as f:
                json.dump({"segment_seconds": seconds, "published": {q: published[q][0] for q in published},
                           "served": [{"added": w.added, "served": w.served} for w in watchers]}, f)
        results = [report_watcher(w, published, seconds) for w in watchers]
        if results[0] is None:
            fail("no segment was served (kernel output: %s)" % open(os.path.join(run, "k0.out")).read()[-400:])
        counted, delays, stalls, _ = results[0]

        if args.watchers == 1:
            # Where the delay goes: when the origin was first asked for each
            # segment, and how often its playlist was read.
            rows = request_log(testbed.received)
            asked = {}
            playlist_reads = []
            for ms, target in rows:
                if target.startswith("GET /livestream/%s.m3u8" % HASH):
                    playlist_reads.append(ms / 1000.0)
                for q in counted:
                    if q not in asked and target.startswith("GET ") and \
                            target.split()[1].endswith("/" + published[q][2]):
                        asked[q] = ms / 1000.0
            served = watchers[0].served
            learn = [asked[q] - published[q][0] for q in counted if q in asked]
            fetch = [served[q] - asked[q] for q in counted if q in asked and q in served]
            gaps = [b - a for a, b in zip(playlist_reads, playlist_reads[1:])]
            if learn:
                log("  of which: published -> first asked for: median %.2f s, max %.2f s; asked -> served: median "
                    "%.2f s, max %.2f s" % (statistics.median(learn), max(learn), statistics.median(fetch) if fetch
                                            else 0.0, max(fetch) if fetch else 0.0))
            if gaps:
                log("  origin playlist read %d times, median gap %.2f s (the segment is learnt of at the next read)" %
                    (len(playlist_reads), statistics.median(gaps)))
        else:
            # A live task sends its last flux report when it is stopped (a
            # kernel that exits stops no task): stop each kernel's task, one
            # by one, and take the source of the record that follows.
            for w in watchers:
                before = len(flux_reports(testbed.received))
                w.kernel.vmkctl("manage", HASH, "2")
                give_up = time.monotonic() + 20
                while len(flux_reports(testbed.received)) <= before and time.monotonic() < give_up:
                    time.sleep(0.1)
                reports = flux_reports(testbed.received)
                if len(reports) > before:
                    w.flux = units_of(reports, reports[-1][0])
            log("data units (16 KiB sub-pieces) by source, summed over each kernel's flux reports:")
            joined_ms = joined_peer = 0
            for w in watchers:
                if w.flux is None:
                    log("  kernel %d: no flux report" % w.index)
                    continue
                ms, peer = w.flux
                log("  kernel %d: media servers %d, peers %d (%.0f %% from peers)" %
                    (w.index, ms, peer, 100.0 * peer / (ms + peer) if ms + peer else 0.0))
                if w.index > 0:
                    joined_ms += ms
                    joined_peer += peer
            total = joined_ms + joined_peer
            all_ms = sum(w.flux[0] for w in watchers if w.flux)
            all_peer = sum(w.flux[1] for w in watchers if w.flux)
            log("  joiners together: %.0f %% of their units from peers; all %d kernels: %.0f %%" %
                (100.0 * joined_peer / total if total else 0.0, len(watchers),
                 100.0 * all_peer / (all_ms + all_peer) if all_ms + all_peer else 0.0))
            log("bytes by source, from each kernel's per-link counters (query-peers every 3 s; a sub-piece that "
                "arrives twice counts twice), against the stream's bytes the kernel served:")
            media_port = testbed.ports["media_server"]
            joined = [0, 0]
            for w in watchers:
                ms, peer = w.kib_by_source(media_port)
                stream = sum(published[q][1] for q in w.served if q in published) / 1048576.0
                log("  kernel %d: media server %.1f MiB, peers %.1f MiB (%.0f %% from peers); stream served %.1f MiB" %
                    (w.index, ms / 1024.0, peer / 1024.0, 100.0 * peer / (ms + peer) if ms + peer else 0.0, stream))
                if w.index > 0:
                    joined[0] += ms
                    joined[1] += peer
            log("joiners' share of bytes from peers: %.0f %% (target: 50 %%)" %
                (100.0 * joined[1] / sum(joined) if sum(joined) else 0.0))
        target_delay = 2 * seconds
        log("targets (kernel 0): delay <= %d s (2 segments): %s; zero stalls: %s" %
            (target_delay, "met" if percentile(delays, 0.9) <= target_delay else "not met (p90)",
             "met" if stalls == 0 else "not met"))
    finally:
        for w in watchers:
            w.kernel.stop()
        if testbed is not None:
            testbed.stop()
        if args.keep:
            log("run folder kept: " + run)
        else:
            shutil.rmtree(run, ignore_errors=True)


if __name__ == "__main__":
    main()
