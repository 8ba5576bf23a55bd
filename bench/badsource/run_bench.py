#!/usr/bin/env python3
"""A film fetched beside a media server that sends wrong bytes.

    bench/badsource/run_bench.py [--bin DIR] [--testbed DIR] [--size-mib M] [--runs R] [--deadline S]
                                 [--set NAME=VALUE ...] [--profile NAME=VALUE ...] [--only-beside] [--keep]

Each run downloads one film twice, each time on a fresh kernel at the
kernel's defaults (the testbed's settings; --set adds a setting):
  1. "good only": the locator names one media server, the testbed's own
     dialect server;
  2. "beside a bad one": the locator names a second dialect server first (a
     second vmtestbed whose every piece answer has its bytes inverted, the
     `malformed` fault), then the good one. The bad one is whichever of the
     two listens on the higher port: pieces both had a part in count against
     both alike, and of two sources even on that count the one at the lower
     address is dropped first, so the good one is dropped first and must be
     let back once the bad one fails on its own (the slow case).
Each download is timed from the add to 1000 per mille and the file on disk
compared with the film byte for byte. A line per run gives both times, their
ratio, how many piece requests the bad server answered wrong (its fault
log) and the one-minute load average at the run's start and end; the last
lines the median times and the median and worst ratio. Not a test.
"""

import argparse
import filecmp
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))
import run_bench as rb  # noqa: E402  (film, testbed, kernel helpers)


def load():
    return os.getloadavg()[0]


def lay_out(testbed_dir, film, state):
    env = dict(os.environ, PYTHONPATH=testbed_dir)
    mk = subprocess.run([rb.TESTBED_PYTHON, "-m", "vmtestbed.mkfilm", film, os.path.join(state, "media"),
                         "--name", rb.FILM_NAME], capture_output=True, text=True, env=env)
    if mk.returncode != 0:
        rb.fail("mkfilm: " + mk.stderr.strip())
    return mk.stdout.strip()


def name_servers(state, hash_hex, ports):
    """The locator's answer for the film: the dialect servers on `ports`, in order."""
    answer = os.path.join(state, "media", "locator", hash_hex.upper() + ".json")
    os.makedirs(os.path.dirname(answer), exist_ok=True)
    urls = ",".join('"tcp://127.0.0.1:%d/play/%s"' % (port, hash_hex) for port in ports)
    with open(answer, "w") as f:
        f.write('{"return":"succ","playlist":[{"urls":[%s]}]}' % urls)


def count_lines(path):
    try:
        with open(path, errors="replace") as f:
            return sum(1 for _ in f)
    except OSError:
        return 0


def download(a, bin_dir, vmkerneld, ctx, label):
    """Seconds from the add to 1000 per mille (None past the deadline), and
    whether the file is the film."""
    home = os.path.join(ctx["run"], label)
    kernel = rb.Kernel(bin_dir, vmkerneld, home, ctx["settings"], home + ".out", ctx["profile"])
    try:
        t0 = time.monotonic()
        save, _ = rb.add_task(kernel, ctx, t0)
        done = None
        while time.monotonic() - t0 < a.deadline and kernel.proc.poll() is None:
            got = kernel.progress(ctx["hash_hex"])
            if got is not None and got[0] >= 1000:
                done = time.monotonic() - t0
                break
            time.sleep(0.1)
        data = rb.find_data_file(save, ctx["size"]) if done else None
        same = bool(data) and filecmp.cmp(ctx["film"], data, shallow=False)
        if done is None:
            got = kernel.progress(ctx["hash_hex"])
            rb.log("  %s: not done within %.0f s (%s per mille)" % (label, a.deadline, got[0] if got else "?"))
    finally:
        rb.stop_kernel(kernel, label)
    return done, same


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    rb.add_program_args(p, "bench-badsource")
    p.add_argument("--size-mib", type=int, default=20)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--deadline", type=float, default=180, help="seconds each download is given")
    p.add_argument("--set", action="append", default=[], metavar="NAME=VALUE", help="a kernel setting")
    p.add_argument("--profile", action="append", default=[], metavar="NAME=VALUE",
                   help="a numbered configuration item, by name, in every kernel's profile")
    p.add_argument("--only-beside", action="store_true", help="only the download beside the bad server")
    p.add_argument("--keep", action="store_true", help="keep the run folder")
    a = p.parse_args()
    bin_dir, testbed_dir, vmkerneld = rb.program_paths(a)

    film = rb.make_film(a.cache, a.size_mib)
    size = os.path.getsize(film)
    run = tempfile.mkdtemp(prefix="run-", dir=a.cache)
    good_state, bad_state = os.path.join(run, "good"), os.path.join(run, "bad")
    testbeds = []
    rows = []
    try:
        hash_hex = lay_out(testbed_dir, film, good_state)
        lay_out(testbed_dir, film, bad_state)
        testbeds = [rb.Testbed(testbed_dir, good_state), rb.Testbed(testbed_dir, bad_state)]
        # The bad server is the one on the higher port: pieces shared by both
        # count against both alike, and of two sources even on that count the
        # lower address goes first, so the good one is dropped first on shared
        # evidence and must come back once the bad one fails alone.
        good, bad = sorted(testbeds, key=lambda t: t.ports["media_dialect"])
        fault = json.dumps({"service": "media_dialect", "prefix": "/play/%s/piece/" % hash_hex, "kind": "malformed"})
        request = urllib.request.Request("http://127.0.0.1:%d/faults" % bad.ports["control"], data=fault.encode(),
                                         headers={"Content-Type": "application/json"}, method="POST")
        urllib.request.urlopen(request, timeout=10).read()
        good_state, bad_state = good.state, bad.state
        settings = good.settings
        if a.set:
            settings = os.path.join(run, "settings.conf")
            with open(settings, "w") as f, open(good.settings) as base:
                f.write(base.read() + "".join(line + "\n" for line in a.set))
        task_url = ("vmp://%s|auto=4|vt=0|c=|m=bench|ts=%d|sz=%d|td=0|crt=0|torrent=null.vmp|mn=%s"
                    % (hash_hex, size, size, rb.FILM_NAME))
        ctx = dict(run=run, settings=settings, profile=[tuple(x.split("=", 1)) for x in a.profile], hash_hex=hash_hex, task_url=task_url, film=film, size=size)
        good_port, bad_port = good.ports["media_dialect"], bad.ports["media_dialect"]
        rb.log("film %.1f MB, hash %s; good dialect server :%d, bad :%d; settings added: %s" % (
            size / 1e6, hash_hex, good_port, bad_port, " ".join(a.set) or "none (kernel defaults)"))
        rb.log("%4s %14s %18s %7s %7s %13s %11s" % (
            "run", "good only s", "beside a bad one s", "ratio", "equal", "wrong answers", "load"))
        for n in range(1, a.runs + 1):
            before = load()
            name_servers(good_state, hash_hex, [good_port])
            alone, same_alone = (None, True) if a.only_beside else download(a, bin_dir, vmkerneld, ctx, "good-%d" % n)
            name_servers(good_state, hash_hex, [bad_port, good_port])
            wrong = count_lines(os.path.join(bad_state, "received", "faults.log"))
            beside, same_beside = download(a, bin_dir, vmkerneld, ctx, "beside-%d" % n)
            wrong = count_lines(os.path.join(bad_state, "received", "faults.log")) - wrong
            ratio = beside / alone if alone and beside else None
            rows.append((alone, beside, ratio))
            rb.log("%4d %14s %18s %7s %7s %13d %5.1f-%-5.1f" % (
                n, rb.fmt(alone, ".1f"), rb.fmt(beside, ".1f"), rb.fmt(ratio, ".2f"),
                "yes" if same_alone and same_beside else "no", wrong, before, load()))
        done = [r for r in rows if r[2] is not None]
        if done:
            rb.log("median: good only %.1f s, beside a bad one %.1f s; ratio median %.2f, worst %.2f (%d of %d runs)" % (
                statistics.median(r[0] for r in done), statistics.median(r[1] for r in done),
                statistics.median(r[2] for r in done), max(r[2] for r in done), len(done), len(rows)))
    finally:
        for t in testbeds:
            t.stop()
        if a.keep:
            rb.log("kept %s" % run)
        else:
            shutil.rmtree(run, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
