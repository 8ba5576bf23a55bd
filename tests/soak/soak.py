#!/usr/bin/env python3
"""Soak test of one kernel: players, hostile clients and task churn for a long
while, with the kernel's resident memory and open descriptors sampled each
second. Fails (exit 1) when either keeps growing. Not a ctest entry: it runs
for minutes; see README.md.

    tests/soak/soak.py [--bin DIR] [--testbed DIR] [--minutes M] [--players N]
                       [--hostile N] [--out DIR] [--keep]

What runs at once, for --minutes (default 10):
  - N players (default 50): each reads the play URL of one film task with a
    random byte range (up to 256 KiB), closes and starts again;
  - N hostile clients (default 20), each cycling through: a request head
    never finished, garbage bytes, a head read to end of stream over
    HTTP/1.0, an unknown live playlist, a bad range, a UI-socket connection
    holding a partial frame, a UI connection closed mid-hello;
  - task churn: every 10 s a second film is added and started, and removed
    (with its files) 5 s later.
Every second: the kernel's VmRSS and the count of /proc/<pid>/fd, into
<out>/samples.csv. Verdict: the samples after the first two minutes are cut
into four quarters; a figure "keeps growing" when the median of each quarter
is above the one before and the last is more than the tolerance above the
first (RSS 16 MiB, descriptors 16). The kernel must still answer at the end.
"""

import argparse
import os
import random
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))
import run_bench as rb  # noqa: E402  (testbed, kernel and film helpers)

WARMUP_S = 120
RSS_TOLERANCE_KIB = 16 * 1024
FD_TOLERANCE = 16


def sample(pid):
    """(VmRSS KiB, open descriptors) of a live process."""
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return rss, len(os.listdir("/proc/%d/fd" % pid))


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = {}

    def add(self, name, n=1):
        with self.lock:
            self.values[name] = self.values.get(name, 0) + n


def player(url, stop, counters):
    u = urllib.parse.urlsplit(url)
    path = u.path + ("?" + u.query if u.query else "")
    rng = random.Random()
    while not stop.is_set():
        first = rng.randrange(0, 4 << 20)
        try:
            conn = rb.http.client.HTTPConnection(u.hostname, u.port, timeout=20)
            conn.request("GET", path, headers={"Range": "bytes=%d-%d" % (first, first + rng.randrange(1, 256 << 10))})
            resp = conn.getresponse()
            body = resp.read()
            conn.close()
            counters.add("player_reads" if resp.status in (200, 206) and body else "player_status_%d" % resp.status)
        except (OSError, rb.http.client.HTTPException):
            counters.add("player_errors")
        stop.wait(0.2)


def hostile(web_port, ui_port, stop, counters):
    rng = random.Random()
    attacks = ["half_head", "garbage", "http10_to_end", "unknown_live", "bad_range", "ui_partial", "ui_cut"]
    while not stop.is_set():
        attack = rng.choice(attacks)
        try:
            if attack.startswith("ui_"):
                s = socket.create_connection(("127.0.0.1", ui_port), timeout=10)
                if attack == "ui_partial":
                    # A frame that announces 1 MiB and sends a little of it.
                    s.sendall(struct.pack("<I", 1 << 20) + os.urandom(rng.randrange(1, 4096)))
                    stop.wait(rng.uniform(1, 20))
                else:
                    s.sendall(os.urandom(rng.randrange(1, 64)))
            else:
                s = socket.create_connection(("127.0.0.1", web_port), timeout=30)
                if attack == "half_head":
                    s.sendall(b"GET /play?x=1 HTTP/1.1\r\nHost: a\r\n")
                    stop.wait(rng.uniform(1, 10))
                elif attack == "garbage":
                    s.sendall(os.urandom(rng.randrange(1, 8192)))
                elif attack == "http10_to_end":
                    s.sendall(b"GET /crossdomain.xml HTTP/1.0\r\n\r\n")
                    while s.recv(65536):
                        pass
                elif attack == "unknown_live":
                    s.sendall(b"GET /livestream/%s.m3u8 HTTP/1.1\r\nHost: a\r\n\r\n" % os.urandom(8).hex().encode())
                    s.recv(65536)
                else:
                    s.sendall(b"GET /play?x=1 HTTP/1.1\r\nRange: bytes=-0\r\n\r\n")
                    s.recv(65536)
            s.close()
            counters.add("hostile_" + attack)
        except OSError:
            counters.add("hostile_refused")
        stop.wait(rng.uniform(0.05, 0.5))


def churn(kernel, second, stop, counters):
    while not stop.wait(5):
        code, out, err = kernel.vmkctl("--json", "add-virtual", second["url"], second["save"])
        kernel.vmkctl("manage", second["hash"], "1")
        counters.add("tasks_added" if code == 0 else "task_add_errors")
        if stop.wait(5):
            break
        code, _, _ = kernel.vmkctl("manage", second["hash"], "5")
        counters.add("tasks_removed" if code == 0 else "task_remove_errors")


def keeps_growing(values, tolerance):
    n = len(values) // 4
    if n < 5:
        return False, []
    quarters = [statistics.median(values[i * n:(i + 1) * n]) for i in range(4)]
    rising = all(b > a for a, b in zip(quarters, quarters[1:]))
    return rising and quarters[-1] - quarters[0] > tolerance, quarters


def lay_out(film_path, media, name):
    env = dict(os.environ, PYTHONPATH=TESTBED_DIR)
    mk = subprocess.run([rb.TESTBED_PYTHON, "-m", "vmtestbed.mkfilm", film_path, media, "--name", name],
                        capture_output=True, text=True, env=env)
    if mk.returncode != 0:
        rb.fail("mkfilm: " + mk.stderr.strip())
    return mk.stdout.strip()


def main():
    global TESTBED_DIR
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=os.path.join(REPO, "build", "bin"))
    p.add_argument("--testbed", default=None, help="folder holding the vmtestbed package")
    p.add_argument("--minutes", type=float, default=10)
    p.add_argument("--players", type=int, default=50)
    p.add_argument("--hostile", type=int, default=20)
    p.add_argument("--out", default=None, help="run folder (default: a new one under /tmp)")
    a = p.parse_args()
    TESTBED_DIR = a.testbed or os.path.join(a.bin, "..", "share", "vmtestbed")
    cache = os.path.join(REPO, "build", "soak")
    run = a.out or tempfile.mkdtemp(prefix="vm-soak-")
    os.makedirs(run, exist_ok=True)
    state = os.path.join(run, "testbed")
    os.makedirs(state, exist_ok=True)
    film = rb.make_film(cache, 8)
    size = os.path.getsize(film)
    media = os.path.join(state, "media")
    hashes = [lay_out(film, media, "soak%d.mp4" % i) for i in range(2)]

    def task(i):
        return dict(hash=hashes[i], save=os.path.join(run, "save%d" % i),
                    url="vmp://%s|auto=4|vt=0|c=|m=soak|ts=%d|sz=%d|td=0|crt=0|torrent=null.vmp|mn=soak%d.mp4"
                        % (hashes[i], size, size, i))

    testbed = rb.Testbed(TESTBED_DIR, state)
    kernel = None
    stop = threading.Event()
    counters = Counters()
    threads = []
    samples = []
    status = 0
    try:
        kernel = rb.Kernel(a.bin, os.path.join(a.bin, "vmkerneld"), os.path.join(run, "home"), testbed.settings,
                           os.path.join(run, "vmkerneld.out"))
        first = task(0)
        os.makedirs(first["save"], exist_ok=True)
        code, _, err = kernel.vmkctl("--json", "add-virtual", first["url"], first["save"])
        if code != 0:
            rb.fail("add-virtual: " + err)
        kernel.vmkctl("manage", first["hash"], "1")
        kernel.vmkctl("manage", first["hash"], "10", "1")
        code, out, err = kernel.vmkctl("play", first["hash"])
        if code != 0:
            rb.fail("play: " + err)
        url = out.strip()
        rb.log("kernel pid %d, play URL %s, run folder %s" % (kernel.proc.pid, url, run))
        second = task(1)
        os.makedirs(second["save"], exist_ok=True)
        for _ in range(a.players):
            threads.append(threading.Thread(target=player, args=(url, stop, counters), daemon=True))
        for _ in range(a.hostile):
            threads.append(threading.Thread(target=hostile, args=(kernel.web_port, kernel.ui_port, stop, counters),
                                            daemon=True))
        threads.append(threading.Thread(target=churn, args=(kernel, second, stop, counters), daemon=True))
        for t in threads:
            t.start()
        start = time.monotonic()
        end = start + a.minutes * 60
        with open(os.path.join(run, "samples.csv"), "w") as csv:
            csv.write("second,rss_kib,fds\n")
            while time.monotonic() < end:
                if kernel.proc.poll() is not None:
                    rb.log("the kernel ended (status %s) after %.0f s" % (kernel.proc.returncode,
                                                                           time.monotonic() - start))
                    status = 1
                    break
                second_at = time.monotonic() - start
                rss, fds = sample(kernel.proc.pid)
                samples.append((second_at, rss, fds))
                csv.write("%.0f,%d,%d\n" % (second_at, rss, fds))
                csv.flush()
                if len(samples) % 60 == 0:
                    rb.log("%4.0f s: RSS %.1f MiB, %d descriptors, %s" % (
                        second_at, rss / 1024, fds, dict(sorted(counters.values.items()))))
                time.sleep(max(0.0, start + len(samples) - time.monotonic()))
        stop.set()
        for t in threads:
            t.join(30)
        if status == 0:
            code, _, _ = kernel.vmkctl("hello")
            if code != 0:
                rb.log("the kernel does not answer a hello at the end")
                status = 1
    finally:
        stop.set()
        if kernel is not None:
            kernel.stop()
        testbed.stop()

    steady = [s for s in samples if s[0] >= min(WARMUP_S, a.minutes * 60 / 5)]
    rss_grows, rss_q = keeps_growing([s[1] for s in steady], RSS_TOLERANCE_KIB)
    fd_grows, fd_q = keeps_growing([s[2] for s in steady], FD_TOLERANCE)
    rb.log("\n%d samples; counts: %s" % (len(samples), dict(sorted(counters.values.items()))))
    if samples:
        rb.log("RSS MiB: first %.1f, peak %.1f, last %.1f; quarter medians after warm-up %s" % (
            samples[0][1] / 1024, max(s[1] for s in samples) / 1024, samples[-1][1] / 1024,
            [round(q / 1024, 1) for q in rss_q]))
        rb.log("descriptors: first %d, peak %d, last %d; quarter medians after warm-up %s" % (
            samples[0][2], max(s[2] for s in samples), samples[-1][2], fd_q))
    if rss_grows:
        rb.log("FAIL: resident memory keeps growing")
        status = 1
    if fd_grows:
        rb.log("FAIL: open descriptors keep growing")
        status = 1
    if counters.values.get("player_reads", 0) == 0:
        rb.log("FAIL: no player read succeeded")
        status = 1
    rb.log("samples: %s" % os.path.join(run, "samples.csv"))
    rb.log("PASS" if status == 0 else "FAILED")
    return status


if __name__ == "__main__":
    sys.exit(main())
