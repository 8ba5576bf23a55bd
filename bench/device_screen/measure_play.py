#!/usr/bin/python3
"""Frames per second the device screen shows while a film plays and while
the live channel plays: the stand-in servers with the demo catalogue, the
application with its device screen, a scripted session that opens the first
film of the home page (small player, then full screen), another that opens
the live channel, and a viewer counting the screen's new frames.

    measure_play.py [--build DIR] [--seconds N] [--only film|live]

DIR is the build folder (default build; it needs bin/vmtestbed,
bin/velmorin and the demo catalogue, target demo). Prints frames/s for each
phase. The screen sends a frame only when the picture changed, so a film at
24 frames/s shows at most 24 (plus the odd change of the controls).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request


def get(url, timeout=30):
    with urllib.request.urlopen(url, timeout=timeout) as r:
        return r.status, r.headers.get("X-Frame-Id"), r.read()


def count_frames(base, seconds):
    """New frames the screen sends to one viewer in `seconds`."""
    _, fid, _ = get(base + "frame?after=0")
    last, frames = int(fid), 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        status, fid, _ = get(base + "frame?after=%d" % last, timeout=seconds + 30)
        if status == 200 and int(fid) != last:
            last = int(fid)
            frames += 1
    return frames / seconds


def first_film_tile(demo):
    with open(os.path.join(demo, "webapi/config/v7/config/homepage.json")) as f:
        home = json.load(f)
    for block in home["blocks"]:
        for item in block.get("contents", [])[1:]:  # the block's first item is its banner
            if item.get("template") == "mplay":
                return block["name"], item["name"]
    raise SystemExit("no film tile on the demo's home page")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--only", choices=("film", "live"), default="")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    demo = os.path.join(build, "demo")
    block, tile = first_film_tile(demo)
    with open(os.path.join(demo, "catalogue.json")) as f:
        live_name = json.load(f)["live"].get("name", "演示直播")
    hold = "sleep %.0f\n" % (args.seconds + 5)
    # A phase is measured once its marking step (a short sleep) has run.
    film = ('wait "%s" 60\ntap "%s"\nwait 播放中 120\nsleep 2\nsleep 0.1\n%s'
            "wait-gone zoomInBtn 10\ntap 100 150\nwait zoomInBtn 3\ntap zoomInBtn\n"
            "wait guidance 5\ntap guidance\nsleep 2\nsleep 0.2\n%squit\n" % (block, tile, hold, hold))
    # The live channel's tile is two screens down the home page.
    channel = ("wait 热播推荐 60\nscroll down\nwait 猫咪的一天 20\nscroll down\nwait \"%s\" 20\ntap \"%s\"\n"
               "wait VmpViewControllerLiveMeida 30\nwait 正在直播 60\nwait-gone promptMask 30\nsleep 4\nsleep 0.3\n%squit\n"
               % (live_name, live_name, hold))
    ok = True
    if args.only in ("", "film"):
        ok = run_session(build, demo, film, {"sleep 0.1": "film, small player", "sleep 0.2": "film, full screen"},
                         args.seconds)
    if args.only in ("", "live"):
        ok = run_session(build, demo, channel, {"sleep 0.3": "live channel"}, args.seconds) and ok
    sys.exit(0 if ok else 1)


def run_session(build, demo, script, phases, seconds):
    """Runs one scripted session and measures the screen at each phase."""
    work = tempfile.mkdtemp(prefix="measure_play_")
    procs = []
    try:
        state = os.path.join(work, "testbed")
        procs.append(subprocess.Popen([os.path.join(build, "bin/vmtestbed"), "--state-dir", state, "--demo", demo],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(300):
            if os.path.exists(os.path.join(state, "ports.json")):
                break
            time.sleep(0.1)
        with open(os.path.join(state, "ports.json")) as f:
            ports = json.load(f)
        # No ads: a pre-roll would take the first seconds of the film.
        req = urllib.request.Request("http://127.0.0.1:%d/__vmtestbed/deliver" % ports["adserver"], method="DELETE")
        urllib.request.urlopen(req, timeout=10).read()
        with open(os.path.join(work, "script"), "w") as f:
            f.write(script)
        app = subprocess.Popen([os.path.join(build, "bin/velmorin"), "--home", os.path.join(work, "home"),
                                "--settings", os.path.join(state, "settings.conf"), "--seen-guide",
                                "--screen-port", "0", "--script", os.path.join(work, "script")],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        procs.append(app)
        base = None
        measured = 0
        for line in app.stdout:
            m = re.search(r"device screen on (http://127\.0\.0\.1:\d+/)", line)
            if m:
                base = m.group(1)
            if line.startswith("script: ") and ": ok" not in line:
                print(line.rstrip(), file=sys.stderr)
            for step, name in phases.items():
                if line.startswith("script: line") and (" %s: ok" % step) in line:
                    rate = count_frames(base, seconds)
                    measured += 1
                    print("%-20s %.1f frames/s over %.0f s" % (name + ":", rate, seconds), flush=True)
                    print("  screen: " + get(base + "stats")[2].decode().strip().replace("\n", " "), flush=True)
        app.wait()
        if measured != len(phases):
            print("the session did not reach every phase (status %d)" % app.returncode, file=sys.stderr)
            return False
        return True
    finally:
        for p in procs:
            if p.poll() is None:
                p.terminate()
                p.wait()
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
