#!/usr/bin/env python3
"""Media-server links of on-demand downloads: a 200 MiB film downloaded N times
(default 20), each on a fresh kernel, with the settings under which a healthy
media-server link used to be closed mid-film and replaced only ~33 s later.
Fails (exit 1) when a download does not finish byte-equal, or when the
media servers heard no request from the kernel for longer than --max-gap
seconds (default 1) between the first request and the end of the download:
a link closed and not replaced at once. Not a ctest entry: it runs for
minutes; see README.md.

    tests/soak/media_server_links.py [--bin DIR] [--testbed DIR] [--size-mib M] [--rounds N]
                                     [--set NAME=VALUE ...] [--max-gap S] [--deadline S] [--keep]

Settings: every kernel gets the testbed's settings plus --set lines; by
default "ondemand_far_ahead_rate=1000000000" (the download is not capped
once far ahead, so its rate reaches several MB/s while the media-server
control weighs it) and, every other round, "reactor_busy_pause_ms=1"
beside it, the two settings under which the drop was seen.
"""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))
import run_bench as rb  # noqa: E402  (testbed, kernel and film helpers)

FILM_NAME = "film.mp4"
DEFAULT_SETTINGS = ["ondemand_far_ahead_rate=1000000000"]
ALTERNATE_SETTINGS = ["reactor_busy_pause_ms=1"]


def request_times(received, hash_hex, since_ms):
    """Epoch ms of every data request the media servers heard since since_ms."""
    times = []
    for name, ok in (("media_dialect.log", lambda x: len(x) >= 7 and x[2] == "request"),
                     ("media.log", lambda x: len(x) >= 4 and x[2].startswith("GET /play/%s/" % hash_hex))):
        try:
            with open(os.path.join(received, name), errors="replace") as f:
                for line in f:
                    x = line.rstrip("\n").split("\t")
                    if x[0].isdigit() and int(x[0]) >= since_ms and ok(x):
                        times.append(int(x[0]))
        except OSError:
            pass
    return sorted(times)


def one_round(a, ctx, i, extra):
    home = os.path.join(ctx["run"], "k%02d" % i)
    settings = os.path.join(ctx["run"], "settings-%02d.conf" % i)
    shutil.copy(ctx["settings"], settings)
    with open(settings, "a") as f:
        f.write("".join(line + "\n" for line in extra))
    kernel = rb.Kernel(ctx["bin"], ctx["vmkerneld"], home, settings, home + ".out")
    try:
        t0 = time.monotonic()
        since_ms = int(time.time() * 1000)
        save, _ = rb.add_task(kernel, ctx, t0)
        done = None
        while time.monotonic() - t0 < a.deadline:
            p = kernel.progress(ctx["hash_hex"])
            if p is not None and p[0] >= 1000:
                done = time.monotonic() - t0
                break
            if kernel.proc.poll() is not None:
                break
            time.sleep(0.2)
        end_ms = int(time.time() * 1000)
        times = [t for t in request_times(ctx["received"], ctx["hash_hex"], since_ms) if t <= end_ms]
        gaps = [(b - a_) / 1000.0 for a_, b in zip(times, times[1:])]
        gap = max(gaps) if gaps else None
        data = rb.find_data_file(save, ctx["size"]) if done else None
        same = bool(data) and filecmp.cmp(ctx["film"], data, shallow=False)
        return done, gap, same
    finally:
        rb.stop_kernel(kernel, "round %d" % i)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    rb.add_program_args(p, "soak")
    p.add_argument("--size-mib", type=int, default=200)
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--set", action="append", default=None, metavar="NAME=VALUE")
    p.add_argument("--max-gap", type=float, default=1.0)
    p.add_argument("--deadline", type=float, default=180)
    p.add_argument("--keep", action="store_true")
    a = p.parse_args()
    bin_dir, testbed_dir, vmkerneld = rb.program_paths(a)
    film = rb.make_film(a.cache, a.size_mib)
    size = os.path.getsize(film)
    run = tempfile.mkdtemp(prefix="ms-links-", dir=a.cache)
    state = os.path.join(run, "testbed")
    os.makedirs(state)
    env = dict(os.environ, PYTHONPATH=testbed_dir)
    mk = subprocess.run([rb.TESTBED_PYTHON, "-m", "vmtestbed.mkfilm", film, os.path.join(state, "media"),
                         "--name", FILM_NAME], capture_output=True, text=True, env=env)
    if mk.returncode != 0:
        rb.log("mkfilm: " + mk.stderr.strip())
        sys.exit(2)
    hash_hex = mk.stdout.strip()
    testbed = rb.Testbed(testbed_dir, state)
    task_url = ("vmp://%s|auto=4|vt=0|c=|m=bench|ts=%d|sz=%d|td=0|crt=0|torrent=null.vmp|mn=%s"
                % (hash_hex, size, size, FILM_NAME))
    ctx = dict(bin=bin_dir, vmkerneld=vmkerneld, run=run, settings=testbed.settings, size=size,
               received=os.path.join(state, "received"), hash_hex=hash_hex, task_url=task_url, film=film)
    rb.log("film %.1f MB, %d rounds, a round fails past a %.1f s gap between media-server requests; run folder %s"
           % (size / 1e6, a.rounds, a.max_gap, run))
    failed = 0
    try:
        for i in range(a.rounds):
            extra = a.set if a.set is not None else DEFAULT_SETTINGS + (ALTERNATE_SETTINGS if i % 2 else [])
            done, gap, same = one_round(a, ctx, i, extra)
            ok = done is not None and same and gap is not None and gap <= a.max_gap
            failed += 0 if ok else 1
            rb.log("round %2d %-60s %s  longest request gap %s  %s" % (
                i + 1, ", ".join(extra), "done %.1f s" % done if done else "NOT DONE",
                "%.2f s" % gap if gap is not None else "-", "byte-equal" if same else "DIFFERS" if done else "",
                ) + ("" if ok else "  FAILED"))
    finally:
        testbed.stop()
        if not a.keep and not failed:
            shutil.rmtree(run, ignore_errors=True)
    rb.log("%s: %d of %d rounds failed" % ("PASS" if not failed else "FAILED", failed, a.rounds))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
