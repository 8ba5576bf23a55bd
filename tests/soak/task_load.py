#!/usr/bin/env python3
"""Task load: one kernel downloading many films at once while players read
them at random places and a task comes and goes. Fails (exit 1) when a task
does not finish, a player gets bytes other than the film's, or the kernel
stops answering. Not a ctest entry: it runs for minutes; see README.md.

    tests/soak/task_load.py [--bin DIR] [--testbed DIR] [--cache DIR] [--minutes M]
                            [--tasks N] [--players N] [--churn-s S] [--size-mib M]
                            [--stall-s S] [--set NAME=VALUE ...] [--until-done] [--keep]

What runs at once:
  - N tasks (default 20) of films of --size-mib MiB (default 40: about 169 pieces),
    each its own film on the testbed's media servers, added and started as
    the application does;
  - N players (default 16): each picks a task, marks it as played (manage
    code 10, as the application does when its player opens a film), reads
    random byte ranges of up to 256 KiB from its play URL with a 15 s
    time-out for 5 to 40 s, compares each with the film's bytes, unmarks it
    and picks another;
  - churn: every --churn-s seconds (default 20) one more film is added and
    started, and removed with its files half that time later.
Every 5 s each task's progress goes to <out>/progress.csv; a task whose
pieces did not move for --stall-s seconds (default 60) while downloading is
logged as stalled, with the time since the media servers last heard a data
request for it. Verdict: every task finished (1000 per mille) by the end of
--minutes (--until-done: the run ends as soon as they all have), no player
read came back wrong, and the kernel answers a hello at the end.
"""

import argparse
import http.client
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))
import run_bench as rb  # noqa: E402  (testbed, kernel and film helpers)

READ_TIMEOUT_S = 15
DOWNLOADING = 1281  # a task's status while it downloads
PIECE = 262144
DUMP_ITEMS = ("enable_peer_dump", "enable_kernel_dump", "enable_task_dump", "enable_httppeer_dump")


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = {}

    def add(self, name, n=1):
        with self.lock:
            self.values[name] = self.values.get(name, 0) + n

    def snapshot(self):
        with self.lock:
            return dict(sorted(self.values.items()))


def sample_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def vmkctl(kernel, counters, *args):
    """A vmkctl call from a load thread: a failure is counted, not raised."""
    try:
        return kernel.vmkctl(*args)
    except (OSError, subprocess.SubprocessError):
        counters.add("vmkctl_failures")
        return 1, "", ""


def player(kernel, tasks, film, size, stop, counters, rng):
    """Plays random tasks: marks one as played (as the application does when
    its player opens a film), reads random ranges of its play URL for 5 to
    40 s, each checked against the film's bytes, then leaves it for another."""
    with open(film, "rb") as source:
        while not stop.is_set():
            task = rng.choice(tasks)
            u = urllib.parse.urlsplit(task["url"])
            vmkctl(kernel, counters, "manage", task["hash"], "10", "1")
            leave = time.monotonic() + rng.uniform(5, 40)
            while not stop.is_set() and time.monotonic() < leave:
                first = rng.randrange(0, size)
                last = min(size - 1, first + rng.randrange(0, 256 << 10))
                try:
                    conn = http.client.HTTPConnection(u.hostname, u.port, timeout=READ_TIMEOUT_S)
                    conn.request("GET", u.path + ("?" + u.query if u.query else ""),
                                 headers={"Range": "bytes=%d-%d" % (first, last)})
                    resp = conn.getresponse()
                    body = resp.read()
                    conn.close()
                    if resp.status == 206 and body:
                        source.seek(first)
                        counters.add("reads" if body == source.read(len(body)) else "reads_wrong")
                    else:
                        counters.add("status_%d" % resp.status)
                except TimeoutError:
                    counters.add("read_timeouts")
                except (OSError, http.client.HTTPException):
                    counters.add("read_errors")
                stop.wait(0.05)
            vmkctl(kernel, counters, "manage", task["hash"], "10", "0")


def churn(kernel, extra, every_s, stop, counters):
    while not stop.wait(every_s / 2):
        os.makedirs(extra["save"], exist_ok=True)
        code, out, _ = vmkctl(kernel, counters, "--json", "add-virtual", extra["task_url"], extra["save"])
        vmkctl(kernel, counters, "manage", extra["hash"], "1", "1")
        counters.add("churn_added" if code == 0 and '"err_code":0' in out.replace(" ", "") else "churn_add_errors")
        if stop.wait(every_s / 2):
            break
        code, _, _ = vmkctl(kernel, counters, "manage", extra["hash"], "5")
        counters.add("churn_removed" if code == 0 else "churn_remove_errors")


def last_request_ms(received, hashes):
    """Epoch ms of the last data request the media servers heard, per hash."""
    last = {}
    for name in ("media_dialect.log", "media.log"):
        try:
            with open(os.path.join(received, name), errors="replace") as f:
                for line in f:
                    x = line.rstrip("\n").split("\t")
                    if len(x) < 3 or not x[0].isdigit():
                        continue
                    for h in hashes:
                        if h in line.lower():
                            last[h] = max(last.get(h, 0), int(x[0]))
                            break
        except OSError:
            pass
    return last


def lay_out(testbed_dir, film, media, name):
    env = dict(os.environ, PYTHONPATH=testbed_dir)
    mk = subprocess.run([rb.TESTBED_PYTHON, "-m", "vmtestbed.mkfilm", film, media, "--name", name],
                        capture_output=True, text=True, env=env)
    if mk.returncode != 0:
        rb.fail("mkfilm: " + mk.stderr.strip())
    return mk.stdout.strip()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    rb.add_program_args(p, "soak")
    p.add_argument("--minutes", type=float, default=30)
    p.add_argument("--tasks", type=int, default=20)
    p.add_argument("--players", type=int, default=16)
    p.add_argument("--churn-s", type=float, default=20)
    p.add_argument("--size-mib", type=int, default=40)
    p.add_argument("--stall-s", type=float, default=60)
    p.add_argument("--set", action="append", default=[], metavar="NAME=VALUE", help="a kernel settings line")
    p.add_argument("--dump", action="store_true",
                   help="the kernel's peer, scheduling and task dump lines (home/Documents/VelmorinService.diagnose)")
    p.add_argument("--until-done", action="store_true", help="end as soon as every task finished")
    p.add_argument("--keep", action="store_true", help="keep the run folder on success")
    a = p.parse_args()
    bin_dir, testbed_dir, vmkerneld = rb.program_paths(a)
    film = rb.make_film(a.cache, a.size_mib)
    size = os.path.getsize(film)
    run = tempfile.mkdtemp(prefix="task-load-", dir=a.cache)
    # The run's own copies of the programs: a build during a long run
    # relinks those under <bin>.
    own_bin = os.path.join(run, "bin")
    os.makedirs(own_bin)
    for program in (vmkerneld, os.path.join(bin_dir, "vmkctl")):
        shutil.copy2(program, own_bin)
    bin_dir, vmkerneld = own_bin, os.path.join(own_bin, os.path.basename(vmkerneld))
    state = os.path.join(run, "testbed")
    media = os.path.join(state, "media")
    os.makedirs(media)
    names = ["load%02d.mp4" % i for i in range(a.tasks + 1)]
    hashes = [lay_out(testbed_dir, film, media, n) for n in names]
    tasks = [dict(hash=h, name=n, save=os.path.join(run, "save", n) + "/",
                  task_url="vmp://%s|auto=4|vt=0|c=|m=load|ts=%d|sz=%d|td=0|crt=0|torrent=null.vmp|mn=%s"
                           % (h, size, size, n)) for h, n in zip(hashes, names)]
    extra = tasks.pop()
    rb.log("%d tasks of %.1f MB (%d pieces), %d players, churn every %g s, %g minutes; run folder %s"
           % (a.tasks, size / 1e6, (size + PIECE - 1) // PIECE, a.players, a.churn_s, a.minutes, run))

    testbed = rb.Testbed(testbed_dir, state)
    settings = os.path.join(run, "settings.conf")
    shutil.copy(testbed.settings, settings)
    with open(settings, "a") as f:
        f.write("".join(line + "\n" for line in a.set))
    kernel = None
    stop = threading.Event()
    counters = Counters()
    threads = []
    status = 0
    finished = {}
    rss = []
    try:
        home = os.path.join(run, "home")
        if a.dump:
            os.makedirs(os.path.join(home, "Documents"), exist_ok=True)
            with open(os.path.join(home, "Documents", "velmorin.ini"), "w") as f:
                f.write("[participation]\n" + "".join("%s=1\n" % item for item in DUMP_ITEMS))
        kernel = rb.Kernel(bin_dir, vmkerneld, home, settings, os.path.join(run, "vmkerneld.out"))
        t0 = time.monotonic()
        for t in tasks:
            os.makedirs(t["save"], exist_ok=True)
            code, out, err = kernel.vmkctl("--json", "add-virtual", t["task_url"], t["save"])
            if code != 0 or '"err_code":0' not in out.replace(" ", ""):
                rb.fail("add-virtual %s: %s %s" % (t["name"], out.strip(), err.strip()))
            kernel.vmkctl("manage", t["hash"], "1", "1")
            code, out, err = kernel.vmkctl("play", t["hash"])
            if code != 0:
                rb.fail("play %s: %s" % (t["name"], err.strip()))
            t["url"] = out.strip()
        rb.log("kernel pid %d; %d tasks added" % (kernel.proc.pid, len(tasks)))
        for i in range(a.players):
            threads.append(threading.Thread(target=player, args=(kernel, tasks, film, size, stop, counters, random.Random(i)),
                                            daemon=True))
        if a.churn_s > 0:
            threads.append(threading.Thread(target=churn, args=(kernel, extra, a.churn_s, stop, counters),
                                            daemon=True))
        for t in threads:
            t.start()
        end = t0 + a.minutes * 60
        moved = {t["hash"]: (-1, t0) for t in tasks}  # progress, when it last changed
        stalled = set()
        last_pass = t0
        with open(os.path.join(run, "progress.csv"), "w") as csv:
            csv.write("second,task,per_mille,speed,status\n")
            while time.monotonic() < end:
                if kernel.proc.poll() is not None:
                    rb.log("the kernel ended (status %s)" % kernel.proc.returncode)
                    status = 1
                    break
                now = time.monotonic()
                rss.append(sample_rss_kib(kernel.proc.pid))
                for t in tasks:
                    if t["hash"] in finished:
                        continue
                    try:
                        got = kernel.record(t["hash"], "downloadProgress", "downloadSpeed", "status")
                    except (OSError, subprocess.SubprocessError):
                        counters.add("vmkctl_failures")
                        got = None
                    if got is None:
                        continue
                    per_mille, speed, task_status = got
                    csv.write("%.0f,%s,%d,%d,%d\n" % (now - t0, t["name"], per_mille, speed, task_status))
                    if per_mille >= 1000:
                        finished[t["hash"]] = now - t0
                        continue
                    # A task the kernel keeps waiting (not downloading) is
                    # not stalled.
                    if per_mille != moved[t["hash"]][0] or task_status != DOWNLOADING:
                        moved[t["hash"]] = (per_mille, now)
                        stalled.discard(t["hash"])
                    elif now - moved[t["hash"]][1] > a.stall_s and t["hash"] not in stalled:
                        stalled.add(t["hash"])
                        heard = last_request_ms(testbed.received, [t["hash"]]).get(t["hash"])
                        rb.log("%4.0f s: %s stalled at %d per mille for %.0f s, %d B/s; last media-server request "
                               "%s" % (now - t0, t["name"], per_mille, now - moved[t["hash"]][1], speed,
                                       "%.0f s ago" % (time.time() - heard / 1000) if heard else "never"))
                csv.flush()
                if a.until_done and len(finished) == len(tasks):
                    break
                if int(now - t0) // 60 != int(last_pass - t0) // 60:
                    rb.log("%4.0f s: %d of %d tasks finished, RSS %.1f MiB, %s" % (
                        now - t0, len(finished), len(tasks), rss[-1] / 1024, counters.snapshot()))
                last_pass = now
                time.sleep(max(0.0, now + 5 - time.monotonic()))
        stop.set()
        for t in threads:
            t.join(READ_TIMEOUT_S + 15)
        if status == 0:
            code, _, _ = kernel.vmkctl("hello")
            if code != 0:
                rb.log("FAIL: the kernel does not answer a hello at the end")
                status = 1
    finally:
        stop.set()
        if kernel is not None:
            rb.stop_kernel(kernel, "end")
        testbed.stop()

    c = counters.snapshot()
    rb.log("\ntasks finished: %d of %d%s" % (len(finished), len(tasks), (
        "; times %.0f-%.0f s" % (min(finished.values()), max(finished.values()))) if finished else ""))
    rb.log("player reads: %d byte-equal, %d wrong, %d time-outs (%d s), %d errors, other statuses %s" % (
        c.get("reads", 0), c.get("reads_wrong", 0), c.get("read_timeouts", 0), READ_TIMEOUT_S, c.get("read_errors", 0),
        {k: v for k, v in c.items() if k.startswith("status_")}))
    rb.log("churn: %d added, %d removed, %d errors" % (c.get("churn_added", 0), c.get("churn_removed", 0),
                                                      c.get("churn_add_errors", 0) + c.get("churn_remove_errors", 0)))
    if rss:
        rb.log("RSS MiB: first %.1f, peak %.1f, last %.1f" % (rss[0] / 1024, max(rss) / 1024, rss[-1] / 1024))
    for t in tasks:
        if t["hash"] not in finished:
            rb.log("FAIL: %s (%s) did not finish" % (t["name"], t["hash"]))
            status = 1
    if c.get("reads_wrong", 0):
        rb.log("FAIL: %d player reads got other bytes than the film's" % c["reads_wrong"])
        status = 1
    if c.get("reads", 0) == 0 and a.players > 0:
        rb.log("FAIL: no player read succeeded")
        status = 1
    rb.log("PASS" if status == 0 else "FAILED")
    if status == 0 and not a.keep:
        shutil.rmtree(run, ignore_errors=True)
    else:
        rb.log("run folder: %s" % run)
    return status


if __name__ == "__main__":
    sys.exit(main())
