#!/usr/bin/env python3
"""On-demand download benchmark: a fresh kernel fetches one film from the
media-server stand-ins, beside curl and aria2c fetching the same file.

    bench/ondemand/run_bench.py [--bin DIR] [--vmkerneld FILE] [--testbed DIR] [--size-mib N]
                                [--deadline S] [--stall S] [--ttfb-deadline S] [--idle-seconds S]
                                [--perf] [--keep] [--kernel-defaults] [--set NAME=VALUE]
                                [--profile NAME=VALUE]

What it does, in one run:
  1. makes (once) a film with ffmpeg, about N MiB (default 200), cached in
     <repo>/build/bench-ondemand/, and lays it out for the media servers
     with the testbed's mkfilm (data file + metafile under media/play/<hash>/);
  2. starts vmtestbed and fetches the film's data file over HTTP from the
     media server with curl, then with aria2c (one connection each), into
     the run folder; aria2c checks the film's SHA-1 once it has it, as the
     kernel checks each piece it stores (curl checks nothing: the bare
     transfer). Each reference is timed over its whole process, start-up
     included; the kernel from the add to 1000 per mille, already running;
  3. two plays, each on its own vmkerneld on the testbed's settings: one on
     a fresh kernel, one on a kernel that has run idle --idle-seconds
     (default 8: past the 3 s start delay and into the idle pool passes).
     Each holds one UI connection open, as the application does (the hello
     before the clock starts), and adds the film as the application does for
     a play (add-virtual of the task URL with torrent=null.vmp, its reply
     awaited, then start and play state), then reads the play URL (built
     from the kernel's web port) as the player would until its first body
     byte; the first byte is timed from the add, and the stand-ins' record
     of each step of the road is shown;
  4. a download: another fresh vmkerneld, the same add with start only (a
     task in play state fills its window ahead of the player and then
     waits), polled ten times a second to 1000 per mille, with a
     `vmkctl watch` line each second;
  5. prints time to first byte, time to 1000 per mille, throughput and CPU
     time beside curl and aria2c, the ratios, and the targets beside the
     figures.
Settings: the kernels run on the testbed's settings plus BENCH_SETTINGS
and the profile items BENCH_PROFILE below, each a settings row (or
numbered item) whose default is the rules' value. Five turn a rule off:
the far-ahead rate cap, the start delay, the metafile requests' interval,
the media-server control (its period past any run) and a media server's
pause; the others lift requests per pass, a media server's windows and
batch, the TCP read and send budgets, the reactor's and the pool's
pauses. --kernel-defaults leaves them all out,
--set NAME=VALUE adds a setting and --profile NAME=VALUE an item. Every
setting and item added is named in the output.

The download is given --deadline seconds (default 180) and is given up
earlier when its progress has not moved for --stall seconds (default 60);
either way the run ends with the figures of the references and how far the
kernel got. --perf records the downloading kernel with `perf record -g` for
its first 40 s (or to the end, when sooner) and prints its top symbols.

Figures: MB is 10^6 bytes; times are wall-clock on this machine, which
other work may share: compare the ratios of one run, not figures of runs
taken at different times. Not a test (no ctest entry).

Needs: python3, ffmpeg, curl, aria2c (perf for --perf); the programs
vmkerneld, vmkctl (--bin, default <repo>/build/bin; --vmkerneld runs another
build's kernel with this build's vmkctl) and a vmtestbed package
with the film layout (--testbed: the folder that holds the package
`vmtestbed`, default <bin>/../share/vmtestbed).
"""

import argparse
import filecmp
import hashlib
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Settings the benchmark gives every kernel unless --kernel-defaults, each
# a settings row whose default is the rules' value. Five of them turn a
# rule off (ondemand_far_ahead_rate, task_dispatch_start_delay,
# metafile_request_interval_ms, media_server_control_period_ms,
# media_server_pause_ms); the others lift a budget or a pause that still
# works, only faster.
BENCH_SETTINGS = [
    # Once a download that nothing plays is 16 pieces ahead, the task is
    # capped at 358,400 B/s.
    ("ondemand_far_ahead_rate", "1000000000"),
    # A fresh kernel gives no task network time for 3 s, and asks for no
    # metafile in its clock's first 6 s (nor two within 6 s).
    ("task_dispatch_start_delay", "0"), ("metafile_request_interval_ms", "0"),
    # The media-server control runs every 11 s, the first 11 s after the
    # task's strategy was made; a download far ahead of a play position
    # that nothing plays then closes every media server it counts as spare,
    # its only sources among them, until its rate has fallen again.
    ("media_server_control_period_ms", "3600000"),
    # Requests a pass asks of a peer (4); a media server's window, batch and
    # one pause while the task allocates in large units (16, 16, 8 s).
    ("peer_requests_per_step", "64"), ("media_server_large_window", "64"),
    ("media_server_batch", "64"), ("media_server_pause_ms", "0"),
    # A TCP peer connection reads one 33,792-byte area per readable
    # notification and encodes one message per work step; the socket
    # reactor pauses 20 ms in a busy pass, the pool 10 + 20 ms each pass.
    ("tcp_read_budget", "1048576"), ("tcp_send_messages", "16"), ("reactor_busy_pause_ms", "1"),
    ("pool_inner_pause_ms", "1"), ("pool_pause_ms", "2"),
]
# Numbered configuration items (the profile) given unless --kernel-defaults:
# a media server's request window while the task allocates in single units
# (item 45, 4).
BENCH_PROFILE = [("ms_alloc_optimize", "64")]
TARGET_TTFB_MS = 500
TARGET_RATE_MB_S = 50.0
PLAY_READ_BYTES = 1 << 20  # what the play read takes before it closes, as a player's first read
FILM_NAME = "film.mp4"
PERF_SECONDS = 40  # the profiled window of the download, from the add
# The testbed runs on the system's interpreter, where its Debian packages
# (pyftpdlib) are installed, as its launcher does.
TESTBED_PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def log(text=""):
    print(text, flush=True)


def fail(text):
    print("run_bench: " + text, file=sys.stderr, flush=True)
    sys.exit(2)


def cpu_seconds(pid):
    """User + system CPU time of a live process, all threads, in seconds."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def peak_rss_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except (OSError, ValueError):
        pass
    return None


def run_measured(argv, timeout):
    """Runs argv to its end; (exit code, wall seconds, CPU seconds, stdout)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    timer = threading.Timer(timeout, proc.kill)
    timer.start()
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    if proc.returncode != 0:
        log("  %s exited %d: %s" % (os.path.basename(argv[0]), proc.returncode, err.strip()[-300:]))
    return proc.returncode, wall, usage.ru_utime + usage.ru_stime, out


def make_film(cache, size_mib):
    """The cached film of about size_mib MiB, made once by ffmpeg."""
    os.makedirs(cache, exist_ok=True)
    path = os.path.join(cache, "film-%dMiB.mp4" % size_mib)
    if os.path.exists(path):
        return path
    log("making the film once (ffmpeg, about %d MiB) ..." % size_mib)
    # A name of this process's own: two runs that make the film at once
    # must not write into one file (the first would publish it while the
    # second still writes).
    tmp = "%s.part-%d.mp4" % (path, os.getpid())
    # Noise keeps the bit rate high, so the size comes from the length; -fs
    # stops at the size and the head is moved to the front for playing.
    seconds = max(5, size_mib // 5 + 20)
    argv = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
            "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25,noise=alls=40:allf=t+u",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
            "-t", str(seconds), "-fs", str(size_mib * 1024 * 1024),
            "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "40M", "-maxrate", "40M", "-bufsize", "80M",
            "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", tmp]
    if subprocess.call(argv) != 0 or not os.path.exists(tmp):
        fail("ffmpeg could not make the film")
    os.replace(tmp, path)
    return path


class Testbed:
    def __init__(self, package_dir, state, extra_args=(), start_seconds=60):
        self.state = state
        env = dict(os.environ, PYTHONPATH=package_dir)
        err_path = os.path.join(os.path.dirname(state), "testbed.err")
        self.proc = subprocess.Popen([TESTBED_PYTHON, "-m", "vmtestbed", "--state-dir", state] + list(extra_args),
                                     stdout=subprocess.DEVNULL, stderr=open(err_path, "w"), env=env)
        ports = os.path.join(state, "ports.json")
        give_up = time.monotonic() + start_seconds
        while not os.path.exists(ports):
            if self.proc.poll() is not None or time.monotonic() > give_up:
                self.stop()
                fail("vmtestbed did not start: " + open(err_path).read().strip()[-600:])
            time.sleep(0.1)
        with open(ports) as f:
            self.ports = json.load(f)
        self.settings = os.path.join(state, "settings.conf")
        self.received = os.path.join(state, "received")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Kernel:
    def __init__(self, bin_dir, vmkerneld, home, settings, out_path, profile=()):
        self.bin_dir = bin_dir
        self.home = home
        os.makedirs(home, exist_ok=True)
        if profile:
            # Numbered configuration items by name, in the profile the kernel
            # reads at start (Documents/velmorin.ini).
            docs = os.path.join(home, "Documents")
            os.makedirs(docs, exist_ok=True)
            with open(os.path.join(docs, "velmorin.ini"), "w") as f:
                f.write("[participation]\n" + "".join("%s=%s\n" % item for item in profile))
        self.out = open(out_path, "w+")
        self.proc = subprocess.Popen([vmkerneld, "--home", home, "--settings", settings],
                                     stdout=self.out, stderr=subprocess.STDOUT)
        self.started = time.monotonic()
        self.ui_port = self.web_port = None
        give_up = time.monotonic() + 60
        while self.ui_port is None:
            if self.proc.poll() is not None or time.monotonic() > give_up:
                fail("vmkerneld did not start: " + open(out_path).read()[-500:])
            self.out.seek(0)
            for line in self.out.read().splitlines():
                if line.startswith("ui_socket_port="):
                    parts = dict(p.split("=") for p in line.split())
                    self.ui_port, self.web_port = int(parts["ui_socket_port"]), int(parts["web_port"])
            time.sleep(0.05)

    def vmkctl(self, *args, timeout=10):
        argv = [os.path.join(self.bin_dir, "vmkctl"), "--port", str(self.ui_port)] + list(args)
        r = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
        return r.returncode, r.stdout, r.stderr

    def record(self, hash_hex, *fields):
        """The named fields of the task's query-info record, or None."""
        code, out, _ = self.vmkctl("--json", "query-info", hash_hex)
        if code != 0:
            return None
        try:
            record = json.loads(out)["records"][0]
            return tuple(record[f] for f in fields)
        except (ValueError, KeyError, IndexError):
            return None

    def progress(self, hash_hex):
        return self.record(hash_hex, "downloadProgress", "downloadSpeed")

    def stop(self):
        """SIGTERM; answers the exit status (negative: killed by that signal)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


# The UI socket's messages (src/VM/UI_Kernel_MSG.proto, src/VM/VmCommands.h):
# the few a play needs, encoded here so that a play is timed over one open
# connection, as the application holds one, instead of a vmkctl process a
# request (a process start and, for requests without a reply, its 300 ms wait).
UI_HELLO, UI_MANAGE_TASK, UI_ADD_VIRTUAL_TASK = 257, 266, 289
UI_RESP_HELLO, UI_RESP_ADD_VIRTUAL_TASK = 513, 534


def pb_varint(value):
    value &= (1 << 64) - 1  # negative int32 values take ten bytes
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def pb_int(field, value):
    return pb_varint(field << 3) + pb_varint(value)


def pb_bytes(field, data):
    if isinstance(data, str):
        data = data.encode()
    return pb_varint((field << 3) | 2) + pb_varint(len(data)) + data


def pb_fields(data):
    """{field: [value, ...]} of a message: varints as ints, the rest as bytes."""
    fields, i = {}, 0
    while i < len(data):
        key, i = pb_read_varint(data, i)
        field, kind = key >> 3, key & 7
        if kind == 0:
            value, i = pb_read_varint(data, i)
        elif kind == 2:
            n, i = pb_read_varint(data, i)
            value, i = data[i:i + n], i + n
        elif kind == 1:
            value, i = data[i:i + 8], i + 8
        elif kind == 5:
            value, i = data[i:i + 4], i + 4
        else:
            raise ValueError("wire type %d" % kind)
        fields.setdefault(field, []).append(value)
    return fields


def pb_read_varint(data, i):
    value, shift = 0, 0
    while True:
        if i >= len(data):
            raise ValueError("truncated varint")
        byte = data[i]
        i += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, i


class UiConnection:
    """One open connection to a kernel's UI socket: the hello, then requests
    by command number; replies are read as frames (u32 L, u32 M, M message
    bytes, L - 4 - M payload bytes, little-endian)."""

    def __init__(self, port, timeout=10.0):
        import socket
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.serial = 0
        # A hello is analysed only when it arrives alone: its answer comes
        # before any request is sent.
        self.send(UI_HELLO, pb_bytes(4, pb_int(1, 0)))
        self.wait(UI_RESP_HELLO, timeout)

    def send(self, command, body=b"", hash_hex=None):
        self.serial += 1
        message = pb_int(1, command) + pb_int(2, self.serial)
        if hash_hex:
            message += pb_bytes(3, bytes.fromhex(hash_hex))
        message += body
        self.sock.sendall((len(message) + 4).to_bytes(4, "little") + len(message).to_bytes(4, "little") + message)
        return self.serial

    def wait(self, command, timeout):
        """The fields of the first reply with this command within `timeout` s."""
        give_up = time.monotonic() + timeout
        while True:
            while len(self.buffer) >= 8:
                total = int.from_bytes(self.buffer[:4], "little") + 4
                if len(self.buffer) < total:
                    break
                m = int.from_bytes(self.buffer[4:8], "little")
                fields = pb_fields(self.buffer[8:8 + m])
                self.buffer = self.buffer[total:]
                if fields.get(1, [None])[0] == command:
                    return fields
            left = give_up - time.monotonic()
            if left <= 0:
                raise TimeoutError("no reply %d within %.0f s" % (command, timeout))
            self.sock.settimeout(left)
            block = self.sock.recv(65536)
            if not block:
                raise ConnectionError("the kernel closed the UI connection")
            self.buffer += block

    def add_virtual(self, url, save_path, timeout=10.0):
        """err_code of the add's reply."""
        self.send(UI_ADD_VIRTUAL_TASK, pb_bytes(8, pb_bytes(1, url) + pb_bytes(2, save_path) + pb_int(3, 0)))
        reply = self.wait(UI_RESP_ADD_VIRTUAL_TASK, timeout)
        return pb_fields(reply.get(28, [b""])[0]).get(1, [None])[0]

    def manage(self, hash_hex, code, value):
        self.send(UI_MANAGE_TASK, pb_bytes(9, pb_int(1, code) + pb_int(2, value) + pb_int(3, 0)), hash_hex)

    def close(self):
        self.sock.close()


def stop_kernel(kernel, phase):
    status = kernel.stop()
    if status != 0:
        how = ("killed by signal %d" % -status) if status < 0 else ("exit status %d" % status)
        log("%s: vmkerneld did not stop cleanly on SIGTERM: %s" % (phase, how))


def read_play_url(url, t0, deadline, result):
    """First body byte of the play URL: result['ttfb'] (seconds from t0, the add),
    result['status'], result['body'] (the first bytes read), result['error']."""
    start = t0
    u = urllib.parse.urlsplit(url)
    try:
        conn = http.client.HTTPConnection(u.hostname, u.port, timeout=deadline)
        conn.request("GET", u.path + "?" + u.query)
        resp = conn.getresponse()
        result["status"] = resp.status
        result["headers"] = time.monotonic() - start
        first = resp.read(1)
        if not first:
            result["error"] = "the answer ended before its first body byte"
            return
        result["ttfb"] = time.monotonic() - start
        body = [first]
        got = 1
        while got < PLAY_READ_BYTES:
            block = resp.read(min(65536, PLAY_READ_BYTES - got))
            if not block:
                break
            body.append(block)
            got += len(block)
        result["body"] = b"".join(body)
        conn.close()
    except (OSError, http.client.HTTPException) as e:
        result["error"] = "%s after %.1f s" % (e.__class__.__name__ + (": " + str(e) if str(e) else ""),
                                               time.monotonic() - start)


def find_data_file(folder, size):
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            if os.path.getsize(path) == size and name.endswith(".mp4"):
                return path
    return None


def perf_top(data, limit=15):
    r = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "symbol",
                        "-g", "none", "--percent-limit", "0.5"], capture_output=True, text=True)
    rows = []
    for line in r.stdout.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        # "  38.09%  [.] symbol   <padding>  -  -": keep the share and the symbol.
        fields = line.split()
        if len(fields) >= 3 and fields[0].endswith("%"):
            rows.append("%8s %s %s" % (fields[0], fields[1], " ".join(f for f in fields[2:] if f != "-")))
    return rows[:limit] if rows else [r.stderr.strip()[-300:]]


def road_timeline(received, hash_hex, t0_epoch_ms):
    """When the stand-ins first heard each step of the kernel's road, in ms
    after the add, from their logs: [(step, ms)]; steps never heard are left out."""
    steps = [("media-server locator asked", "media.log", lambda f: "/query/v1/mp4/" in f[2]),
             ("HTTP media server asked for data", "media.log",
              lambda f: f[2].startswith("GET /play/%s/" % hash_hex) and not f[2].endswith(".vmp")),
             ("dialect media server: handshake", "media_dialect.log", lambda f: f[2] == "handshake"),
             ("dialect media server: metafile asked", "media_dialect.log", lambda f: f[2] == "meta_request"),
             ("dialect media server: first piece asked", "media_dialect.log", lambda f: f[2] == "request")]
    found = []
    for step, name, match in steps:
        try:
            with open(os.path.join(received, name), errors="replace") as f:
                for line in f:
                    fields = line.rstrip("\n").split("\t")
                    if len(fields) >= 3 and fields[0].isdigit() and int(fields[0]) >= t0_epoch_ms and match(fields):
                        found.append((step, int(fields[0]) - t0_epoch_ms))
                        break
        except OSError:
            pass
    return sorted(found, key=lambda x: x[1])


def request_pacing(received, hash_hex, since_epoch_ms):
    """How the kernel asked the stand-ins for data since `since_epoch_ms`: one
    line per connection with its requests, their sizes, the median gap
    between two requests and the rate that pace gives. A rate close to the
    download's says the pace of asking, not the servers, bounds it."""
    lines = []
    per_conn = {}
    try:
        with open(os.path.join(received, "media_dialect.log"), errors="replace") as f:
            for line in f:
                x = line.rstrip("\n").split("\t")
                if len(x) >= 7 and x[2] == "request" and x[0].isdigit() and int(x[0]) >= since_epoch_ms:
                    per_conn.setdefault(("dialect", x[1]), []).append((int(x[0]), int(x[6])))
    except (OSError, ValueError):
        pass
    try:
        with open(os.path.join(received, "media.log"), errors="replace") as f:
            for line in f:
                x = line.rstrip("\n").split("\t")
                if (len(x) >= 4 and x[0].isdigit() and int(x[0]) >= since_epoch_ms
                        and x[2].startswith("GET /play/%s/" % hash_hex) and x[3].startswith("bytes=")):
                    lo, _, hi = x[3][6:].partition("-")
                    size = int(hi) - int(lo) + 1 if lo.isdigit() and hi.isdigit() else 0
                    per_conn.setdefault(("http", x[1]), []).append((int(x[0]), size))
    except (OSError, ValueError):
        pass
    for (kind, conn), reqs in sorted(per_conn.items()):
        if len(reqs) < 2:
            continue
        times = [t for t, _ in reqs]
        gaps = sorted(b - a for a, b in zip(times, times[1:]))
        gap = gaps[len(gaps) // 2]
        sizes = sorted({n for _, n in reqs})
        total = sum(n for _, n in reqs)
        span = (times[-1] - times[0]) / 1000.0
        lines.append("%s media server %s: %d requests of %s bytes over %.1f s, median gap %d ms: %.2f MB/s asked" % (
            kind, conn, len(reqs), "/".join(str(n) for n in sizes[:3]), span, gap,
            total / span / 1e6 if span > 0 else 0.0))
    return lines


def mb_s(size, seconds):
    return size / seconds / 1e6 if seconds and seconds > 0 else None


def fmt(value, spec, missing="-"):
    return missing if value is None else format(value, spec)


def add_task(kernel, ctx, t0):
    save = os.path.join(os.path.dirname(kernel.home), os.path.basename(kernel.home) + "-media") + "/"
    code, out, err = kernel.vmkctl("--json", "add-virtual", ctx["task_url"], save)
    if code != 0 or '"err_code":0' not in out.replace(" ", ""):
        fail("add-virtual was refused: %s %s" % (out.strip(), err.strip()))
    added_ms = (time.monotonic() - t0) * 1000
    kernel.vmkctl("manage", ctx["hash_hex"], "1", "1")  # start, as the application does
    return save, added_ms


def play_phase(kernel, ctx, ttfb_deadline, idle_seconds=0.0):
    """A play as the application starts one, over one open UI connection:
    add (its reply awaited), start, play state, then the player's read of
    the play URL, which the application builds from the kernel's web port.
    The add is sent once the kernel has run `idle_seconds` (0: at once, a
    fresh kernel). Answers the read's result; 'ttfb' counts from the add."""
    hash_hex = ctx["hash_hex"]
    try:
        ui = UiConnection(kernel.ui_port)
    except (OSError, ValueError) as e:
        fail("the kernel's UI socket did not answer a hello: %s" % e)
    pause = idle_seconds - (time.monotonic() - kernel.started)
    if pause > 0:
        time.sleep(pause)
    save = os.path.join(os.path.dirname(kernel.home), os.path.basename(kernel.home) + "-media") + "/"
    t0 = time.monotonic()
    t0_epoch_ms = int(time.time() * 1000)
    try:
        err = ui.add_virtual(ctx["task_url"], save)
        if err != 0:
            fail("add-virtual was refused: err_code %s" % err)
        added_ms = (time.monotonic() - t0) * 1000
        ui.manage(hash_hex, 1, 1)  # start, as the application does
        ui.manage(hash_hex, 10, 1)  # play state
    except (OSError, ValueError) as e:
        fail("UI connection: %s" % e)
    asked_ms = (time.monotonic() - t0) * 1000
    play_url = "http://127.0.0.1:%d/movie/%s.mp4?movie_index=0&run=false" % (kernel.web_port, hash_hex.lower())
    log("play URL: %s" % play_url)
    play = {}
    read_play_url(play_url, t0, ttfb_deadline, play)
    ui.close()
    play["asked_ms"] = asked_ms

    timeline = road_timeline(ctx["received"], hash_hex, t0_epoch_ms)
    timeline += [("add answered", added_ms), ("start and play state sent; play URL read", asked_ms)]
    if "ttfb" in play:
        timeline.append(("first body byte of the play URL", play["ttfb"] * 1000))
    log("the road as the stand-ins saw it (ms after the add):")
    for step, ms in sorted(timeline, key=lambda x: x[1]):
        log("  %7.0f  %s" % (ms, step))
    if "ttfb" in play:
        body = play.get("body", b"")
        with open(ctx["film"], "rb") as f:
            start = f.read(len(body))
        log("play URL answered %s; its first %d bytes %s the film's" % (
            play.get("status"), len(body), "equal" if body == start else "DIFFER FROM"))
    else:
        log("play URL: %s" % (play.get("error") or "no body byte within %.0f s (answer headers %s)" % (
            ttfb_deadline, "after %.0f ms" % (play["headers"] * 1000) if "headers" in play else "never came")))
    code, out, _ = kernel.vmkctl("watch", hash_hex, "--count", "1")
    if code == 0:
        log("task after the read: " + out.strip())
    return play


def download_phase(kernel, ctx, a, size):
    """A download as the application starts one (add, start), polled ten times
    a second to 1000 per mille with a `vmkctl watch` line each second. One UI
    client at a time: the kernel hands an answer to whichever UI connection's
    turn comes first, so concurrent clients could take each other's answers."""
    hash_hex = ctx["hash_hex"]
    perf = None
    if a.perf:
        # A window of PERF_SECONDS from the add that ends by itself; a download
        # that ends sooner cuts it short. perf record -p was seen to end at
        # once with status 255 and no message on this busy kernel; it is
        # started again then.
        for _ in range(5):
            perf = subprocess.Popen(["perf", "record", "-g", "-F", "499", "-p", str(kernel.proc.pid), "-o",
                                     os.path.join(ctx["run"], "perf.data"), "--", "sleep", str(PERF_SECONDS)],
                                    stdout=open(os.path.join(ctx["run"], "perf.err"), "w"),
                                    stderr=subprocess.STDOUT)
            time.sleep(0.5)  # perf attaches before the add
            if perf.poll() is None:
                break
    cpu_before = cpu_seconds(kernel.proc.pid)
    t0 = time.monotonic()
    t0_epoch_ms = int(time.time() * 1000)
    save, _ = add_task(kernel, ctx, t0)
    done_at = None
    last_progress, moved_at = -1, time.monotonic()
    next_line = time.monotonic()
    while True:
        now = time.monotonic()
        if now >= next_line:
            code, out, err = kernel.vmkctl("watch", hash_hex, "--count", "1")
            log("  %6.1f s  %s" % (now - t0, (out if code == 0 else err).strip()))
            next_line += 1.0
        state_now = kernel.progress(hash_hex)
        now = time.monotonic()
        if state_now is not None:
            if state_now[0] != last_progress:
                last_progress, moved_at = state_now[0], now
            if state_now[0] >= 1000:
                done_at = now
                break
        if kernel.proc.poll() is not None:
            break
        if now - t0 > a.deadline or now - moved_at > a.stall:
            break
        time.sleep(0.1)
    end = time.monotonic()
    cpu_after = cpu_seconds(kernel.proc.pid)
    result = dict(time=done_at - t0 if done_at else None,
                  cpu=cpu_after - cpu_before if cpu_after is not None and cpu_before is not None else None,
                  rss=peak_rss_mib(kernel.proc.pid), last=last_progress, waited=end - t0, where=None, perf=None,
                  pacing=request_pacing(ctx["received"], hash_hex, t0_epoch_ms))
    if perf is not None:
        if perf.poll() is None:
            perf.send_signal(signal.SIGINT)
        perf.wait()
        result["perf"] = perf_top(os.path.join(ctx["run"], "perf.data"))
        with open(os.path.join(ctx["run"], "perf.err"), errors="replace") as f:
            said = f.read().strip()
        if perf.returncode not in (0, 130, -signal.SIGINT) or "failed to process" in " ".join(result["perf"]):
            result["perf"].append("perf record ended with %s: %s" % (perf.returncode, said[-300:]))
    data = find_data_file(save, size) if done_at else None
    result["same"] = bool(data) and filecmp.cmp(ctx["film"], data, shallow=False)
    if not done_at:
        if kernel.proc.poll() is not None:
            result["why"] = "the kernel process ended (status %s)" % kernel.proc.returncode
        elif end - moved_at > a.stall:
            result["why"] = "its progress did not move for %.0f s" % a.stall
        else:
            result["why"] = "the deadline of %.0f s passed" % a.deadline
        code, out, _ = kernel.vmkctl("watch", hash_hex, "--count", "1")
        result["where"] = out.strip() if code == 0 else None
    return result


def add_program_args(parser, cache_name):
    """The options every kernel benchmark takes: programs, testbed, cache."""
    parser.add_argument("--bin", default=os.path.join(REPO, "build", "bin"), help="folder with vmkerneld and vmkctl")
    parser.add_argument("--vmkerneld", help="the kernel program (default <bin>/vmkerneld)")
    parser.add_argument("--testbed", help="folder holding the vmtestbed package (default <bin>/../share/vmtestbed)")
    parser.add_argument("--cache", default=os.path.join(REPO, "build", cache_name),
                        help="where the film is kept and runs are made")


def program_paths(a):
    """(bin folder, testbed package folder, vmkerneld) from add_program_args' options; fails when a program is missing."""
    bin_dir = os.path.abspath(a.bin)
    testbed_dir = os.path.abspath(a.testbed or os.path.join(bin_dir, "..", "share", "vmtestbed"))
    vmkerneld = os.path.abspath(a.vmkerneld or os.path.join(bin_dir, "vmkerneld"))
    for prog in (vmkerneld, os.path.join(bin_dir, "vmkctl")):
        if not os.access(prog, os.X_OK):
            fail("no program %s (build it, or give --bin / --vmkerneld)" % prog)
    return bin_dir, testbed_dir, vmkerneld


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    add_program_args(p, "bench-ondemand")
    p.add_argument("--size-mib", type=int, default=200)
    p.add_argument("--deadline", type=float, default=180, help="seconds the kernel is given to reach 1000")
    p.add_argument("--stall", type=float, default=60, help="give up when progress has not moved this long")
    p.add_argument("--ttfb-deadline", type=float, default=30, help="seconds the play's first byte is waited for")
    p.add_argument("--idle-seconds", type=float, default=8.0,
                   help="how long the running kernel of the second play runs idle before the add")
    p.add_argument("--perf", action="store_true", help="perf record -g the kernel during the download")
    p.add_argument("--keep", action="store_true", help="keep the run folder")
    p.add_argument("--kernel-defaults", action="store_true", help="leave BENCH_SETTINGS out")
    p.add_argument("--set", action="append", default=[], metavar="NAME=VALUE", help="a kernel setting for every kernel")
    p.add_argument("--profile", action="append", default=[], metavar="NAME=VALUE",
                   help="a numbered configuration item, by name, in every kernel's profile")
    a = p.parse_args()
    extra = [] if a.kernel_defaults else list(BENCH_SETTINGS)
    profile = [] if a.kernel_defaults else list(BENCH_PROFILE)
    for texts, into in ((a.set, extra), (a.profile, profile)):
        for text in texts:
            name, eq, value = text.partition("=")
            if not eq or not name:
                fail("a setting or item is NAME=VALUE: " + text)
            into.append((name.strip(), value.strip()))

    bin_dir, testbed_dir, vmkerneld = program_paths(a)
    if not os.path.exists(os.path.join(testbed_dir, "vmtestbed", "mkfilm.py")):
        fail("no vmtestbed package with the film layout (mkfilm) in %s; give --testbed" % testbed_dir)
    needed = ["ffmpeg", "curl", "aria2c"] + (["perf"] if a.perf else [])
    missing = [t for t in needed if shutil.which(t) is None]
    if missing:
        fail("missing programs: " + " ".join(missing))

    film = make_film(a.cache, a.size_mib)
    size = os.path.getsize(film)
    run = tempfile.mkdtemp(prefix="run-", dir=a.cache)
    state = os.path.join(run, "testbed")
    os.makedirs(state)
    testbed = None
    kernel = None
    rows = {}
    try:
        env = dict(os.environ, PYTHONPATH=testbed_dir)
        mk = subprocess.run([TESTBED_PYTHON, "-m", "vmtestbed.mkfilm", film, os.path.join(state, "media"),
                             "--name", FILM_NAME], capture_output=True, text=True, env=env)
        if mk.returncode != 0:
            fail("mkfilm: " + mk.stderr.strip())
        hash_hex = mk.stdout.strip()
        log("film %s: %d bytes (%.1f MB), hash %s" % (os.path.basename(film), size, size / 1e6, hash_hex))
        log("kernel: %s, vmkctl: %s" % (vmkerneld, os.path.join(bin_dir, "vmkctl")))
        log("run folder: %s" % run)

        testbed = Testbed(testbed_dir, state)
        http_port = testbed.ports.get("media_server")
        if not http_port:
            fail("the testbed has no media_server port")
        source_url = "http://127.0.0.1:%d/play/%s/%s" % (http_port, hash_hex, FILM_NAME)

        # --- references: the same file, the same stand-in, the same disk ---
        out_dir = os.path.join(run, "fetched")
        os.makedirs(out_dir)
        log("\ncurl (HTTP, one connection) ...")
        curl_out = os.path.join(out_dir, "curl.mp4")
        code, wall, cpu, out = run_measured(
            ["curl", "-sS", "-o", curl_out, "-w", "%{time_starttransfer} %{time_total} %{size_download}",
             "--max-time", str(int(a.deadline)), source_url], a.deadline + 10)
        ttfb = float(out.split()[0]) if code == 0 and out.split() else None
        rows["curl"] = dict(ttfb=ttfb, time=wall if code == 0 else None, cpu=cpu,
                            same=code == 0 and filecmp.cmp(film, curl_out, shallow=False))
        # The kernel checks every piece it stores against the metafile's
        # SHA-1; aria2c checks the whole file's SHA-1 once it has it, so
        # both hash every byte once (curl, the bare transfer, hashes none).
        digest = hashlib.sha1()
        with open(film, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        log("aria2c (HTTP, one connection, the film's SHA-1 checked) ...")
        code, wall, cpu, _ = run_measured(
            ["aria2c", "-x1", "-s1", "-j1", "--file-allocation=none", "--allow-overwrite=true",
             "--checksum=sha-1=" + digest.hexdigest(),
             "--auto-file-renaming=false", "--console-log-level=warn", "--summary-interval=0",
             "--download-result=hide", "--check-certificate=false", "-d", out_dir, "-o", "aria2c.mp4",
             source_url], a.deadline + 10)
        rows["aria2c"] = dict(ttfb=None, time=wall if code == 0 else None, cpu=cpu,
                              same=code == 0 and filecmp.cmp(film, os.path.join(out_dir, "aria2c.mp4"),
                                                             shallow=False))

        task_url = ("vmp://%s|auto=4|vt=0|c=|m=bench|ts=%d|sz=%d|td=0|crt=0|torrent=null.vmp|mn=%s"
                    % (hash_hex, size, size, FILM_NAME))
        settings = testbed.settings
        if extra:
            settings = os.path.join(run, "settings-bench.conf")
            with open(settings, "w") as f:
                with open(testbed.settings) as b:
                    f.write(b.read())
                for name, value in extra:
                    f.write("%s=%s\n" % (name, value))
        log("kernel settings added: %s" % (" ".join("%s=%s" % x for x in extra) or "none (kernel defaults)"))
        log("profile items added: %s" % (" ".join("%s=%s" % x for x in profile) or "none (kernel defaults)"))
        ctx = dict(bin_dir=bin_dir, vmkerneld=vmkerneld, run=run, settings=settings,
                   received=os.path.join(state, "received"), hash_hex=hash_hex, task_url=task_url, film=film)

        # --- the kernel: a play on one fresh kernel, a download on another ---
        plays = {}
        for phase, idle in (("fresh", 0.0), ("running", a.idle_seconds)):
            log("\nplay on a %s kernel%s: add-virtual %s, start, play state, read the play URL" % (
                phase, " (idle %.0f s)" % idle if idle else "", task_url))
            kernel = Kernel(bin_dir, vmkerneld, os.path.join(run, "play-%s-home" % phase), settings,
                            os.path.join(run, "play-%s-vmkerneld.out" % phase), profile)
            plays[phase] = play_phase(kernel, ctx, a.ttfb_deadline, idle)
            stop_kernel(kernel, "play")
            kernel = None
        play = plays["fresh"]

        log("\ndownload: vmkerneld, add-virtual, start; polled to 1000 per mille")
        kernel = Kernel(bin_dir, vmkerneld, os.path.join(run, "download-home"), settings,
                        os.path.join(run, "download-vmkerneld.out"), profile)
        down = download_phase(kernel, ctx, a, size)
        stop_kernel(kernel, "download")
        kernel = None
        rows["kernel"] = dict(ttfb=play.get("ttfb"), time=down["time"], cpu=down["cpu"], same=down["same"])

        # --- figures ---
        log("\n%-22s %10s %10s %10s %9s %6s" % ("", "TTFB ms", "time s", "MB/s", "CPU s", "equal"))
        for name, label in (("kernel", "kernel"), ("curl", "curl"), ("aria2c", "aria2c")):
            r = rows[name]
            log("%-22s %10s %10s %10s %9s %6s" % (
                label, fmt(r["ttfb"] * 1000 if r["ttfb"] is not None else None, ".0f"), fmt(r["time"], ".2f"),
                fmt(mb_s(size, r["time"]), ".1f"), fmt(r["cpu"], ".2f"), "yes" if r["same"] else "no"))
        log("(kernel: TTFB of a play on a fresh kernel, from the add sent over an open UI connection to the play "
            "URL's first body byte; time, rate and CPU of a fresh download)")
        for phase in ("fresh", "running"):
            one = plays[phase]
            log("kernel first byte, %-7s kernel: %s ms from the add (add answered, start and play state sent at "
                "%.0f ms)" % (phase, fmt(one["ttfb"] * 1000 if "ttfb" in one else None, ".0f"), one["asked_ms"]))
        k = rows["kernel"]
        for ref in ("curl", "aria2c"):
            r = rows[ref]
            if k["time"] and r["time"]:
                log("kernel / %-7s time x%.1f, rate x%.3f, CPU x%s" % (
                    ref, k["time"] / r["time"], r["time"] / k["time"],
                    fmt(k["cpu"] / r["cpu"] if k["cpu"] is not None and r["cpu"] else None, ".1f")))
        if down["rss"] is not None:
            log("kernel peak RSS (download): %.0f MiB" % down["rss"])
        if down["time"] is None:
            log("\nKERNEL DID NOT FINISH the download within %.0f s: %s; last progress %s per mille" % (
                down["waited"], down["why"], down["last"] if down["last"] >= 0 else "unknown"))
            if down["last"] > 0:
                log("  about %.2f MB/s on average so far (per mille of the size over the time waited)" % (
                    size * down["last"] / 1000.0 / down["waited"] / 1e6))
            if down["where"]:
                log("  where it stopped: " + down["where"])

        if down["pacing"]:
            log("\nhow the downloading kernel asked for data:")
            for line in down["pacing"]:
                log("  " + line)

        ttfb_ms = play["ttfb"] * 1000 if "ttfb" in play else None
        rate = mb_s(size, down["time"])
        log("\ntargets: time to first byte <= %d ms: %s (%s); rate >= %.0f MB/s: %s (%s)" % (
            TARGET_TTFB_MS, "met" if ttfb_ms is not None and ttfb_ms <= TARGET_TTFB_MS else "missed",
            fmt(ttfb_ms, ".0f", "none") + " ms", TARGET_RATE_MB_S,
            "met" if rate is not None and rate >= TARGET_RATE_MB_S else "missed", fmt(rate, ".1f", "none") + " MB/s"))

        if down["perf"]:
            log("\nperf, the downloading kernel from the add, %d s at most (top symbols, self time):" % PERF_SECONDS)
            for line in down["perf"]:
                log("  " + line)
    finally:
        if kernel is not None:
            kernel.stop()
        if testbed is not None:
            testbed.stop()
        if not a.keep:
            shutil.rmtree(run, ignore_errors=True)
        else:
            log("kept %s" % run)
    return 0


if __name__ == "__main__":
    sys.exit(main())
