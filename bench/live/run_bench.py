#!/usr/bin/env python3
"""Live benchmark: one live origin (the testbed's live_origin), one kernel
watching its channel; prints the live delay and the stalls a player sees.

    bench/live/run_bench.py [--bin DIR] [--testbed DIR] [--minutes M] [--segment-seconds S]
                            [--window N] [--set NAME=VALUE ...] [--keep]

What it does:
  1. starts vmtestbed with a live channel (ffmpeg makes its segment cycle
     first; then one segment every S seconds, a rolling window of N that
     deletes what leaves it) and a fresh vmkerneld on the testbed's
     settings, with any --set lines added to them;
  2. adds the channel as the application does (`vmkctl add-live`);
  3. for M minutes (default 5) follows the origin's /state ten times a
     second and, for every segment it publishes, asks the kernel's web
     server for `/live/<hash>?seq=N` until the answer is the whole segment:
     the live delay of a segment is the time from its publication on the
     origin to that answer;
  4. replays a player over those times: it starts on the first segment
     served, one segment of buffer, plays each for S seconds and stalls
     whenever the next one is not served by the time it is due (the
     playing clock then waits for it; a segment never served within 10 s
     of its due time is skipped, a stall too);
  5. prints the delays (median, 90th percentile, max, in seconds and in
     segment durations), stalls per minute, and where the delay goes: when
     the kernel first asked the origin for each segment (from the media
     server's request log) and how often it read the origin's playlist.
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
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))

import run_bench as ondemand  # noqa: E402  (shared helpers: testbed, kernel, log)

HASH = "1a7e0c4a5e00000000000000000000000000be4c"
SKIP_AFTER_S = 10.0  # a segment not served this long after its due time is skipped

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


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=os.path.join(REPO, "build", "bin"))
    p.add_argument("--testbed")
    p.add_argument("--minutes", type=float, default=5.0)
    p.add_argument("--segment-seconds", type=int, default=2)
    p.add_argument("--window", type=int, default=6)
    p.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                   help="a kernel setting added to the testbed's settings (e.g. live_chunk_info_interval=2000)")
    p.add_argument("--keep", action="store_true", help="keep the run folder")
    args = p.parse_args()
    testbed_dir = args.testbed or os.path.join(os.path.dirname(os.path.abspath(args.bin)), "share", "vmtestbed")
    for tool in ("vmkerneld", "vmkctl"):
        if not os.access(os.path.join(args.bin, tool), os.X_OK):
            fail("%s not found in %s (build first)" % (tool, args.bin))
    seconds = args.segment_seconds
    run = tempfile.mkdtemp(prefix="vmbench-live.")
    testbed = kernel = None
    try:
        config = {"live_origin": {"hash": HASH, "segment_seconds": seconds, "window": args.window}}
        testbed = Testbed(testbed_dir, os.path.join(run, "state"), config)
        settings = os.path.join(run, "kernel.conf")
        shutil.copy(testbed.settings, settings)
        with open(settings, "a") as f:
            for line in args.set:
                f.write(line + "\n")
        kernel = ondemand.Kernel(args.bin, os.path.join(args.bin, "vmkerneld"), os.path.join(run, "home"), settings,
                                 os.path.join(run, "kernel.out"))
        added = time.time()
        code, _, err = kernel.vmkctl("--json", "add-live", "vmp://%s|vt=2|mn=bench" % HASH,
                                     os.path.join(run, "save") + "/", timeout=20)
        if code != 0:
            fail("add-live failed: " + err.strip()[-300:])
        log("channel %s: %d s segments, window %d; settings added: %s" %
            (HASH[:8], seconds, args.window, ", ".join(args.set) or "none"))

        published = {}  # seq -> (epoch s, size, name)
        served = {}     # seq -> epoch s
        end = time.monotonic() + args.minutes * 60
        next_line = time.monotonic() + 30
        while time.monotonic() < end:
            state = testbed.origin_state()
            for s in (state or {}).get("segments", []):
                if s["seq"] not in published and not s["vanished"] and s["published"] >= added:
                    published[s["seq"]] = (s["published"], os.path.getsize(s["source"]), s["name"])
            for seq in sorted(published):
                if seq in served or time.time() - published[seq][0] > 60:
                    continue
                status, body = http_get(kernel.web_port, "/live/%s?seq=%d" % (HASH, seq), 1.0)
                if status in (200, 206) and len(body) == published[seq][1]:
                    served[seq] = time.time()
            if time.monotonic() >= next_line:
                next_line += 30
                log("  %3.0f s: %d segments published, %d served" % (time.time() - added, len(published),
                                                                       len(served)))
            time.sleep(0.1)

        # Segments published in the last 10 s may still be on their way.
        counted = [q for q in sorted(published) if published[q][0] < time.time() - SKIP_AFTER_S]
        delays = [served[q] - published[q][0] for q in counted if q in served]
        log()
        if not delays:
            fail("no segment was served (kernel output: %s)" % open(os.path.join(run, "kernel.out")).read()[-400:])
        first = min(served)
        watched = [q for q in counted if q >= first]
        minutes = (len(watched) * seconds) / 60.0
        stalls, stalled, skipped = replay_player(served, first, watched[-1], seconds)
        log("first segment served %.1f s after the add" % (served[first] - added))
        log("segments: %d published, %d served (%d after the first served were never served)" %
            (len(counted), len(delays), len([q for q in watched if q not in served])))
        log("live delay (origin wrote the segment -> the kernel served it whole):")
        log("  median %.2f s (%.2f segments), p90 %.2f s, max %.2f s, min %.2f s" %
            (statistics.median(delays), statistics.median(delays) / seconds, percentile(delays, 0.9),
             max(delays), min(delays)))
        log("player from the first served segment: %d stalls over %.1f min (%.2f per minute), %.1f s stalled, "
            "%d skipped" % (stalls, minutes, stalls / minutes if minutes else 0.0, stalled, skipped))

        # Where the delay goes: when the origin was first asked for each
        # segment, and how often its playlist was read.
        rows = request_log(testbed.received)
        asked = {}
        playlist_reads = []
        for ms, target in rows:
            if target.startswith("GET /livestream/%s.m3u8" % HASH):
                playlist_reads.append(ms / 1000.0)
            for q in counted:
                if q not in asked and target.startswith("GET ") and target.split()[1].endswith("/" + published[q][2]):
                    asked[q] = ms / 1000.0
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
        target_delay = 2 * seconds
        log("targets: delay <= %d s (2 segments): %s; zero stalls: %s" %
            (target_delay, "met" if percentile(delays, 0.9) <= target_delay else "not met (p90)",
             "met" if stalls == 0 else "not met"))
    finally:
        if kernel is not None:
            kernel.stop()
        if testbed is not None:
            testbed.stop()
        if args.keep:
            log("run folder kept: " + run)
        else:
            shutil.rmtree(run, ignore_errors=True)


if __name__ == "__main__":
    main()
