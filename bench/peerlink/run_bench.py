#!/usr/bin/env python3
"""Peer link benchmark: two kernels on loopback move one film over reliable
UDP, one holding the whole film, the other fresh, linked through the
configured-peers items of the fresh kernel's profile (only configured peers
are used, so no media server takes part).

    bench/peerlink/run_bench.py [--bin DIR] [--testbed DIR] [--size-mib N] [--deadline S]
                                [--set NAME=VALUE ...] [--compare NAME=VALUE ...]
                                [--item NAME=VALUE ...] [--compare-item NAME=VALUE ...]
                                [--lifted] [--keep-cap] [--perf [--perf-record OPTIONS]] [--dump]
                                [--timeline] [--keep]

What it does, in one run:
  1. makes (once) a film with ffmpeg, about N MiB (default 64), cached in
     <repo>/build/bench-peerlink/, and lays it out for the media servers
     with the testbed's mkfilm;
  2. the seed: starts vmtestbed and a vmkerneld that fetches the film from
     the media-server stand-ins to 1000 per mille; then stops vmtestbed, so
     the media servers are gone;
  3. lifts the seed's upload cap (`vmkctl set-globe 1 0`) unless --keep-cap;
  4. the fetcher: a fresh vmkerneld whose profile names the seed as its only
     peer (items just_peer_ip/_port/_udp_port, enable_force_peer); adds the
     film with the metafile it already holds (add-movie) and starts it;
  5. polls the fetcher's sub-piece count (one sub-piece is 16 KiB) and its
     progress until 1000 per mille or --deadline, and prints: time to the
     first 64 KiB, time to the whole film, the rate, the rate after the
     first 64 KiB (the link's start left out), CPU seconds of both kernels,
     and whether the file is byte-equal to the film.

Settings: --set NAME=VALUE puts a kernel setting (the settings table,
`vmkerneld --settings`) into both kernels' settings file for every run.
--compare NAME=VALUE runs the fetch once more with that setting added, so
one run shows the figures with and without it side by side (the seed is
restarted for each fetch, so each fetch starts from fresh connections).
Every setting given is named in the output. --item NAME=VALUE (and
--compare-item) does the same with a numbered profile item of both kernels'
velmorin.ini (e.g. Send_MiniReq_Num, conmax_resp_count).

--lifted adds, for every fetch, every setting and item that paces a link
below what loopback carries (LIFTED below: the reliable-UDP upload limits
and windows, the shared UDP port's reactor pause, datagram budgets and socket buffers,
the download rate of a peer that unchoked us, the seed's upload rate per
peer, the grid's dispatch period (the fetcher's progress moves only then),
the reliable-UDP, file and pool threads' pauses, the peers' request and serve counts per work step, the
on-demand task's far-ahead rate, the dispatch start delay, all mini
requests of a sub-piece sent at once and a response queue that takes the
fetcher's window; and the scheduling items "enable_broadcast_have" = 1,
"vmp_bit_count_in_slide_window" = 512 and "slide_window_buffering_pos" =
1000000: singles to every peer, a longer window, duplicates on any piece);
each is a default of the system, kept as it is unless lifted.

--perf records both kernels with `perf record -g` (or --perf-record's
options) during the first fetch and prints their top symbols. --timeline
prints every progress poll of the fetcher (seconds since the add: per mille). --dump switches on the reliable-UDP and peer
dump lines of both kernels (their output files in the kept run folder:
"|peer send req|", "[peer]rcv_request", "|send minipiece|" ... with the
kernel clock's "time=" on every line) to follow one request through both.

Figures: MB is 10^6 bytes; times are wall-clock on this machine, which
other work may share. Not a test (no ctest entry).

Needs: python3, ffmpeg, ss (iproute2); vmkerneld and vmkctl (--bin,
default <repo>/build/bin) and the vmtestbed package (--testbed, default
<bin>/../share/vmtestbed); perf for --perf.
"""

import argparse
import filecmp
import http.client
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))

import run_bench as ondemand  # noqa: E402  (shared helpers: film, testbed, kernel, CPU, perf)

TARGET_RATE_MB_S = 20.0
LIFTED_SETTINGS = [
    ("udpt_upload_floor", "50000000"), ("udpt_connection_start_rate", "50000000"),
    ("udpt_announce_per_tick", "64"), ("udpt_receive_buffers", "64"), ("udpt_min_window", "1000"),
    ("peer_udpt_request_window", "256"), ("peer_requests_per_step", "64"), ("peer_serves_per_step", "64"),
    # The seed's media-server links, while its download runs far ahead:
    # their one 8 s pause, their batch of 16 requests and window of 16.
    ("media_server_pause_ms", "0"), ("media_server_batch", "64"), ("media_server_large_window", "64"),
    ("ondemand_far_ahead_rate", "1000000000"), ("task_dispatch_start_delay", "0"),
    # The shared UDP port: the socket reactor's 20 ms pause per busy pass and
    # its 56/55 datagrams per notification cap the port at about 3.7 MB/s;
    # the reliable-UDP thread's 20 ms pass is paid on every hop.
    ("reactor_busy_pause_ms", "1"), ("udp_read_budget", "1024"), ("udp_write_budget", "1024"),
    ("udpt_busy_pause_ms", "2"),
    # A TCP peer connection (the seed's media-server links) reads one 33,792
    # byte read area per reactor notification and encodes one message per
    # work step of the pool.
    ("tcp_read_budget", "1048576"), ("tcp_send_messages", "16"),
    # The shared port's socket buffers (512 KiB) overflow under a lifted
    # window's bursts: a datagram lost at the end of the film is asked for
    # again only after the reliable-UDP time-out (about a second).
    ("udp_socket_buffer", "4194304"),
    # A piece a peer asks for that is not in the seed's piece cache is read
    # in the file thread's next pass, every 100 ms.
    ("file_thread_pause_ms", "5"),
    # The kernel's pool pass (10 + 20 ms) carries every peer message: a
    # request and its answer wait for several passes on both kernels.
    ("pool_inner_pause_ms", "1"), ("pool_pause_ms", "2"),
    # A kernel idle for 5 s runs its pool pass every 100 ms: the add and
    # start commands, the task's start and its first announce each wait for
    # passes, as do the tracker client's passes (100 ms, 20 ms while racing).
    # The tracker client's idle pass stays: a short one costs every kernel
    # about 2 % of a core for the whole run, for at most 100 ms once, before
    # a task's first announce.
    ("pool_idle_pause_ms", "2"), ("tracker_busy_pass_ms", "2"),
    # Finished pieces reach the task, and its progress counts them, on the
    # grid's dispatch pass, once a second: the fetcher's progress lags its
    # data by up to two seconds.
    ("task_dispatch_period_ms", "20"),
    # A peer that unchokes us is downloaded from at 10,000,000 B/s at most.
    ("peer_unchoke_download_rate", "1000000000"),
    # The seed's strategy lets one peer take 10,240,000 B/s (twice that
    # while the peer holds under 4 %) when the upload cap is lifted.
    ("upload_rate_per_peer", "1000000000"),
]
LIFTED_ITEMS = [
    ("Send_MiniReq_Num", "13"), ("conmax_resp_count", "512"),
    # Every finished piece goes to every peer singly at once (by default a
    # peer that takes runs hears of a piece away from the file's ends only
    # with a run of 24 around it).
    ("enable_broadcast_have", "1"),
    # The sliding window of a task: 512 pieces instead of 128, so that a
    # fetcher whose few window pieces wait at one busy peer has work for
    # its other links.
    ("vmp_bit_count_in_slide_window", "512"),
    # Pieces up to this index may be asked again (up to 3 holders, after
    # 3 s) by a peer that may grab: the whole film instead of the first 16
    # pieces, so that a task's last pieces do not wait on a busy peer for the
    # 20 s request time-out.
    ("slide_window_buffering_pos", "1000000"),
    # The dispatcher's re-rank period: 1 s instead of 20 s. With the upload
    # cap lifted to 0 the rate allowed each peer follows the measured upload
    # rate, which is 0 at the first re-rank: the seed then serves each peer
    # 30 KB/s until the next re-rank, 20 s later.
    ("task_dispatch_interval", "1"),
]
FIRST_BYTES = 65536
FILM_NAME = "film.mp4"
log = ondemand.log
fail = ondemand.fail


def udp_port_of(pid):
    """The kernel's shared UDP socket as [(address, port)]: the one bound to
    the machine's own address (its other UDP sockets, bound to every
    address, are the server-session clients')."""
    out = subprocess.run(["ss", "-Hulnp"], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        if "pid=%d," % pid not in line:
            continue
        host, _, port = line.split()[3].rpartition(":")
        if host not in ("0.0.0.0", "*"):
            found.append((host, int(port)))
    return found


DUMP_ITEMS = ("enable_udpt_dump", "enable_peer_dump")


def profile_items(a, extra_items=()):
    """(name, value) rows for both kernels' profiles: --item, then the dump switches."""
    return list(a.items) + list(extra_items) + ([(i, "1") for i in DUMP_ITEMS] if a.dump else [])


def write_profile(home, seed_ip, seed_udp_port, seed_tcp_port, items=()):
    """The fetcher's profile before its first start: the seed is its only peer."""
    docs = os.path.join(home, "Documents")
    os.makedirs(docs, exist_ok=True)
    with open(os.path.join(docs, "velmorin.ini"), "w") as f:
        f.write("[participation]\n")
        f.write("just_peer_ip=%s\n" % seed_ip)
        f.write("just_peer_port=%d\n" % seed_tcp_port)
        f.write("just_peer_udp_port=%d\n" % seed_udp_port)
        f.write("enable_force_peer=1\n")
        for name, value in items:
            f.write("%s=%s\n" % (name, value))


def put_items(home, items, known):
    """Sets the profile items in a kernel's stored profile, removing those of
    `known` not given."""
    path = os.path.join(home, "Documents", "velmorin.ini")
    lines = open(path).read().splitlines() if os.path.exists(path) else []
    lines = [l for l in lines if l.split("=")[0].strip() not in known]
    if "[participation]" not in lines:
        lines.append("[participation]")
    at = lines.index("[participation]") + 1
    lines[at:at] = ["%s=%s" % kv for kv in items]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_settings(path, base, extra):
    with open(path, "w") as f:
        if base:
            with open(base) as b:
                f.write(b.read())
        for name, value in extra:
            f.write("%s=%s\n" % (name, value))


def read_first_bytes(url, t0, deadline, result):
    """Reads the first FIRST_BYTES of the play URL as a player would;
    result['first'] is the time from t0 (the add) to the last of them."""
    u = urllib.parse.urlsplit(url)
    try:
        conn = http.client.HTTPConnection(u.hostname, u.port, timeout=deadline)
        conn.request("GET", u.path + ("?" + u.query if u.query else ""),
                     headers={"Range": "bytes=0-%d" % (FIRST_BYTES - 1)})
        resp = conn.getresponse()
        got = b""
        while len(got) < FIRST_BYTES:
            block = resp.read(FIRST_BYTES - len(got))
            if not block:
                break
            got += block
        if len(got) == FIRST_BYTES:
            result["first"] = time.monotonic() - t0
            result["bytes"] = got
        else:
            result["error"] = "the answer (%s) ended after %d bytes" % (resp.status, len(got))
        conn.close()
    except (OSError, http.client.HTTPException) as e:
        result["error"] = "%s: %s" % (e.__class__.__name__, e)


class Kernel(ondemand.Kernel):
    def status(self, hash_hex):
        """(task status, progress per mille), or None."""
        return self.record(hash_hex, "status", "downloadProgress")


def fetch(ctx, a, settings_extra, item_extra, label, perf_on):
    """One fetch from a fresh pair of kernels; answers its figures."""
    run = ctx["run"]
    settings = os.path.join(run, "settings-%s.conf" % label)
    write_settings(settings, ctx["testbed_settings"], settings_extra)

    # The seed: its own home with the whole film, restarted for this fetch.
    items = profile_items(a, item_extra)
    put_items(ctx["seed_home"], items, ctx["known_items"])
    seed = Kernel(ctx["bin_dir"], ctx["vmkerneld"], ctx["seed_home"], settings,
                           os.path.join(run, "seed-%s.out" % label))
    fetcher = None
    perf = []
    try:
        give_up = time.monotonic() + 20
        ports = []
        while not ports and time.monotonic() < give_up:
            ports = udp_port_of(seed.proc.pid)
            time.sleep(0.05)
        if not ports:
            fail("the seed's UDP port was not found (ss -ulnp)")
        log("seed's shared UDP socket: %s:%d" % ports[0])
        seed_ip, seed_udp = ports[0]
        # Reloading the stored task: wait until the seed reports the whole film
        # again, then start it (a reloaded task serves peers once started, as
        # the application starts its tasks) and wait until it runs: a link
        # that comes before is refused and its retry waits long.
        while True:
            st = seed.status(ctx["hash_hex"])
            if st is not None and st[1] >= 1000:
                break
            if time.monotonic() > give_up:
                fail("the seed did not reload its task: %s" % (st,))
            time.sleep(0.05)
        loaded = st[0]
        seed.vmkctl("manage", ctx["hash_hex"], "1", "1")
        while True:
            st = seed.status(ctx["hash_hex"])
            if st is not None and st[0] != loaded:
                break
            if time.monotonic() > give_up:
                fail("the seed's task did not start: %s" % (st,))
            time.sleep(0.05)
        if not a.keep_cap:
            seed.vmkctl("set-globe", "1", "0")
        home = os.path.join(run, "fetcher-%s" % label)
        # No TCP listener exists on the seed: the TCP port is a closed one.
        write_profile(home, seed_ip, seed_udp, 1, items)
        fetcher = Kernel(ctx["bin_dir"], ctx["vmkerneld"], home, settings,
                                  os.path.join(run, "fetcher-%s.out" % label))
        if perf_on:
            for who, k in (("seed", seed), ("fetcher", fetcher)):
                data = os.path.join(run, "perf-%s.data" % who)
                perf.append((who, data, subprocess.Popen(
                    ["perf", "record"] + a.perf_record.split() + ["-p", str(k.proc.pid), "-o", data],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))
            time.sleep(0.5)  # perf attaches before the add
        cpu0 = {w: ondemand.cpu_seconds(k.proc.pid) for w, k in (("seed", seed), ("fetcher", fetcher))}
        save = os.path.join(run, "fetched-%s" % label) + "/"
        t0 = time.monotonic()
        code, out, err = fetcher.vmkctl("--json", "add-movie", ctx["metafile"], "", save)
        if code != 0 or '"err_code":0' not in out.replace(" ", ""):
            fail("add-movie was refused: %s %s" % (out.strip(), err.strip()))
        fetcher.vmkctl("manage", ctx["hash_hex"], "1", "1")
        code, out, err = fetcher.vmkctl("play", ctx["hash_hex"])
        if code != 0:
            fail("vmkctl play: " + err.strip())
        play_at = time.monotonic() - t0
        first_read = {}
        reader = threading.Thread(target=read_first_bytes, args=(out.strip(), t0, a.deadline, first_read),
                                  daemon=True)
        reader.start()
        done = None
        last = (0, -1)
        timeline = []
        next_line = t0 + 1.0
        while True:
            now = time.monotonic()
            st = fetcher.progress(ctx["hash_hex"])
            if st is not None:
                last = (int(ctx["size"] * st[0] / 1000), st[0])
                timeline.append((now - t0, st[0]))
                if st[0] >= 1000:
                    done = time.monotonic() - t0
                    break
            if now >= next_line:
                log("  %6.1f s  %4s per mille  %6.2f MB/s since the add" % (
                    now - t0, st[0] if st else "?", last[0] / (now - t0) / 1e6))
                next_line += 1.0
            if now - t0 > a.deadline or fetcher.proc.poll() is not None or seed.proc.poll() is not None:
                break
            time.sleep(0.1)
        reader.join(timeout=1)
        if a.timeline:
            log("  play URL at %.2f s (add, start and play asked with vmkctl)" % play_at)
            log("  progress (s, per mille): " + " ".join("%.2f:%d" % p for p in timeline))
        first = first_read.get("first")
        if first is None:
            log("  first %d bytes of the play URL: %s" % (FIRST_BYTES, first_read.get("error", "not read")))
        else:
            with open(ctx["film"], "rb") as f:
                if f.read(FIRST_BYTES) != first_read["bytes"]:
                    log("  the first %d bytes of the play URL DIFFER from the film's" % FIRST_BYTES)
        waited = time.monotonic() - t0
        cpu1 = {w: ondemand.cpu_seconds(k.proc.pid) for w, k in (("seed", seed), ("fetcher", fetcher))}
        tops = {}
        for who, data, proc in perf:
            proc.send_signal(signal.SIGINT)
            proc.wait()
            tops[who] = ondemand.perf_top(data, 20)
        data_file = ondemand.find_data_file(save, ctx["size"]) if done else None
        same = bool(data_file) and filecmp.cmp(ctx["film"], data_file, shallow=False)
        moved = ctx["size"] if done else last[0]
        return dict(label=label, first=first, time=done, waited=waited, moved=moved, same=same,
                    rate=moved / (done or waited) / 1e6,
                    cpu={w: (cpu1[w] - cpu0[w]) if cpu1[w] is not None and cpu0[w] is not None else None
                         for w in cpu0},
                    perf=tops, last=last)
    finally:
        for p in perf:
            if p[2].poll() is None:
                p[2].kill()
        if fetcher is not None:
            ondemand.stop_kernel(fetcher, "fetcher")
        ondemand.stop_kernel(seed, "seed")


def parse_setting(text):
    name, eq, value = text.partition("=")
    if not eq or not name:
        fail("a setting is NAME=VALUE: " + text)
    return name.strip(), value.strip()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ondemand.add_program_args(p, "bench-peerlink")
    p.add_argument("--size-mib", type=int, default=64)
    p.add_argument("--deadline", type=float, default=120, help="seconds the fetcher is given")
    p.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                   help="a kernel setting for every fetch (both kernels)")
    p.add_argument("--compare", action="append", default=[], metavar="NAME=VALUE",
                   help="a setting added in a second fetch, shown beside the first")
    p.add_argument("--item", action="append", default=[], metavar="NAME=VALUE",
                   help="a profile item (velmorin.ini, e.g. Send_MiniReq_Num=13) of both kernels for every fetch")
    p.add_argument("--compare-item", action="append", default=[], metavar="NAME=VALUE",
                   help="a profile item added in the second fetch")
    p.add_argument("--lifted", action="store_true", help="every pacing setting and item lifted (LIFTED_*)")
    p.add_argument("--keep-cap", action="store_true", help="keep the seed's default upload cap")
    p.add_argument("--perf", action="store_true", help="perf record both kernels during the first fetch")
    p.add_argument("--perf-record", default="-g -F 499", metavar="OPTIONS",
                   help="perf record's options with --perf (e.g. '--call-graph dwarf -F 999', or "
                        "'-e sched:sched_switch -g' for where the threads wait)")
    p.add_argument("--timeline", action="store_true", help="print every progress poll of the fetcher")
    p.add_argument("--dump", action="store_true", help="reliable-UDP and peer dump lines of both kernels (implies --keep)")
    p.add_argument("--keep", action="store_true", help="keep the run folder")
    a = p.parse_args()
    a.keep = a.keep or a.dump
    a.items = (LIFTED_ITEMS if a.lifted else []) + [parse_setting(s) for s in a.item]

    bin_dir, testbed_dir, vmkerneld = ondemand.program_paths(a)
    needed = ["ffmpeg", "ss"] + (["perf"] if a.perf else [])
    missing = [t for t in needed if shutil.which(t) is None]
    if missing:
        fail("missing programs: " + " ".join(missing))
    base_set = (LIFTED_SETTINGS if a.lifted else []) + [parse_setting(s) for s in a.set]
    compare_set = [parse_setting(s) for s in a.compare]
    compare_items = [parse_setting(s) for s in a.compare_item]

    film = ondemand.make_film(a.cache, a.size_mib)
    size = os.path.getsize(film)
    run = tempfile.mkdtemp(prefix="run-", dir=a.cache)
    state = os.path.join(run, "testbed")
    os.makedirs(state)
    testbed = None
    results = []
    try:
        env = dict(os.environ, PYTHONPATH=testbed_dir)
        media = os.path.join(state, "media")
        mk = subprocess.run([ondemand.TESTBED_PYTHON, "-m", "vmtestbed.mkfilm", film, media, "--name", FILM_NAME],
                            capture_output=True, text=True, env=env)
        if mk.returncode != 0:
            fail("mkfilm: " + mk.stderr.strip())
        hash_hex = mk.stdout.strip()
        metafile = None
        for root, _, files in os.walk(media):
            for name in files:
                if name.endswith(".vmp"):
                    metafile = os.path.join(root, name)
        if metafile is None:
            fail("mkfilm made no metafile")
        log("film %s: %d bytes (%.1f MB), hash %s" % (os.path.basename(film), size, size / 1e6, hash_hex))
        log("run folder: %s" % run)

        # --- the seed fetches the film from the media servers, once ---
        testbed = ondemand.Testbed(testbed_dir, state)
        testbed_settings = os.path.join(run, "testbed-settings.conf")
        shutil.copy(testbed.settings, testbed_settings)
        seed_home = os.path.join(run, "seed")
        log("\nseed: fetching the film from the media-server stand-ins ...")
        seed = Kernel(bin_dir, vmkerneld, seed_home, testbed.settings, os.path.join(run, "seed-fill.out"))
        ctx = dict(bin_dir=bin_dir, vmkerneld=vmkerneld, run=run, hash_hex=hash_hex, film=film, size=size,
                   metafile=metafile, seed_home=seed_home, testbed_settings=testbed_settings,
                   known_items=set(DUMP_ITEMS) | {n for n, _ in a.items + compare_items},
                   task_url=("vmp://%s|auto=4|vt=0|c=|m=bench|ts=%d|sz=%d|td=0|crt=0|torrent=null.vmp|mn=%s"
                             % (hash_hex, size, size, FILM_NAME)))
        seed_save, _ = ondemand.add_task(seed, ctx, time.monotonic())
        give_up = time.monotonic() + 300
        while True:
            st = seed.progress(hash_hex)
            if st is not None and st[0] >= 1000:
                break
            if time.monotonic() > give_up or seed.proc.poll() is not None:
                fail("the seed did not get the film from the media servers: %s" % (st,))
            time.sleep(0.2)
        ondemand.stop_kernel(seed, "seed fill")
        testbed.stop()
        testbed = None
        log("seed holds the film; media servers stopped")

        plans = [("base", base_set, [])]
        if compare_set or compare_items:
            plans.append(("with", base_set + compare_set, compare_items))
        for i, (label, extra, item_extra) in enumerate(plans):
            log("\nfetch %s: settings %s; profile items %s; seed upload cap %s" % (
                label, ", ".join("%s=%s" % kv for kv in extra) or "(defaults)",
                ", ".join("%s=%s" % kv for kv in a.items + item_extra) or "(defaults)",
                "kept (default)" if a.keep_cap else "lifted (set-globe 1 0)"))
            results.append(fetch(ctx, a, extra, item_extra, label, a.perf and i == 0))

        log("\n%-44s %10s %9s %9s %9s %9s %9s %6s" % (
            "fetch (settings)", "64KiB s", "time s", "MB/s", "after 64K", "seed CPU", "fetch CPU", "equal"))
        for (label, extra, item_extra), r in zip(plans, results):
            name = ", ".join("%s=%s" % kv for kv in extra + a.items + item_extra) or "defaults"
            # The link's rate once the first bytes came: the film less its
            # first 64 KiB over the time after them (the start of a link,
            # handshake and first request, left out).
            after = None
            if r["time"] is not None and r["first"] is not None and r["time"] > r["first"]:
                after = (ctx["size"] - FIRST_BYTES) / (r["time"] - r["first"]) / 1e6
            log("%-44s %10s %9s %9.2f %9s %9s %9s %6s" % (
                name[:44], ondemand.fmt(r["first"], ".2f"), ondemand.fmt(r["time"], ".2f"), r["rate"],
                ondemand.fmt(after, ".2f"), ondemand.fmt(r["cpu"]["seed"], ".2f"),
                ondemand.fmt(r["cpu"]["fetcher"], ".2f"), "yes" if r["same"] else "no"))
            if r["time"] is None:
                log("  not finished within %.0f s: %s per mille; rate over the time waited" % (
                    r["waited"], r["last"][1]))
        log("(seed upload cap %s; target >= %.0f MB/s on loopback with caps lifted)" % (
            "kept" if a.keep_cap else "lifted", TARGET_RATE_MB_S))
        for r in results:
            for who, rows in sorted(r["perf"].items()):
                log("\nperf, %s during fetch %s (top symbols, self time):" % (who, r["label"]))
                for line in rows:
                    log("  " + line)
    finally:
        if testbed is not None:
            testbed.stop()
        if not a.keep:
            shutil.rmtree(run, ignore_errors=True)
        else:
            log("kept %s" % run)
    return 0


if __name__ == "__main__":
    sys.exit(main())
