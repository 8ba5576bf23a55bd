#!/usr/bin/env python3
"""Many-tasks benchmark: one seed kernel holds N films, one fetcher kernel
adds all N at once, beside one seeding and one fetching aria2c with the same
N torrents.

    bench/manytasks/run_bench.py [--bin DIR] [--size-mib M] [--tasks 1,10,50] [--deadline S]
                                 [--lifted] [--globe ITEM=VALUE ...] [--seed-globe ITEM=VALUE ...]
                                 [--set NAME=VALUE ...] [--profile KEY=VALUE ...]
                                 [--no-aria2] [--media-server] [--perf] [--keep]

For each N of --tasks:
  1. a fresh vmtestbed (its trackers and peer trackers are the registries the
     kernels find each other through) and two fresh vmkerneld processes;
  2. kernel 0 becomes the seed: it adds the N films' metafiles (N different
     films of --size-mib MiB, one name each), each film goes into its
     in-progress file and the seed checks it in (1000 per mille);
  3. kernel 1, the fetcher, adds the N films at once (t0, just before the
     first add: add-movie and start, as the application does, several
     vmkctl calls at a time) and is polled with one query-info of all N
     hashes every 0.2 s until every task is at 1000 per mille or the
     deadline passes; its data files are compared with the films;
  4. prints the time until every task is done (all done), the aggregate
     rate (N films / all done), the processor time (user + system) of the
     fetcher and of the seed during the fetch, their peak resident memory
     (VmHWM), and the most threads and open descriptors seen during the fetch
     (sampled with each poll); with tasks left undone at the deadline, their
     per mille and how many were never started (0 per mille).

Upload cap: the seed and the fetcher have the global upload cap (globe
item 1) lifted to 0, as bench/swarm's "lifted" runs do; at the default cap
(31,744 B/s) one 8 MiB film takes four and a half minutes.

--lifted gives both kernels the link pacing settings and profile items of
bench/peerlink --lifted (its LIFTED_SETTINGS and LIFTED_ITEMS, which
bench/swarm --lifted-link also uses: among them task_dispatch_interval = 1,
the re-rank period), and the retry wait below to 5 s
(peer_short_retry_wait_ms=5000); each is named in the output. The
dispatcher's own budgets are not lifted by --lifted: it keeps the kernel's
defaults for them, so that the binding one can be shown by lifting only it:
  --globe 6=N        both kernels' limit of concurrently downloading tasks
                     (globe item 6, the application sets it; 2 by default);
  --profile seed_limit=N   running seeds per kernel (8 by default);
  --set seeds_with_peers_limit=N   finished tasks with swarm peers a kernel
                     keeps started (16 by default);
  --set peer_short_retry_wait_ms=MS   the wait before a peer whose connect
                     failed or was refused is dialled again (40,000 by
                     default; --lifted makes it 5 s). Two kernels hold one
                     reliable-UDP link, which serves one task: the other
                     tasks' connects to the same kernel are refused and wait
                     this long for their turn;
  --profile task_dispatch_interval=S   the re-rank period (20 s by default;
                     --lifted makes it 1 s);
  --profile dld_peer_limit=D   the summed swarm demand downloads share.
--globe sets an item on both kernels before the fetch (`vmkctl set-globe`),
--seed-globe on the seed alone; --set adds a kernel setting line and
--profile a profile line to both kernels (with --keep to read the kernels'
output files and dumps: --profile enable_kernel_dump=1).

aria2c reference (skipped with --no-aria2): the same N films as N .torrent
files (256 KiB pieces) on bench/swarm's tracker bt_tracker.py; one aria2c
seeds all N (an input file, --max-concurrent-downloads=N, checked in first),
one aria2c fetches all N (the same input file form and option; DHT and
local peer discovery off). t0 is the fetching aria2c's start; a task is done
when aria2c says so (--on-bt-download-complete writes the time), as a
kernel's is at 1000 per mille. Both sides are then timed alike, from t0 to
the last write of each film's file (its modification stamp, read 2 s after
the last done signal: aria2c's hook may fire before it writes its last
pieces out of its cache). Its processor time, peak memory, threads and
descriptors are taken the same way; both seeders' processor time counts
from t0 (each checks its N films in before, outside the figure).

--media-server lays the N films out for the testbed's media servers and
has the locator name its dialect server alone: the fetcher takes every
byte from the media server, the seed kernel holds
none, and no aria2c runs; the road beside the peer link's turns.

--perf records the fetcher with `perf record -g` during the fetch of the
largest N and prints its top symbols.

Figures: MB is 10^6 bytes; times are wall-clock on this machine, which
other work may share: compare the ratios of one run; processor time is the
steadier figure. Not a test (no ctest entry).
Needs: python3, aria2c (scripts/setup), perf for --perf; vmkerneld, vmkctl
(--bin, default <repo>/build/bin) and the vmtestbed package beside them.
"""

import argparse
import concurrent.futures
import filecmp
import hashlib
import importlib.util
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SWARM = os.path.join(REPO, "bench", "swarm")
# The swarm benchmark: its testbed configuration, seeding and aria2c helpers,
# and through it the on-demand benchmark's kernel and measuring helpers and
# the peer-link benchmark's lifted settings and items.
sys.path.insert(0, SWARM)
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))
_spec = importlib.util.spec_from_file_location("swarm_bench", os.path.join(SWARM, "run_bench.py"))
swarm = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(swarm)
ondemand = swarm.ondemand
peerlink = swarm.peerlink
from bt_tracker import bencode  # noqa: E402  (bench/swarm, on the path above)

log = ondemand.log
fail = ondemand.fail
PIECE = 262_144
CAP_ITEM = "1"  # globe item of the global upload cap
POLL_S = 0.2
ADD_WORKERS = 8  # vmkctl calls in flight while the fetcher adds its tasks
# --lifted also shortens the wait before a peer whose connect failed is
# dialled again: a turn on the two kernels' one link that loses its three
# SYNs to the seed's end of the previous turn's connection otherwise idles
# the fetcher for up to 40 s.
LIFTED_RETRY = [("peer_short_retry_wait_ms", "5000")]


def film_name(i):
    return "film%02d.mp4" % i


# How long after its side's done signal a film's file may still be written
# (aria2c's hook fires before it writes its last pieces out of its cache).
SETTLE_S = 2.0


def last_writes(done, path_of, t0_wall):
    """Times each done film, on either side alike, to the last write of its
    file (its modification stamp, which the system sets at each write: the
    moment the file became whole), in seconds from t0, once SETTLE_S has
    passed; a file that cannot be read keeps its done signal's time."""
    time.sleep(SETTLE_S)
    for key, seen in list(done.items()):
        try:
            done[key] = max(0.0, os.stat(path_of(key)).st_mtime - t0_wall)
        except OSError:
            done[key] = seen


def make_sources(folder, size_mib, n):
    """N different films of size_mib MiB (made once, kept in folder)."""
    paths = []
    for i in range(n):
        path = os.path.join(folder, "film-%dMiB-%02d.bin" % (size_mib, i))
        if not os.path.exists(path):
            rnd = random.Random("%d-%d" % (size_mib, i))
            with open(path + ".part", "wb") as f:
                for _ in range(size_mib):
                    f.write(rnd.randbytes(1 << 20))
            os.replace(path + ".part", path)
        paths.append(path)
    return paths


def mkfilm(package, source, media, name):
    env = dict(os.environ, PYTHONPATH=package)
    r = subprocess.run([ondemand.TESTBED_PYTHON, "-m", "vmtestbed.mkfilm", source, media, "--name", name],
                       capture_output=True, text=True, env=env)
    if r.returncode != 0:
        fail("mkfilm: " + r.stderr.strip())
    hash_hex = r.stdout.strip()
    return hash_hex, os.path.join(media, "play", hash_hex, hash_hex + ".vmp")


def records(kernel, hashes):
    """{hash: (per mille, rate)} of one query-info of all hashes; {} on failure."""
    code, out, _ = kernel.vmkctl("--json", "query-info", *hashes, timeout=30)
    if code != 0:
        return {}
    try:
        rows = json.loads(out)["records"]
    except (ValueError, KeyError, TypeError):
        return {}
    found = {}
    for row in rows:
        key = str(row.get("hash", row.get("infoHash", ""))).lower()
        if key in hashes:
            found[key] = (int(row.get("downloadProgress", 0)), int(row.get("downloadSpeed", 0)))
    if not found and len(rows) == len(hashes):
        # Records come back in the order asked.
        found = {h: (int(r.get("downloadProgress", 0)), int(r.get("downloadSpeed", 0))) for h, r in zip(hashes, rows)}
    return found


def in_parallel(calls):
    with concurrent.futures.ThreadPoolExecutor(ADD_WORKERS) as pool:
        return list(pool.map(lambda c: c(), calls))


def seed_all(kernel, films, save):
    """The seed adds every film, fills its in-progress file and checks it in."""
    def add(f):
        return kernel.vmkctl("add-movie", f["metafile"], "film", save + "/", timeout=30)
    for (code, out, err), f in zip(in_parallel([lambda f=f: add(f) for f in films]), films):
        if code != 0:
            fail("seed add-movie %s: %s" % (f["name"], (out + err).strip()))
    for f in films:
        in_progress = os.path.join(save, f["name"] + ".fc!")
        if not swarm.wait(lambda: os.path.exists(in_progress), 60):
            fail("the seed made no in-progress file for " + f["name"])
        shutil.copyfile(f["source"], in_progress)
        kernel.vmkctl("manage", f["hash"], "3")
    hashes = [f["hash"] for f in films]
    if not swarm.wait(lambda: all(v[0] == 1000 for v in records(kernel, hashes).values())
                      and len(records(kernel, hashes)) == len(hashes), 600, 0.5):
        fail("the seed did not check every film in")
    for f in films:
        kernel.vmkctl("manage", f["hash"], "1")


def proc_counts(pid):
    """(threads, open descriptors) of a live process, or (None, None)."""
    threads = None
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("Threads:"):
                    threads = int(line.split()[1])
        return threads, len(os.listdir("/proc/%d/fd" % pid))
    except (OSError, ValueError):
        return threads, None


class Sampler:
    """The most threads and descriptors seen of a few processes."""

    def __init__(self, pids):
        self.pids = pids
        self.threads = {p: 0 for p in pids}
        self.fds = {p: 0 for p in pids}

    def sample(self):
        for p in self.pids:
            t, d = proc_counts(p)
            self.threads[p] = max(self.threads[p], t or 0)
            self.fds[p] = max(self.fds[p], d or 0)


def globe_pairs(items):
    pairs = []
    for text in items:
        item, _, value = text.partition("=")
        if not item.isdigit() or not value:
            fail("--globe wants ITEM=VALUE: " + text)
        pairs.append((item, value))
    return pairs


def kernel_run(a, run_dir, n, sources):
    """One seed kernel with N films, one fetcher adding all N; a dict of figures."""
    package = a.testbed
    tb = ondemand.Testbed(package, os.path.join(run_dir, "testbed"), ["--config", json.dumps(swarm.TESTBED_CONFIG)])
    kernels = []
    result = {"n": n}
    try:
        # With --media-server the films are laid out for the testbed's media
        # servers, which the seed kernel then stands beside holding none.
        media = os.path.join(tb.state, "media") if a.media_server else os.path.join(run_dir, "films")
        films = []
        for i, source in enumerate(sources[:n]):
            hash_hex, metafile = mkfilm(package, source, media, film_name(i))
            films.append({"name": film_name(i), "source": source, "hash": hash_hex, "metafile": metafile})
        hashes = [f["hash"] for f in films]
        vmkerneld = os.path.join(a.bin, "vmkerneld")
        settings = os.path.join(run_dir, "kernel.conf")
        peerlink.write_settings(settings, tb.settings, (peerlink.LIFTED_SETTINGS + LIFTED_RETRY if a.lifted else [])
                                + [tuple(line.split("=", 1)) for line in a.set])
        for i in range(2):
            # Each home is a device with a peer id of its own (the testbed's
            # settings say device_mac=home).
            docs = os.path.join(run_dir, "k%d" % i, "home", "Documents")
            os.makedirs(docs, exist_ok=True)
            with open(os.path.join(docs, "velmorin.ini"), "w") as f:
                f.write("[participation]\n")
                for name, value in (peerlink.LIFTED_ITEMS if a.lifted else []):
                    f.write("%s=%s\n" % (name, value))
                f.write("".join(line + "\n" for line in a.profile))
            kernels.append(ondemand.Kernel(a.bin, vmkerneld, os.path.join(run_dir, "k%d" % i, "home"), settings,
                                           os.path.join(run_dir, "k%d.out" % i)))
        seed, fetcher = kernels
        saves = [os.path.join(run_dir, "k%d" % i, "save") for i in range(2)]
        for s in saves:
            os.makedirs(s, exist_ok=True)
        for k in kernels:
            k.vmkctl("set-globe", CAP_ITEM, "0")
            for item, value in globe_pairs(a.globe):
                k.vmkctl("set-globe", item, value)
        for item, value in globe_pairs(a.seed_globe):
            seed.vmkctl("set-globe", item, value)
        # A whole film is not announced; the seed enters the trackers'
        # answers with its peer-tracker report.
        def registered(h):
            url = "http://127.0.0.1:%d/control/swarm?hash=%s" % (tb.ports["control"], h)
            return json.loads(urllib.request.urlopen(url, timeout=10).read())
        if a.media_server:
            # The fetcher finds the dialect server alone (the locator names both by default).
            urllib.request.urlopen(urllib.request.Request(
                "http://127.0.0.1:%d/control/locator" % tb.ports["control"], data=b'{"mode": "dialect"}',
                method="POST"), timeout=10).read()
        else:
            seed_all(seed, films, saves[0])
            if not swarm.wait(lambda: all(registered(h) for h in hashes), 120, 0.2):
                missing = sum(1 for h in hashes if not registered(h))
                log("    %d of %d films are not in the trackers' registry yet; the fetch starts anyway" % (missing, n))
        perf = None
        if a.perf and n == max(a.task_counts):
            data = os.path.join(run_dir, "perf-fetcher.data")
            perf = (subprocess.Popen(["perf", "record", "-g", "-o", data, "-p", str(fetcher.proc.pid)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), data)
        sampler = Sampler([seed.proc.pid, fetcher.proc.pid])
        cpu0 = [ondemand.cpu_seconds(k.proc.pid) or 0.0 for k in kernels]
        t0 = time.monotonic()
        t0_wall = time.time()

        def add(f):
            code, out, err = fetcher.vmkctl("add-movie", f["metafile"], "film", saves[1] + "/", timeout=30)
            if code == 0:
                fetcher.vmkctl("manage", f["hash"], "1")
            return code, (out + err).strip()
        added = in_parallel([lambda f=f: add(f) for f in films])
        result["added"] = time.monotonic() - t0
        for (code, text), f in zip(added, films):
            if code != 0:
                fail("fetcher add-movie %s: %s" % (f["name"], text))
        last = {}
        done = {}
        next_line = t0 + 10
        while len(done) < n and time.monotonic() - t0 < a.deadline:
            now = time.monotonic()
            for h, (pm, _) in records(fetcher, hashes).items():
                last[h] = pm
                if pm == 1000 and h not in done:
                    done[h] = now - t0
            sampler.sample()
            if time.monotonic() >= next_line:
                log("    %3.0f s: %d of %d done, %d not started, mean %.0f per mille" % (
                    time.monotonic() - t0, len(done), n, sum(1 for h in hashes if last.get(h, 0) == 0),
                    sum(last.get(h, 0) for h in hashes) / n))
                next_line += 10
            time.sleep(POLL_S)
        wall = time.monotonic() - t0
        result["cpu"] = [(ondemand.cpu_seconds(k.proc.pid) or 0.0) - c for k, c in zip(kernels, cpu0)]
        result["rss"] = [ondemand.peak_rss_mib(k.proc.pid) for k in kernels]
        result["threads"] = [sampler.threads[k.proc.pid] for k in kernels]
        result["fds"] = [sampler.fds[k.proc.pid] for k in kernels]
        if perf is not None:
            perf[0].send_signal(signal.SIGINT)
            perf[0].wait(60)
            result["perf"] = ondemand.perf_top(perf[1])
        names = {f["hash"]: f["name"] for f in films}
        last_writes(done, lambda h: os.path.join(saves[1], names[h]), t0_wall)
        result["done"] = len(done)
        result["all"] = max(done.values()) if len(done) == n else None
        result["wall"] = wall
        result["progress"] = [last.get(h, 0) for h in hashes]
        result["equal"] = 0
        for f in films:
            data = os.path.join(saves[1], f["name"])
            if os.path.exists(data) and filecmp.cmp(data, f["source"], shallow=False):
                result["equal"] += 1
    finally:
        for k in kernels:
            ondemand.stop_kernel(k, "many tasks")
        tb.stop()
    return result


def make_torrent(source, name, announce, out):
    pieces = []
    with open(source, "rb") as f:
        while True:
            block = f.read(PIECE)
            if not block:
                break
            pieces.append(hashlib.sha1(block).digest())
    info = {"length": os.path.getsize(source), "name": name, "piece length": PIECE, "pieces": b"".join(pieces)}
    with open(out, "wb") as f:
        f.write(bencode({"announce": announce, "info": info}))


def aria2_run(a, run_dir, n, sources):
    """One seeding and one fetching aria2c with the same N torrents; a dict of figures."""
    port_file = os.path.join(run_dir, "tracker.port")
    # An aria2c that hangs up before its answer is written makes the tracker
    # print a broken pipe; its output goes to a file of the run.
    tracker = subprocess.Popen([sys.executable, os.path.join(SWARM, "bt_tracker.py"), port_file],
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(run_dir, "tracker.err"), "w"))
    procs = []
    result = {"n": n}
    try:
        if not swarm.wait(lambda: os.path.exists(port_file) and open(port_file).read().strip(), 60):
            fail("bt_tracker.py did not start")
        port = int(open(port_file).read())
        torrents = []
        for i, source in enumerate(sources[:n]):
            t = os.path.join(run_dir, "film%02d.torrent" % i)
            make_torrent(source, film_name(i), "http://127.0.0.1:%d/announce" % port, t)
            torrents.append(t)
        hook = os.path.join(run_dir, "complete-hook.sh")
        with open(hook, "w") as f:
            f.write(swarm.COMPLETE_HOOK)
        os.chmod(hook, 0o755)
        dirs = [os.path.join(run_dir, "a%d" % i) for i in range(2)]
        for d in dirs:
            os.makedirs(d, exist_ok=True)
        for i, source in enumerate(sources[:n]):
            shutil.copyfile(source, os.path.join(dirs[0], film_name(i)))
        inputs = []
        for i, d in enumerate(dirs):
            path = os.path.join(run_dir, "input%d.txt" % i)
            with open(path, "w") as f:
                f.write("".join("%s\n  dir=%s\n" % (t, d) for t in torrents))
            inputs.append(path)
        base_port = 7000 + (os.getpid() % 500) * 20
        common = ["aria2c", "--enable-dht=false", "--enable-dht6=false", "--bt-enable-lpd=false",
                  "--file-allocation=none", "--summary-interval=0", "--console-log-level=error",
                  "--seed-ratio=0.0", "--on-bt-download-complete=" + hook,
                  "--max-overall-upload-limit=0", "--bt-tracker-interval=5", "--bt-max-peers=55",
                  "--disable-ipv6=true", "--max-concurrent-downloads=%d" % n]
        t0 = t0_wall = None
        for i in range(2):
            argv = common + ["--listen-port=%d" % (base_port + i),
                             "--check-integrity=%s" % ("true" if i == 0 else "false"), "--input-file", inputs[i]]
            procs.append(subprocess.Popen(argv, stdout=open(os.path.join(run_dir, "a%d.out" % i), "w"),
                                          stderr=subprocess.STDOUT))
            if i == 0:
                # The fetcher starts once the tracker knows the seeder for
                # every film, as the kernel fetcher starts once the registry
                # holds the seed.
                def announced():
                    text = urllib.request.urlopen("http://127.0.0.1:%d/peers" % port, timeout=10).read().decode()
                    return sum(1 for line in text.splitlines() if line.split()[-1] != "0") >= n
                if not swarm.wait(announced, 300, 0.2):
                    fail("the aria2c seeder never announced every film")
                t0 = time.monotonic()
                t0_wall = time.time()
                seed_cpu0 = ondemand.cpu_seconds(procs[0].pid) or 0.0
        sampler = Sampler([p.pid for p in procs])
        done = {}
        while len(done) < n and time.monotonic() - t0 < a.deadline:
            for i in range(n):
                at = swarm.aria2_done_at(os.path.join(dirs[1], film_name(i)))
                if i not in done and at is not None:
                    done[i] = at - t0_wall
            sampler.sample()
            time.sleep(POLL_S)
        # The seeder's from t0: its check of the N films is not counted.
        result["cpu"] = [(ondemand.cpu_seconds(procs[0].pid) or 0.0) - seed_cpu0,
                         ondemand.cpu_seconds(procs[1].pid) or 0.0]
        result["rss"] = [ondemand.peak_rss_mib(p.pid) for p in procs]
        result["threads"] = [sampler.threads[p.pid] for p in procs]
        result["fds"] = [sampler.fds[p.pid] for p in procs]
        last_writes(done, lambda i: os.path.join(dirs[1], film_name(i)), t0_wall)
        result["done"] = len(done)
        result["all"] = max(done.values()) if len(done) == n else None
        result["equal"] = sum(1 for i in range(n) if os.path.exists(os.path.join(dirs[1], film_name(i)))
                              and filecmp.cmp(os.path.join(dirs[1], film_name(i)), sources[i], shallow=False))
    finally:
        swarm.stop_all(procs)
        tracker.terminate()
        tracker.wait()
    return result


def fmt(value, spec, missing="-"):
    return spec % value if value is not None else missing


def report(label, r, size, ref=None):
    n = r["n"]
    rate = n * size / r["all"] / 1e6 if r["all"] else None
    line = "  %-8s all done %-9s aggregate %-11s done %d/%d byte-equal %d/%d" % (
        label, fmt(r["all"], "%.1f s"), fmt(rate, "%.2f MB/s"), r["done"], n, r["equal"], n)
    if ref is not None and r["all"] and ref.get("all"):
        line += "  time ratio %.2f (aria2c = 1)" % (r["all"] / ref["all"])
    log(line)
    log("           fetcher: cpu %.1f s, peak RSS %s, threads %d, descriptors %d;"
        " seed: cpu %.1f s, peak RSS %s, threads %d, descriptors %d" % (
            r["cpu"][1], fmt(r["rss"][1], "%.0f MiB"), r["threads"][1], r["fds"][1],
            r["cpu"][0], fmt(r["rss"][0], "%.0f MiB"), r["threads"][0], r["fds"][0]))
    if r["all"] is None and "progress" in r:
        pm = r["progress"]
        log("           at the deadline: per mille %s (%d never started)" % (
            " ".join(str(p) for p in pm), sum(1 for p in pm if p == 0)))
    if "added" in r:
        log("           adding the %d tasks took %.2f s" % (n, r["added"]))
    for row in r.get("perf", []):
        log("           " + row)
    return rate


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", default=os.path.join(REPO, "build", "bin"))
    ap.add_argument("--testbed", default=None)
    ap.add_argument("--size-mib", type=int, default=8)
    ap.add_argument("--tasks", default="1,10,50")
    ap.add_argument("--deadline", type=float, default=400)
    ap.add_argument("--lifted", action="store_true",
                    help="both kernels get the link pacing settings and items bench/peerlink --lifted lifts, "
                         "and peer_short_retry_wait_ms=5000")
    ap.add_argument("--globe", action="append", default=[], metavar="ITEM=VALUE",
                    help="set-globe on both kernels before the fetch (6=N: concurrently downloading tasks)")
    ap.add_argument("--seed-globe", action="append", default=[], metavar="ITEM=VALUE")
    ap.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--profile", action="append", default=[], metavar="KEY=VALUE")
    ap.add_argument("--no-aria2", action="store_true")
    ap.add_argument("--no-kernels", action="store_true")
    ap.add_argument("--media-server", action="store_true",
                    help="the films come from the testbed's dialect media server, no kernel seeds them "
                         "(no aria2c run)")
    ap.add_argument("--perf", action="store_true")
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    a.bin = os.path.abspath(a.bin)
    a.testbed = a.testbed or os.path.join(a.bin, "..", "share", "vmtestbed")
    a.task_counts = [int(x) for x in a.tasks.split(",")]
    cache = os.path.join(REPO, "build", "bench-manytasks")
    os.makedirs(cache, exist_ok=True)
    sources = make_sources(cache, a.size_mib, max(a.task_counts))
    size = os.path.getsize(sources[0])
    work = tempfile.mkdtemp(prefix="vmmanytasks-bench.")
    log("many-tasks benchmark: films of %.1f MB, tasks %s, deadline %.0f s, run folder %s"
        % (size / 1e6, a.tasks, a.deadline, work))
    log("  upload cap lifted (globe item %s = 0) on both kernels; link pacing: %s" % (
        CAP_ITEM, "lifted: " + ", ".join("%s=%s" % kv for kv in peerlink.LIFTED_SETTINGS + LIFTED_RETRY + peerlink.LIFTED_ITEMS)
        if a.lifted else "the kernel's defaults (--lifted lifts them)"))
    log("  globe items set: %s; on the seed: %s; settings added: %s; profile lines added: %s" % (
        ", ".join(a.globe) or "none", ", ".join(a.seed_globe) or "none", ", ".join(a.set) or "none",
        ", ".join(a.profile) or "none"))
    log("  aggregate = N films / all done; cpu = user + system during the fetch; threads and descriptors: "
        "the most seen")
    rows = []
    try:
        for n in a.task_counts:
            log("N = %d tasks" % n)
            ref = None
            if not a.no_aria2 and not a.media_server:
                d = os.path.join(work, "aria2-%d" % n)
                os.makedirs(d)
                ref = aria2_run(a, d, n, sources)
                ref_rate = report("aria2c", ref, size)
            if not a.no_kernels:
                d = os.path.join(work, "kernels-%d" % n)
                os.makedirs(d)
                r = kernel_run(a, d, n, sources)
                rate = report("kernels", r, size, ref)
                rows.append((n, r, rate, ref, ref_rate if ref else None))
        if rows:
            log("")
            log("| tasks | kernel all done | kernel MB/s | aria2c all done | aria2c MB/s "
                "| fetcher cpu / RSS / threads / fds | aria2c fetcher cpu / RSS / threads / fds |")
            log("|---|---|---|---|---|---|---|")
            for n, r, rate, ref, ref_rate in rows:
                log("| %d | %s | %s | %s | %s | %.1f s / %s / %d / %d | %s |" % (
                    n, fmt(r["all"], "%.1f s", "not done (%d/%d)" % (r["done"], n)), fmt(rate, "%.2f"),
                    fmt(ref and ref["all"], "%.1f s"), fmt(ref_rate, "%.2f"),
                    r["cpu"][1], fmt(r["rss"][1], "%.0f MiB"), r["threads"][1], r["fds"][1],
                    "%.1f s / %s / %d / %d" % (ref["cpu"][1], fmt(ref["rss"][1], "%.0f MiB"), ref["threads"][1],
                                               ref["fds"][1]) if ref else "-"))
    finally:
        if a.keep:
            log("run folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
