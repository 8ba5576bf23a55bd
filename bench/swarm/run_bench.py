#!/usr/bin/env python3
"""Swarm benchmark: one seed kernel and N fresh kernels fetch one film from
each other, beside the same film and topology through aria2c.

    bench/swarm/run_bench.py [--bin DIR] [--size-mib M] [--fetchers 4,9,19] [--deadline S] [--runs R]
                             [--stagger S] [--caps default,lifted] [--lifted-link] [--media-server]
                             [--media-server-only] [--set NAME=VALUE ...] [--profile KEY=VALUE ...]
                             [--no-aria2] [--perf] [--keep] [--count-subpieces]

For each N of --fetchers and each upload-cap setting of --caps:
  1. a fresh vmtestbed (its trackers and peer trackers are the registries the
     kernels find each other through) and N + 1 fresh vmkerneld processes;
  2. kernel 0 becomes the seed: it adds the film's metafile, the film goes
     into its in-progress file and it checks the film in (1000 per mille);
  3. the N fetchers are asked to fetch at once (t0), or with --stagger S
     one every S seconds: each fetcher's thread calls add-movie and start;
  4. one watch thread looks at every started fetcher's data file every
     50 ms and compares it with the film in 16 KiB blocks, up to 512 of the
     blocks not yet found equal in one look, taken in turn (a block's last
     16 bytes first, then the whole block), in whatever order it wrote its
     pieces. A fetcher is done at the last write of its file: once a look
     finds the file whole, the file's modification stamp (the system sets
     it at each write) is its finishing time, not the look, which may come
     seconds later on a busy machine and later still for a file written
     out of order. aria2c's fetchers are watched by the same thread and
     timed by the same stamp, so both sides are timed from the same kind
     of event: from the moment a fetcher is asked to fetch (add-movie
     called; aria2c launched) until the last write of its file;
  5. prints every kernel's peer id (vmkctl get-peer-id, with the kernel's
     entry in the trackers' registry) and stops unless they are distinct;
  6. prints the time from the first fetcher's start until every fetcher
     has the film ("all done"), each fetcher's own time (from its own
     start) and mean rate, the mean of the own times, the ratios of both to
     aria2c's (void, and said so, when a fetcher on either side was timed
     at 0 s: its file was whole at its start), the processor time (user + system) of every kernel and of
     every aria2c over the fetch alone, and what each kernel uploaded
     and downloaded during the run (get-flux: MiB since the kernel's start,
     never reset; before/after difference). With --stagger, "all done"
     includes the stagger (the last fetcher starts (N - 1) * S after the
     first) on both sides; the own times do not. Every 5 s a line gives
     the per mille of each kernel fetcher's file found equal. How long
     after its last write each side's files were seen whole is printed
     (the watch's lag, which no longer counts). Processor time runs over
     one span on both sides: from t0 (an aria2c fetcher's from its launch)
     until the watch finds the last file whole. Both seeds check the whole
     film in before t0 (the kernel's check-in, aria2c's --check-integrity),
     so that hashing is in neither figure.
The media servers do not have the film (it is laid out outside their
folder), so every byte comes from another kernel. With --media-server a
second run per N keeps the same seed and N fetchers and also puts the film
in the testbed's media folder with the locator naming its dialect server,
and reports the share of the fetchers' bytes that came from peers (1 -
bytes the media server was asked for / bytes fetched), and for each
fetcher the bytes it asked the media server for (its connection's
handshake names the kernel) and the rest of the film, from peers. Its anchor is
aria2c with the same seeder and the testbed's HTTP media server (Range)
named as a web seed in the metafile ("url-list").

Upload cap: the kernel paces all its uploads with the global upload cap
(globe item 1, "global max uprate"; default 31,744 B/s at start). "default"
runs with it as the kernel sets it, "lifted" sets it to 0 (no cap) on every
kernel with `vmkctl set-globe 1 0` before the fetch. At the default cap one
seed uploads 31 KB/s, so a 100 MB film takes the better part of an hour:
give --deadline accordingly; a run past its deadline reports how far each
kernel got.

aria2c reference (skipped with --no-aria2): the same film as a .torrent
(256 KiB pieces) with the tracker bt_tracker.py of this folder; one aria2c
seeds, N aria2c fetch (DHT, local peer discovery off; every aria2c keeps
seeding until all are done). A fetcher counts as done when the watch sees
its file whole (see 4.), as a kernel's; the time aria2c's own completion
hook (--on-bt-download-complete) fired is printed beside, as how much later
than the file's last write it came (at 100 MiB it may come before: aria2c
writes its last pieces out of its disk cache after the hook), and the all-done and mean own times as
the hook has them. What each aria2c uploaded and downloaded is asked of it over RPC
(--enable-rpc, tellActive) once all are done, from which the seed's share
is printed as for the kernels.

--lifted-link gives every kernel the link pacing settings and profile
items that bench/peerlink --lifted lifts (its LIFTED_SETTINGS and
LIFTED_ITEMS: the reliable-UDP windows and rates, the shared UDP port's
reactor pause and budgets, the transport and file threads' pauses, the
peers' per-step counts, and the scheduling items enable_broadcast_have,
vmp_bit_count_in_slide_window, slide_window_buffering_pos and
task_dispatch_interval); each is named in the output. The threads'
pauses are lifted half as far as the peer link lifts them (SWARM_PAUSES:
the reactor's busy pause 2 ms, the pool's 2 + 4 ms and 4 ms idle, the
reliable-UDP thread's 4 ms, the file thread's 10 ms, the tracker client's
busy pass 4 ms): with many fetchers the shorter ones cost processor and
gain no time. A --set line comes after them in the settings and wins over
a lifted one of the same name.

--media-server-only runs only the media-server run of each N. --set adds a
kernel setting line to every kernel's settings (e.g. the link pacing
settings the swarm tests lift: udpt_upload_floor=50000000); --profile adds
a line to every kernel's profile (its numbered items and dump switches,
with --keep to read the kernels' VelmorinService.diagnose); the run prints
both.

--count-subpieces turns on every kernel's peer dump (enable_peer_dump=1: a
line per request added, sub-piece received and sub-piece served, into its
output file) and counts from it, in sub-pieces: what the seed served, what
it served again to the same fetcher (and how often that fetcher had asked
the seed again), what it served that the fetcher never received (queued or
in flight when the link closed), the fetchers' sub-pieces received again,
and the sub-pieces a fetcher asked of two or more peers or again of one.
The dump slows every kernel: a counting run is not a timing run.

--seed-threads counts, for each thread of the seed kernel and of the first
fetcher, its wakes (voluntary context switches: its timed pauses, waits
for locks and events) and involuntary switches per second and its processor
time over the run, each kernel's wakes per second (all its threads, both
kinds of switch),
and the bytes the seed read from files (its /proc io count, which sockets
do not move) as loads of the whole film: 1.00 when each piece was read once.
The threads are named by their stacks, taken once with gdb before the
fetch (a pause of a second or so while the seed is idle; unnamed without gdb).

--perf records the seed kernel and the first fetcher with `perf record -g`
during the first kernel run (the media-server run with --media-server-only)
and prints their top symbols. --runs repeats
each N, aria2c and kernels interleaved.

Figures: MB is 10^6 bytes; times are wall-clock on this machine, which other
work may share: compare the ratios of one run. Not a test (no ctest entry).
Needs: python3, aria2c (scripts/setup), perf for --perf; vmkerneld, vmkctl
(--bin, default <repo>/build/bin) and the vmtestbed package beside them.
"""

import argparse
import base64
import filecmp
import importlib.util
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
# The on-demand benchmark's testbed, kernel and measuring helpers.
_spec = importlib.util.spec_from_file_location("ondemand_bench", os.path.join(REPO, "bench", "ondemand", "run_bench.py"))
ondemand = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ondemand)
# The peer-link benchmark's list of the link's pacing settings and items.
_spec = importlib.util.spec_from_file_location("peerlink_bench", os.path.join(REPO, "bench", "peerlink", "run_bench.py"))
peerlink = importlib.util.module_from_spec(_spec)
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))
_spec.loader.exec_module(peerlink)

# The threads' pauses lifted half as far as the peer link lifts them: with
# four fetchers the shorter pauses cost each kernel a third more processor
# (about 1,600 wakes a second against 1,100) and finished no sooner; on one
# link they are worth it (each request waits for passes on both sides).
SWARM_PAUSES = {
    "reactor_busy_pause_ms": "2", "udpt_busy_pause_ms": "4", "pool_inner_pause_ms": "2",
    "pool_pause_ms": "4", "pool_idle_pause_ms": "4", "file_thread_pause_ms": "10",
    "tracker_busy_pass_ms": "4",
}
LIFTED_SETTINGS = [(name, SWARM_PAUSES.get(name, value)) for name, value in peerlink.LIFTED_SETTINGS]

log = ondemand.log
fail = ondemand.fail
FILM_NAME = "film.mp4"
PIECE = 262_144
CAP_ITEM = "1"  # globe item of the global upload cap
TARGET_RATIO = 1.5
# A swarm, not a star: the seed uploads at most this share of what the
# fetchers receive; the rest they pass on to each other.
TARGET_SEED_SHARE = 0.5
TARGET_PEER_SHARE = 0.70
# Kernels on one host without a NAT between them ("open": the detector
# answers the address it sees), logged in to the peer trackers at once (a
# login-server value of its own; without one the login waits 25 s).
TESTBED_CONFIG = {"nat_detector": {"mode": "open"}, "login_server": {"extra": 7}}


def make_source(folder, size_mib):
    path = os.path.join(folder, "film-%dMiB.bin" % size_mib)
    if not os.path.exists(path):
        rnd = random.Random(size_mib)
        with open(path + ".part", "wb") as f:
            for _ in range(size_mib):
                f.write(rnd.randbytes(1 << 20))
        os.replace(path + ".part", path)
    return path


def mkfilm(package, source, media):
    env = dict(os.environ, PYTHONPATH=package)
    r = subprocess.run([ondemand.TESTBED_PYTHON, "-m", "vmtestbed.mkfilm", source, media, "--name", FILM_NAME],
                       capture_output=True, text=True, env=env)
    if r.returncode != 0:
        fail("mkfilm: " + r.stderr.strip())
    hash_hex = r.stdout.strip()
    return hash_hex, os.path.join(media, "play", hash_hex, hash_hex + ".vmp")


def stop_all(procs):
    """Asks every process to end, then kills those still running after 10 s."""
    for p in procs:
        p.terminate()
    for p in procs:
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()


def wait(cond, seconds, step=0.1):
    give_up = time.monotonic() + seconds
    while time.monotonic() < give_up:
        if cond():
            return True
        time.sleep(step)
    return cond()


# How often, and in what blocks, a fetcher's file is looked at.
WATCH_PERIOD_S = 0.05
# The sub-piece both sides write in one go: a block whose last bytes are
# the film's is then almost always whole.
WATCH_BLOCK = 16384
# Bytes at the end of a block read first: a block whose last bytes differ
# is not read further in that look.
WATCH_SAMPLE = 16
# Blocks not yet found equal that one look reads, per fetcher, taking them
# in turn (a read costs a few microseconds: all 6,400 blocks of a 100 MiB
# film in every look would cost 20 fetchers a processor).
WATCH_BUDGET = 512


class WholeWatch:
    """Sees each fetcher's file become whole on disk, the same way for the
    kernels and for aria2c: one thread looks at every started fetcher's
    file each WATCH_PERIOD_S. A fetcher's blocks not yet found equal to the
    film's wait in a ring; a look reads the last WATCH_SAMPLE bytes of the
    next WATCH_BUDGET of them, and reads whole those whose last bytes are
    the film's; a block found equal leaves the ring, the others go to its
    back. So a block is read again after at most (blocks left /
    WATCH_BUDGET) looks, in whatever order the fetcher writes its pieces:
    the blocks left near the end are few. A fetcher is done at the first
    look that leaves its ring empty; its time runs from `start` (the moment
    it was asked to fetch) to the file's modification stamp as that look
    finds it: the last write that made it whole. The look itself may come
    late (a starved watch thread, a ring that clears slowly for a file
    written out of order); `lag` keeps by how much, for the report."""

    def __init__(self, source):
        with open(source, "rb") as f:
            self.film = f.read()
        self.blocks = (len(self.film) + WATCH_BLOCK - 1) // WATCH_BLOCK
        self.lock = threading.Lock()
        self.paths = {}
        self.started = {}
        self.left = {}
        self.fds = {}
        self.done = {}
        self.lag = {}
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def start(self, i, paths, at):
        """Fetcher i was asked to fetch at `at` (time.monotonic()); its data
        is in the first of `paths` that exists."""
        with self.lock:
            self.paths[i] = paths
            self.started[i] = at
            self.left.setdefault(i, list(range(self.blocks)))

    def per_mille(self, i):
        """How much of fetcher i's file was found equal to the film."""
        with self.lock:
            return 1000 * (self.blocks - len(self.left.get(i, range(self.blocks)))) // self.blocks

    def times(self):
        """{fetcher: (seconds from its own start, time.monotonic() of its file's last write)}."""
        with self.lock:
            return {i: (at - self.started[i], at) for i, at in self.done.items()}

    def lags(self):
        """Seconds from each done fetcher's last write until a look saw its file whole."""
        with self.lock:
            return dict(self.lag)

    def stop(self):
        self.running = False
        self.thread.join()
        for fd in self.fds.values():
            os.close(fd)
        self.fds.clear()

    def _fd(self, i, paths):
        """A descriptor of fetcher i's file, kept: it follows the file
        through a rename (the kernel's in-progress name to its own)."""
        if i not in self.fds:
            for path in paths:
                try:
                    self.fds[i] = os.open(path, os.O_RDONLY)
                    break
                except OSError:
                    continue
        return self.fds.get(i)

    def _look(self, i, paths):
        fd = self._fd(i, paths)
        if fd is None:
            return False
        film = self.film
        left = self.left[i]
        turn, rest = left[:WATCH_BUDGET], left[WATCH_BUDGET:]
        unequal = []
        for k in turn:
            first = k * WATCH_BLOCK
            end = min(first + WATCH_BLOCK, len(film))
            tail = max(first, end - WATCH_SAMPLE)
            if (os.pread(fd, end - tail, tail) != film[tail:end]
                    or os.pread(fd, end - first, first) != film[first:end]):
                unequal.append(k)
        with self.lock:
            self.left[i] = rest + unequal
        return not rest and not unequal

    def _run(self):
        while self.running:
            with self.lock:
                waiting = [(i, p) for i, p in self.paths.items() if i not in self.done]
            for i, paths in waiting:
                if self._look(i, paths):
                    seen = time.monotonic()
                    # The stamp is wall-clock: brought to the monotonic clock
                    # the start times are on. A stamp before the start (none
                    # should be) counts as the start.
                    written = os.fstat(self.fds[i]).st_mtime_ns / 1e9 - (time.time() - time.monotonic())
                    with self.lock:
                        self.done[i] = min(seen, max(self.started[i], written))
                        self.lag[i] = seen - self.done[i]
            time.sleep(WATCH_PERIOD_S)


def seed(kernel, metafile, hash_hex, source, save):
    code, out, err = kernel.vmkctl("add-movie", metafile, "film", save + "/")
    if code != 0:
        fail("seed add-movie: " + (out + err).strip())
    in_progress = os.path.join(save, FILM_NAME + ".fc!")
    if not wait(lambda: os.path.exists(in_progress), 60):
        fail("the seed made no in-progress file")
    shutil.copyfile(source, in_progress)
    kernel.vmkctl("manage", hash_hex, "3")
    if not wait(lambda: (kernel.progress(hash_hex) or (0, 0))[0] == 1000, 300, 0.25):
        fail("the seed did not check the film in")
    kernel.vmkctl("manage", hash_hex, "1")


def dialect_bytes(received, since_ms, peer_ids):
    """(total, {kernel index: bytes}) the dialect media server was asked for
    since `since_ms`. A connection's handshake names its kernel by its peer
    id, kernel i's being peer_ids[i] (get-peer-id). Each home is a device
    of its own, so the id no longer carries the kernel's listening-port
    offset: read as that offset, it gave every fetcher 0 bytes from the
    media server while the total said otherwise."""
    total = 0
    owner = {}
    index = {pid.upper(): i for i, pid in enumerate(peer_ids) if pid}
    per_kernel = {}
    try:
        with open(os.path.join(received, "media_dialect.log"), errors="replace") as f:
            for line in f:
                x = line.rstrip("\n").split("\t")
                if len(x) >= 5 and x[2] == "handshake":
                    owner[x[1]] = index.get(x[4].upper())
                elif len(x) >= 7 and x[2] == "request" and x[0].isdigit() and int(x[0]) >= since_ms:
                    total += int(x[6])
                    k = owner.get(x[1])
                    per_kernel[k] = per_kernel.get(k, 0) + int(x[6])
    except (OSError, ValueError):
        pass
    return total, per_kernel


def flux_mib(kernel):
    """(download, upload) since the kernel's start in MiB (get-flux), or None."""
    code, out, _ = kernel.vmkctl("--json", "get-flux")
    if code != 0:
        return None
    try:
        reply = json.loads(out)["m_get_flux_resp"]
        return int(reply.get("download_flux", 0)), int(reply.get("up_flux", 0))
    except (ValueError, KeyError, TypeError):
        return None


def peer_id_hex(kernel):
    """The kernel's own peer id as 40 hex digits (vmkctl get-peer-id), or None."""
    code, out, _ = kernel.vmkctl("--json", "get-peer-id")
    if code != 0:
        return None
    try:
        value = json.loads(out)["m_get_peer_id_resp"]["peer_id"]
    except (ValueError, KeyError, TypeError):
        return None
    if len(value) == 40 and all(c in "0123456789abcdefABCDEF" for c in value):
        return value.upper()
    try:
        raw = base64.b64decode(value, validate=True)
    except ValueError:
        return None
    return raw.hex().upper() if len(raw) == 20 else None


def check_peer_ids(kernels):
    """Prints every kernel's peer id and stops the bench unless they are
    distinct: kernels that share one are one peer to the trackers and to
    each other, and the run would measure something else."""
    ids = [peer_id_hex(k) for k in kernels]
    log("    peer ids: " + ", ".join("k%d %s" % (i, pid or "?") for i, pid in enumerate(ids)))
    known = [pid for pid in ids if pid]
    if len(known) != len(ids) or len(set(known)) != len(known):
        fail("the kernels' peer ids are not distinct (or not all answered): %s" % ids)
    return ids


def registry_ids(control_port):
    """The peer ids the trackers' registry holds, or None."""
    try:
        rows = json.loads(urllib.request.urlopen(
            "http://127.0.0.1:%d/control/swarm" % control_port, timeout=10).read())
        return {r["peer_id"].upper() for r in rows}
    except (OSError, ValueError, KeyError, TypeError):
        return None


UDP_PORT_FIELD = re.compile(r"udp port:(\d+)")
IDX_OFS_FIELDS = re.compile(r"\|idx=(\d+)\|ofs=(\d+)\|")


def subpiece_lines(path, *kinds):
    """(kind, (piece, offset), the other end's UDP port) of each peer-dump
    line of `kinds` in a kernel's output."""
    try:
        with open(path, errors="replace") as f:
            for line in f:
                for kind in kinds:
                    at = line.find(kind + "|idx=")
                    if at < 0:
                        continue
                    key, port = IDX_OFS_FIELDS.search(line, at), UDP_PORT_FIELD.search(line, at)
                    if key and port:
                        yield kind, (int(key.group(1)), int(key.group(2))), int(port.group(1))
                    break
    except OSError:
        return


def subpiece_counts(run_dir, ports, count):
    """Counts from the kernels' peer dumps (--count-subpieces) that say where
    the seed's bytes beyond what the fetchers kept went: {name: number of
    sub-pieces}. The seed is kernel 0; `ports` maps a kernel's UDP port to
    its index."""
    seed_port = next((p for p, i in ports.items() if i == 0), None)
    sent = {}  # (fetcher, sub-piece) -> times the seed served it
    for _, key, port in subpiece_lines(os.path.join(run_dir, "k0.out"), "[peer]send_piece"):
        sent[(ports.get(port), key)] = sent.get((ports.get(port), key), 0) + 1
    c = dict.fromkeys(("seed served", "served again to the same fetcher", "asked of the seed again by that fetcher",
                       "fetchers received", "from the seed", "received again", "asked of two or more peers",
                       "asked again of one peer", "the seed served and the fetcher never received"), 0)
    c["seed served"] = sum(sent.values())
    for i in range(1, count):
        out = os.path.join(run_dir, "k%d.out" % i)
        asked, got = {}, {}
        for kind, key, port in subpiece_lines(out, "add_req", "rcv_subpiece"):
            table = asked if kind == "add_req" else got
            table.setdefault(key, []).append(port)
        c["fetchers received"] += sum(len(v) for v in got.values())
        c["received again"] += sum(len(v) - 1 for v in got.values())
        c["asked of two or more peers"] += sum(1 for v in asked.values() if len(set(v)) > 1)
        c["asked again of one peer"] += sum(len(v) - len(set(v)) for v in asked.values())
        for key, times in ((k, t) for (f, k), t in sent.items() if f == i):
            from_seed = got.get(key, []).count(seed_port)
            asked_seed = asked.get(key, []).count(seed_port)
            c["from the seed"] += from_seed
            c["served again to the same fetcher"] += max(0, times - 1)
            c["asked of the seed again by that fetcher"] += max(0, min(times, asked_seed) - 1)
            c["the seed served and the fetcher never received"] += max(0, times - from_seed)
    return c


def kernel_run(a, run_dir, n, cap, media_server, size):
    """One swarm of kernels; a dict of figures."""
    package = a.testbed
    tb = ondemand.Testbed(package, os.path.join(run_dir, "testbed"), ["--config", json.dumps(TESTBED_CONFIG)])
    kernels = []
    result = {"n": n, "cap": cap, "media_server": media_server, "load": [os.getloadavg()[0]]}
    try:
        media = os.path.join(tb.state, "media") if media_server else os.path.join(run_dir, "films")
        hash_hex, metafile = mkfilm(package, a.source, media)
        vmkerneld = os.path.join(a.bin, "vmkerneld")
        settings = tb.settings
        if a.lifted_link:
            settings = os.path.join(run_dir, "settings-lifted.conf")
            peerlink.write_settings(settings, tb.settings, LIFTED_SETTINGS)
        if a.set:
            extended = os.path.join(run_dir, "kernel.conf")
            shutil.copy(settings, extended)
            settings = extended
            with open(settings, "a") as f:
                f.write("".join(line + "\n" for line in a.set))
        # Kernel 0 seeds; the fetchers are kernels 1 to N.
        first = 1
        count = n + first
        for i in range(count):
            # Each home is a device with a peer id of its own (the testbed's
            # settings say device_mac=home).
            docs = os.path.join(run_dir, "k%d" % i, "home", "Documents")
            os.makedirs(docs, exist_ok=True)
            with open(os.path.join(docs, "velmorin.ini"), "w") as f:
                f.write("[participation]\n")
                for name, value in (peerlink.LIFTED_ITEMS if a.lifted_link else []):
                    f.write("%s=%s\n" % (name, value))
                f.write("".join(line + "\n" for line in a.profile))
                if a.count_subpieces:
                    f.write("enable_peer_dump=1\n")
            kernels.append(ondemand.Kernel(a.bin, vmkerneld, os.path.join(run_dir, "k%d" % i, "home"), settings,
                                           os.path.join(run_dir, "k%d.out" % i)))
        result["peer_ids"] = check_peer_ids(kernels)
        ports = {}
        if a.count_subpieces:
            for i, k in enumerate(kernels):
                for _, port in peerlink.udp_port_of(k.proc.pid):
                    ports[port] = i
        saves = [os.path.join(run_dir, "k%d" % i, "save") for i in range(count)]
        for s in saves:
            os.makedirs(s, exist_ok=True)
        seed(kernels[0], metafile, hash_hex, a.source, saves[0])
        if media_server:
            # The fetchers find the dialect server alone (the locator names both by default).
            urllib.request.urlopen(urllib.request.Request(
                "http://127.0.0.1:%d/control/locator" % tb.ports["control"], data=b'{"mode": "dialect"}',
                method="POST"), timeout=10).read()
        if cap == "lifted":
            for k in kernels:
                k.vmkctl("set-globe", CAP_ITEM, "0")
        fetchers = list(range(first, count))
        # A whole film is not announced; the seed enters the trackers'
        # answers with its peer-tracker report.
        swarm_url = "http://127.0.0.1:%d/control/swarm?hash=%s" % (tb.ports["control"], hash_hex)
        if not wait(lambda: json.loads(urllib.request.urlopen(swarm_url, timeout=10).read()), 120, 0.2):
            fail("the seed never reached the trackers' registry")
        perfs = {}
        if a.perf:
            # The seed and the first fetcher: where a sender's and a
            # receiver's time goes.
            for name, k in (("seed", kernels[0]), ("fetcher k1", kernels[1])):
                data = os.path.join(run_dir, "perf-%s.data" % name.split()[-1])
                perfs[name] = (subprocess.Popen(["perf", "record", "-g", "-o", data, "-p", str(k.proc.pid)],
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), data)
        if a.seed_threads:
            names = {i: thread_names(kernels[i].proc.pid) for i in (0, first)}
            threads0 = {i: thread_counts(kernels[i].proc.pid) for i in (0, first)}
            wakes0 = [process_wakes(k.proc.pid) for k in kernels]
        cpu0 = [ondemand.cpu_seconds(k.proc.pid) or 0.0 for k in kernels]
        flux0 = [flux_mib(k) for k in kernels]
        watch = WholeWatch(a.source)
        t0 = time.monotonic()
        t0_ms = int(time.time() * 1000)
        # Each fetcher has a thread of its own that asks it to fetch at its
        # start (t0, or t0 + (i - 1) * stagger): its time runs from the
        # moment add-movie is called, as an aria2c fetcher's runs from the
        # moment it is launched, until the watch sees its file whole.
        added = {}
        lock = threading.Lock()

        def fetch(i):
            start = t0 + (i - first) * a.stagger
            time.sleep(max(0.0, start - time.monotonic()))
            watch.start(i, [os.path.join(saves[i], FILM_NAME + ".fc!"), os.path.join(saves[i], FILM_NAME)],
                        time.monotonic())
            began = time.monotonic()
            code, out, err = kernels[i].vmkctl("add-movie", metafile, "film", saves[i] + "/")
            if code == 0:
                kernels[i].vmkctl("manage", hash_hex, "1")
            with lock:
                added[i] = (time.monotonic() - began, code, (out + err).strip())

        threads = [threading.Thread(target=fetch, args=(i,), daemon=True) for i in fetchers]
        for t in threads:
            t.start()
        next_line = t0 + 5
        while len(watch.times()) < len(fetchers) and time.monotonic() - t0 < a.deadline:
            time.sleep(0.1)
            with lock:
                refused = [i for i, v in added.items() if v[1] != 0]
            if refused:
                watch.stop()
                fail("add-movie: " + added[refused[0]][2])
            if time.monotonic() >= next_line:
                log("    %3.0f s: %s" % (time.monotonic() - t0,
                                         " ".join("k%d=%d" % (i, watch.per_mille(i)) for i in fetchers)))
                next_line += 5
        watch.stop()
        # Processor time over the fetch alone, read as the last file is seen
        # whole (aria2c's is read at the same point of its run): perf's end
        # and the get-flux calls below would add idle passes to it.
        result["cpu"] = [(ondemand.cpu_seconds(k.proc.pid) or 0.0) - c for k, c in zip(kernels, cpu0)]
        result["load"].append(os.getloadavg()[0])
        for t in threads:
            t.join()
        done = watch.times()
        result["lag"] = list(watch.lags().values())
        result["added"] = max((v[0] for v in added.values()), default=0.0)
        wall = time.monotonic() - t0
        for name, (proc, data) in perfs.items():
            proc.send_signal(signal.SIGINT)
            proc.wait(60)
            result.setdefault("perf", {})[name] = ondemand.perf_top(data)
        # get-flux counts since the kernel's start, in whole MiB (never reset).
        flux1 = [flux_mib(k) for k in kernels]
        result["uploaded"] = [f1[1] - f0[1] if f0 and f1 else None for f0, f1 in zip(flux0, flux1)]
        result["downloaded"] = [f1[0] - f0[0] if f0 and f1 else None for f0, f1 in zip(flux0, flux1)]
        if a.seed_threads:
            span = time.monotonic() - t0
            result["seed_threads"] = seed_threads(names[0], threads0[0], thread_counts(kernels[0].proc.pid),
                                                  span, size)
            result["seed_threads"].append("the first fetcher (k%d):" % first)
            result["seed_threads"] += seed_threads(names[first], threads0[first],
                                                   thread_counts(kernels[first].proc.pid), span, 0)
            woken = [process_wakes(k.proc.pid) - w for k, w in zip(kernels, wakes0)]
            result["seed_threads"].append("wakes per second, each kernel (seed first): " +
                                          ", ".join("%.0f" % (w / span) for w in woken))
        result["times"] = {i: done[i][0] if i in done else None for i in fetchers}
        result["progress"] = {i: watch.per_mille(i) for i in fetchers}
        result["all"] = max(v[1] for v in done.values()) - t0 if len(done) == len(fetchers) else None
        result["wall"] = wall
        if a.count_subpieces:
            result["subpieces"] = subpiece_counts(run_dir, ports, count)
        # What peers see: every kernel's id entered the trackers' registry
        # as itself (a registry keyed by peer id holds one row for a shared id).
        held = registry_ids(tb.ports["control"])
        if held is not None:
            missing = [i for i, pid in enumerate(result["peer_ids"]) if pid not in held]
            log("    the trackers' registry holds %d peer ids; %s" % (
                len(held), "every kernel's" if not missing else "not those of " + ", ".join("k%d" % i for i in missing)))
        equal = 0
        for i in fetchers:
            data = ondemand.find_data_file(saves[i], size)
            if data is not None and filecmp.cmp(data, a.source, shallow=False):
                equal += 1
        result["equal"] = equal
        if media_server:
            asked, per_kernel = dialect_bytes(os.path.join(tb.state, "received"), t0_ms, result["peer_ids"])
            fetched = size * len(fetchers)
            result["peer_share"] = max(0.0, 1.0 - asked / fetched) if fetched else None
            result["ms_bytes"] = asked
            result["ms_per_fetcher"] = {i: per_kernel.get(i, 0) for i in fetchers}
    finally:
        for k in kernels:
            ondemand.stop_kernel(k, "swarm")
        tb.stop()
    return result


def make_torrent(source, announce, out, web_seed=None):
    import hashlib
    pieces = []
    with open(source, "rb") as f:
        while True:
            block = f.read(PIECE)
            if not block:
                break
            pieces.append(hashlib.sha1(block).digest())
    from bt_tracker import bencode
    info = {"length": os.path.getsize(source), "name": FILM_NAME, "piece length": PIECE, "pieces": b"".join(pieces)}
    meta = {"announce": announce, "info": info}
    if web_seed:
        meta["url-list"] = web_seed
    with open(out, "wb") as f:
        f.write(bencode(meta))


# Run by aria2c when a download is complete, before it goes on seeding
# (--on-bt-download-complete; arguments: GID, file count, first file's
# path): the wall-clock time goes into "<path>.done".
COMPLETE_HOOK = """#!/bin/sh
date +%s.%N > "$3.done.part" && mv "$3.done.part" "$3.done"
"""


def aria2_done_at(path):
    """The wall-clock time aria2c's hook recorded for `path`, or None."""
    try:
        with open(path + ".done") as f:
            return float(f.read().strip())
    except (OSError, ValueError):
        return None


# aria2c i listens for peers on listen_port(i) and for RPC (asked what it
# uploaded) RPC_PORT_OFFSET above.
RPC_PORT_OFFSET = 10000


def listen_port(i):
    return 7000 + (os.getpid() % 500) * 20 + i


def aria2_run(a, run_dir, n, size, web_seed=False):
    """The same topology with aria2c; a dict of figures. With web_seed the
    metafile also names the testbed's media server (HTTP, with Range) as a
    web seed, beside the seeding aria2c: the anchor of the media-server run."""
    sys.path.insert(0, HERE)
    port_file = os.path.join(run_dir, "tracker.port")
    tracker = subprocess.Popen([sys.executable, os.path.join(HERE, "bt_tracker.py"), port_file])
    procs = []
    tb = None
    result = {"n": n, "load": [os.getloadavg()[0]]}
    try:
        url = None
        if web_seed:
            tb = ondemand.Testbed(a.testbed, os.path.join(run_dir, "testbed"),
                                  ["--config", json.dumps(TESTBED_CONFIG)])
            hash_hex, _ = mkfilm(a.testbed, a.source, os.path.join(tb.state, "media"))
            url = "http://127.0.0.1:%d/play/%s/%s" % (tb.ports["media_server"], hash_hex, FILM_NAME)
        if not wait(lambda: os.path.exists(port_file) and open(port_file).read().strip(), 60):
            fail("bt_tracker.py did not start")
        port = int(open(port_file).read())
        torrent = os.path.join(run_dir, "film.torrent")
        make_torrent(a.source, "http://127.0.0.1:%d/announce" % port, torrent, url)
        hook = os.path.join(run_dir, "complete-hook.sh")
        with open(hook, "w") as f:
            f.write(COMPLETE_HOOK)
        os.chmod(hook, 0o755)
        dirs = [os.path.join(run_dir, "a%d" % i) for i in range(n + 1)]
        for d in dirs:
            os.makedirs(d, exist_ok=True)
        shutil.copyfile(a.source, os.path.join(dirs[0], FILM_NAME))
        common = ["aria2c", "--enable-dht=false", "--enable-dht6=false", "--bt-enable-lpd=false",
                  "--file-allocation=none", "--summary-interval=0", "--console-log-level=error",
                  "--seed-ratio=0.0", "--on-bt-download-complete=" + hook,
                  "--max-overall-upload-limit=0", "--bt-tracker-interval=5", "--bt-max-peers=55",
                  "--disable-ipv6=true"]
        t0 = None
        watch = WholeWatch(a.source)
        started_wall = {}
        launched = []
        for i, d in enumerate(dirs):
            if i > 1 and a.stagger > 0:
                time.sleep(max(0.0, t0 + (i - 1) * a.stagger - time.monotonic()))
            argv = common + ["--listen-port=%d" % listen_port(i), "--enable-rpc",
                             "--rpc-listen-port=%d" % (listen_port(i) + RPC_PORT_OFFSET)]
            # The seeder checks its file in first; fetchers start from nothing.
            argv += ["--check-integrity=%s" % ("true" if i == 0 else "false"), "--dir", d, torrent]
            if i > 0:
                watch.start(i, [os.path.join(d, FILM_NAME)], time.monotonic())
                started_wall[i] = time.time()
            procs.append(subprocess.Popen(argv, stdout=open(os.path.join(run_dir, "a%d.out" % i), "w"),
                                          stderr=subprocess.STDOUT))
            launched.append(time.monotonic())
            if i == 0:
                # The fetchers start once the tracker knows the seeder, as the
                # kernels' fetchers start once the registry holds the seed.
                if not wait(lambda: " " in urllib.request.urlopen(
                        "http://127.0.0.1:%d/peers" % port, timeout=10).read().decode(), 120, 0.2):
                    fail("the aria2c seeder never announced")
                t0 = time.monotonic()
                # The seeder's processor time counts from here, as the seed
                # kernel's does: each has checked the whole film in before
                # (aria2c's --check-integrity, the kernel's check-in), and
                # neither check is part of the fetch.
                seed_cpu0 = ondemand.cpu_seconds(procs[0].pid) or 0.0
        while len(watch.times()) < n and time.monotonic() - t0 < a.deadline:
            time.sleep(0.05)
        watch.stop()
        # The fetchers' from their launch (the fetch's start), the seeder's
        # from t0: the same span as the kernels'.
        result["cpu"] = [(ondemand.cpu_seconds(p.pid) or 0.0) - (seed_cpu0 if i == 0 else 0.0)
                         for i, p in enumerate(procs)]
        if a.seed_threads:
            # Over each one's whole life (the seeder's check-in included).
            result["seed_threads"] = ["wakes per second, each aria2c over its life (seeder first): " + ", ".join(
                "%.0f" % (process_wakes(p.pid) / max(1e-3, time.monotonic() - started))
                for p, started in zip(procs, launched))]
        result["load"].append(os.getloadavg()[0])
        done = watch.times()
        result["lag"] = list(watch.lags().values())
        # aria2c's own completion hook, for comparison with the watch.
        wait(lambda: all(aria2_done_at(os.path.join(dirs[i], FILM_NAME)) for i in done), 2, 0.05)
        hook = {i: aria2_done_at(os.path.join(dirs[i], FILM_NAME)) for i in done}
        result["hook_late"] = [hook[i] - started_wall[i] - done[i][0] for i in done if hook[i] is not None]
        if len(done) == n and None not in hook.values():
            # The same figures as aria2c's own hook has them.
            result["hook_all"] = max(hook.values()) - started_wall[1]
            result["hook_mean"] = sum(hook[i] - started_wall[i] for i in done) / n
        # What each aria2c uploaded and downloaded, as it counts them (every
        # aria2c still runs: the fetchers seed until all are done).
        traffic = [aria2_traffic(listen_port(i) + RPC_PORT_OFFSET) for i in range(n + 1)]
        if None not in traffic:
            result["uploaded"] = [t[0] / 2**20 for t in traffic]
            result["downloaded"] = [t[1] / 2**20 for t in traffic]
        result["times"] = {i: done[i][0] if i in done else None for i in range(1, n + 1)}
        result["progress"] = {i: watch.per_mille(i) for i in range(1, n + 1)}
        result["all"] = max(v[1] for v in done.values()) - t0 if len(done) == n else None
        result["equal"] = sum(1 for i in range(1, n + 1)
                              if os.path.exists(os.path.join(dirs[i], FILM_NAME))
                              and filecmp.cmp(os.path.join(dirs[i], FILM_NAME), a.source, shallow=False))
        if tb is not None:
            result["ms_bytes"] = sum(range_bytes(line) for line in media_log_lines(tb.state))
            fetched = size * n
            result["peer_share"] = max(0.0, 1.0 - result["ms_bytes"] / fetched) if fetched else None
    finally:
        stop_all(procs)
        tracker.terminate()
        tracker.wait()
        if tb is not None:
            tb.stop()
    return result


def aria2_traffic(rpc_port):
    """(uploaded, downloaded) bytes of the one download of the aria2c
    listening for RPC on `rpc_port` (its tellActive), or None."""
    body = json.dumps({"jsonrpc": "2.0", "id": "1", "method": "aria2.tellActive",
                       "params": [["uploadLength", "completedLength"]]}).encode()
    try:
        reply = json.loads(urllib.request.urlopen(urllib.request.Request(
            "http://127.0.0.1:%d/jsonrpc" % rpc_port, data=body), timeout=5).read())
        rows = reply["result"]
        return sum(int(r["uploadLength"]) for r in rows), sum(int(r["completedLength"]) for r in rows)
    except (OSError, ValueError, KeyError, TypeError):
        return None


def media_log_lines(state):
    try:
        with open(os.path.join(state, "received", "media.log"), errors="replace") as f:
            return [line.rstrip("\n") for line in f if "/play/" in line and FILM_NAME in line]
    except OSError:
        return []


def range_bytes(line):
    """Bytes a media.log line's Range asked for ("bytes=A-B"); 0 when open or none."""
    field = line.split("\t")[-1]
    if not field.startswith("bytes="):
        return 0
    first, _, last = field[len("bytes="):].partition("-")
    try:
        return int(last) - int(first) + 1
    except ValueError:
        return 0


def fmt_s(value):
    return "%.1f s" % value if value is not None else "-"


def thread_counts(pid):
    """{thread id: (voluntary switches, involuntary switches, processor
    ticks)} of a live process, and its io counts (rchar, syscr)."""
    threads = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return threads, {}
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                status = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        vol = re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M)
        invol = re.search(r"^nonvoluntary_ctxt_switches:\s+(\d+)", status, re.M)
        if vol and invol:
            threads[tid] = (int(vol.group(1)), int(invol.group(1)), int(fields[11]) + int(fields[12]))
    io = {}
    try:
        with open("/proc/%d/io" % pid) as f:
            io = {k: int(v) for k, v in (line.split(": ") for line in f.read().splitlines())}
    except (OSError, ValueError):
        pass
    return threads, io


def process_wakes(pid):
    """Context switches (voluntary and involuntary) of every thread of a live process."""
    threads, _ = thread_counts(pid)
    return sum(v + n for v, n, _ in threads.values())


def thread_names(pid):
    """{thread id: the first frames of its stack that say what it runs},
    from one gdb look (empty without gdb)."""
    if shutil.which("gdb") is None:
        return {}
    try:
        out = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 14"],
                             capture_output=True, text=True, timeout=120).stdout
    except subprocess.TimeoutExpired:
        return {}
    names = {}
    skip = re.compile(r"(__|clock_nanosleep|nanosleep|sleep_ms|std::|pthread|start_thread|clone|poll$|\?\?|"
                      r"VM::|syscall|futex|operator\(\)$)")
    for block in re.split(r"\n(?=Thread \d+ )", out):
        m = re.match(r"Thread \d+ \(Thread 0x[0-9a-f]+ \(LWP (\d+)\)", block)
        if not m:
            continue
        frames = re.findall(r"#\d+\s+(?:0x[0-9a-f]+ in )?([^\s(]+)", block)
        kept = [f for f in frames if not skip.match(f)]
        # A thread running a lambda shows its owner inside the template's name.
        owner = re.search(r"(\w+::CVm\w+::\w+)", " ".join(frames))
        names[m.group(1)] = kept[0] if kept else owner.group(1) if owner else frames[0] if frames else "?"

    return names


def seed_threads(names, before, after, seconds, size):
    """Lines: each seed thread's wakes and processor time over the run."""
    (t0, io0), (t1, io1) = before, after
    lines = []
    if io0 and io1 and size:
        lines.append("seed read from files: %.1f MiB, %.2f loads of the film (%d reads)" % (
            (io1["rchar"] - io0["rchar"]) / 2**20, (io1["rchar"] - io0["rchar"]) / size, io1["syscr"] - io0["syscr"]))
    hz = os.sysconf("SC_CLK_TCK")
    for tid in sorted(t1, key=int):
        if tid not in t0:
            continue
        (v0, n0, c0), (v1, n1, c1) = t0[tid], t1[tid]
        if v1 == v0 and n1 == n0:
            continue
        lines.append("thread %-7s %-44s wakes %6.0f/s, involuntary %5.0f/s, processor %.2f s" % (
            tid, names.get(tid, "?")[:44], (v1 - v0) / seconds, (n1 - n0) / seconds, (c1 - c0) / hz))
    return lines


def timed_at_zero(r):
    """The fetchers whose own time is 0 s: the watch found the file's last
    write at or before the fetcher's start (a stamp it clamps to the start),
    so the time is not a fetch's. A run with one has no mean and no ratios:
    a 0 s in the mean once made a staggered aria2c run read 1.6 s where its
    own hook said 12.8 s, and every ratio against it was wrong."""
    return sorted(i for i, t in r["times"].items() if t is not None and t <= 0)


def mean_time(r):
    """The mean of the fetchers' own times, or None unless all finished
    with a true time (none timed at 0 s)."""
    times = list(r["times"].values())
    if not times or None in times or timed_at_zero(r):
        return None
    return sum(times) / len(times)


def fetcher_time(t, size, per_mille):
    """One fetcher's own time and mean rate; how far it got when it did
    not finish; a time of 0 s said as such (not a fetch's time)."""
    if t is None:
        return "%s‰" % per_mille
    if t <= 0:
        return "0 s (whole at its start: not timed)"
    return "%.1f s %.0f MB/s" % (t, size / t / 1e6)


def report(label, r, size, ref=None):
    times = r["times"]
    line = "  %-34s all done: %-9s own time, mean: %-9s byte-equal %d/%d  cpu %s" % (
        label, fmt_s(r["all"]), fmt_s(mean_time(r)), r["equal"], len(times), " ".join("%.2f" % c for c in r["cpu"]))
    void = [(who, i) for who, run in (("this run", r), ("the anchor", ref)) if run is not None
            for i in timed_at_zero(run)]
    if void:
        line += "  ratios void: %s" % ", ".join("k%d of %s timed at 0 s" % (i, who) for who, i in void)
    elif ref is not None and r["all"] and ref.get("all"):
        line += "  ratio %.2f all done, %s own time (target <= %.1f)" % (
            r["all"] / ref["all"],
            "%.2f" % (mean_time(r) / mean_time(ref)) if mean_time(r) and mean_time(ref) else "-", TARGET_RATIO)
    if len(r.get("load", [])) == 2:
        line += "  load %.0f-%.0f" % tuple(r["load"])
    log(line)
    # Each fetcher's own time, from the moment it was asked to fetch until
    # its file was seen whole; with its mean rate, or how far it got.
    log("      per fetcher: " + ", ".join(
        "k%d %s" % (i, fetcher_time(t, size, r.get("progress", {}).get(i, "-")))
        for i, t in sorted(times.items())))
    if r.get("lag"):
        log("      files seen whole %.2f to %.2f s after their last write (not counted)"
            % (min(r["lag"]), max(r["lag"])))
    if r.get("hook_late"):
        log("      aria2c's completion hook came %.2f to %.2f s after the file's last write (negative: before)"
            % (min(r["hook_late"]), max(r["hook_late"])))
    if "hook_all" in r:
        log("      by aria2c's own hook: all done %s, own time, mean: %s" % (fmt_s(r["hook_all"]), fmt_s(r["hook_mean"])))
    if "peer_share" in r and r["peer_share"] is not None:
        log("      bytes from peers: %.1f %% (media server asked for %.1f MB; target >= %.0f %%)"
            % (100 * r["peer_share"], r["ms_bytes"] / 1e6, 100 * TARGET_PEER_SHARE))
    if r.get("ms_per_fetcher"):
        # A fetcher's film minus what it asked the media server for came from peers.
        log("      per fetcher, MB from peers / from the media server: " + ", ".join(
            "k%d %.1f / %.1f" % (i, max(0, size - b) / 1e6, b / 1e6) for i, b in sorted(r["ms_per_fetcher"].items())))


def report_extra(r):
    if "added" in r:
        log("      the slowest add (add-movie and start) took %.2f s" % r["added"])
    if r.get("uploaded"):
        mib = lambda v: "-" if v is None else "%.0f" % v
        # The kernels' get-flux counts since the start; aria2c's own counts
        # (RPC tellActive) since its start.
        log("      during the run (%s, MiB): seed uploaded %s; fetchers uploaded %s, downloaded %s" % (
            "aria2c's counts" if "hook_late" in r else "get-flux", mib(r["uploaded"][0]),
            " ".join(mib(u) for u in r["uploaded"][1:]), " ".join(mib(d) for d in r["downloaded"][1:])))
        received = [d for d in r["downloaded"][1:] if d is not None]
        if r["uploaded"][0] is not None and received and sum(received) > 0:
            # The seed's upload over the fetchers' download: bytes the seed
            # sent again or sent on a link that closed count in the first
            # and not in the second, so the share can pass 100 %.
            log("      seed's upload over the fetchers' download (resent and lost bytes included): "
                "%.0f %% (%.0f of %.0f MiB; target <= %.0f %%)" % (
                100.0 * r["uploaded"][0] / sum(received), r["uploaded"][0], sum(received),
                100 * TARGET_SEED_SHARE))
            sent = [u for u in r["uploaded"] if u is not None]
            if len(sent) == len(r["uploaded"]):
                # Every byte sent is counted by its receiver as received,
                # duplicates included: what is sent beyond what is received
                # was sent and never arrived (lost with a closed link).
                log("      sent by all, received by all: %.0f / %.0f MiB (%+.0f)" % (
                    sum(sent), sum(received), sum(sent) - sum(received)))
    if r.get("subpieces"):
        c = r["subpieces"]
        log("      sub-pieces (peer dumps): " + "; ".join("%s %d" % kv for kv in c.items()))
    for row in r.get("seed_threads", []):
        log("      " + row)
    for name, rows in sorted(r.get("perf", {}).items()):
        log("      perf %s:" % name)
        for row in rows:
            log("        " + row)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", default=os.path.join(REPO, "build", "bin"))
    ap.add_argument("--testbed", default=None)
    ap.add_argument("--size-mib", type=int, default=100)
    ap.add_argument("--fetchers", default="4,9,19")
    ap.add_argument("--caps", default="lifted,default")
    ap.add_argument("--deadline", type=float, default=300)
    ap.add_argument("--media-server", action="store_true")
    ap.add_argument("--media-server-only", action="store_true")
    ap.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--profile", action="append", default=[], metavar="KEY=VALUE",
                    help="a line of every kernel's profile section (numbered items, dumps: enable_kernel_dump=1)")
    ap.add_argument("--runs", type=int, default=1, help="runs per N, kernels and aria2c interleaved")
    ap.add_argument("--stagger", type=float, default=0.0, metavar="S",
                    help="fetchers join S seconds apart (kernels and aria2c alike), as viewers arrive")
    ap.add_argument("--no-aria2", action="store_true")
    ap.add_argument("--perf", action="store_true")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--count-subpieces", action="store_true",
                    help="every kernel dumps its peers' requests and sub-pieces (enable_peer_dump=1): the run "
                         "counts the seed's sub-pieces served again, never received, and the fetchers' re-asks")
    ap.add_argument("--seed-threads", action="store_true",
                    help="each seed thread's wakes and processor time over the run, and the film's loads from files")
    ap.add_argument("--lifted-link", action="store_true",
                    help="every kernel gets the link pacing settings and items bench/peerlink --lifted lifts")
    a = ap.parse_args()
    a.bin = os.path.abspath(a.bin)
    a.testbed = a.testbed or os.path.join(a.bin, "..", "share", "vmtestbed")
    cache = os.path.join(REPO, "build", "bench-swarm")
    os.makedirs(cache, exist_ok=True)
    a.source = make_source(cache, a.size_mib)
    size = os.path.getsize(a.source)
    work = tempfile.mkdtemp(prefix="vmswarm-bench.")
    log("swarm benchmark: film %.1f MB, fetchers %s, upload cap %s, deadline %.0f s, run folder %s"
        % (size / 1e6, a.fetchers, a.caps, a.deadline, work))
    log("  fetchers start %s; each fetcher's own time counts from the moment it is asked to fetch (add-movie "
        "called, aria2c launched) until the last write of its file (its modification stamp once a look, every "
        "%.2f s, finds it whole), all done from the first's start; kernels and aria2c alike" % ("%.1f s apart" % a.stagger if a.stagger else "together", WATCH_PERIOD_S))
    log("  upload cap: globe item %s (global max uprate); default = as the kernel sets it (31,744 B/s), "
        "lifted = set to 0 on every kernel" % CAP_ITEM)
    log("  link pacing: %s" % ("lifted: " + ", ".join("%s=%s" % kv for kv in LIFTED_SETTINGS + peerlink.LIFTED_ITEMS)
                                if a.lifted_link else "the kernel's defaults (--lifted-link lifts them)"))
    log("  kernel settings added: %s; profile lines added: %s" % (", ".join(a.set) or "none",
                                                                 ", ".join(a.profile) or "none"))
    a.media_server = a.media_server or a.media_server_only
    try:
        perf_left = a.perf
        for n in [int(x) for x in a.fetchers.split(",")]:
            log("N = %d fetchers" % n)
            for run in range(a.runs):
                if a.runs > 1:
                    log("  run %d of %d" % (run + 1, a.runs))
                tag = "%d-%d" % (n, run)
                ref = None
                if not a.no_aria2 and not a.media_server_only:
                    d = os.path.join(work, "aria2-" + tag)
                    os.makedirs(d)
                    ref = aria2_run(a, d, n, size)
                    report("aria2c (1 seed, %d fetchers)" % n, ref, size)
                    report_extra(ref)
                for cap in [] if a.media_server_only else a.caps.split(","):
                    d = os.path.join(work, "kernels-%s-%s" % (tag, cap))
                    os.makedirs(d)
                    a.perf = perf_left and cap == "lifted"
                    r = kernel_run(a, d, n, cap, False, size)
                    report("kernels, cap %s" % cap, r, size, ref)
                    report_extra(r)
                    perf_left = perf_left and not a.perf
                if a.media_server:
                    ws_ref = None
                    if not a.no_aria2:
                        d = os.path.join(work, "aria2-ws-" + tag)
                        os.makedirs(d)
                        ws_ref = aria2_run(a, d, n, size, web_seed=True)
                        report("aria2c + web seed (media server)", ws_ref, size)
                    d = os.path.join(work, "kernels-ms-" + tag)
                    os.makedirs(d)
                    # --perf records the media-server run when no run without one did.
                    a.perf = perf_left
                    r = kernel_run(a, d, n, "lifted", True, size)
                    report("kernels + media server, cap lifted", r, size, ws_ref)
                    report_extra(r)
                    perf_left = perf_left and not a.perf
    finally:
        if a.keep:
            log("run folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
