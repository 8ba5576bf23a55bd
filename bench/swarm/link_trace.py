#!/usr/bin/env python3
"""Reads the kernels' link trace of a kept swarm run and prints, per kernel,
a timeline of its links and what its pool thread did.

    bench/swarm/run_bench.py ... --keep --profile enable_kernel_dump=1
    bench/swarm/link_trace.py RUN_FOLDER/kernels-4-0-lifted [--kernel k1] [--every 1]

The kernel dump's category 7 writes a "link trace|" line every 100 ms with,
for each link, totals (state, requests outstanding at the peer / its request
window, bytes from it, bytes to it, flags, the peer's completion per mille,
its requests waiting for our answer) and the pool's figures since the last
line (passes, microseconds in the peers' steps and in dispatch, the longest
single step, the pool thread's processor time and its wait for a processor,
both since its start). This script takes the differences.

Timeline rows: milliseconds since the kernel's first link, pool passes in
the interval, progress per mille, download / upload MB/s of the kernel,
then per link: the last two digits of its UDP port (usually the seed is
...99 and kernel i ...99 + i: k1 is 00, k19 is 18; a port taken by another
process shifts them, so read k0's links for the fetchers' ports), s<state> r<outstanding>/<window> q<waiting at us>
d<MB/s from it> u<MB/s to it> and the flags (U we unchoke it, I it is
interested, i we are, n we said not interested, u it unchokes us).

The summary line per kernel: the pool thread's share of wall time running,
waiting for a processor, and inside the peers' steps, over the lines while
the kernel downloads (for a seed: while it uploads).

--links prints instead, per kernel, what each of its links carried: MB
received from and sent to each peer, and over the lines while the kernel
downloads, the share of them in which that link was unchoked by the peer
and we were interested ("open"), and of those the share with none of our
requests outstanding at it ("idle"), choked by it ("choked"), or we not
interested ("not int."): which links carry pieces between fetchers, and
what holds the others.
"""

import argparse
import glob
import os
import sys


def lines(path):
    with open(path, errors="replace") as f:
        for line in f:
            if "link trace|" not in line:
                continue
            fields = dict(x.split("=", 1) for x in line.strip().split("|")[1:] if "=" in x)
            if "time" in fields and "peers" in fields:
                yield fields


def timeline(path, every):
    prev = {}
    first = None
    last = None
    run = wait = inside = span = 0
    rows = []
    for n, f in enumerate(lines(path)):
        t = int(f["time"])
        peers = [p for p in f["peers"].split(";") if p]
        cells = []
        down = up = 0.0
        for p in peers:
            port, rest = p.split(":", 1)
            x = rest.split("/") + ["?"] * 7
            state, req, window, got, sent, flags, waiting = x[:7]
            got, sent = int(got), int(sent)
            g0, s0, t0 = prev.get(port, (got, sent, t))
            dt = max(1, t - t0)
            d, u = (got - g0) / dt / 1000.0, (sent - s0) / dt / 1000.0
            prev[port] = (got, sent, t)
            down += d
            up += u
            cells.append("%s s%s r%s/%s q%s d%.0f u%.0f %s" % (port[-2:], state, req, window, waiting, d, u, flags[:5]))
        if peers and first is None:
            first = t
        if last is not None and peers:
            dt_us = (t - last[0]) * 1000
            busy = int(f["progress"]) < 1000 or up > 1
            if busy and dt_us > 0:
                run += int(f.get("thread_cpu_us", 0)) - last[1]
                wait += int(f.get("ready_wait_us", 0)) - last[2]
                inside += int(f.get("io_us", 0))
                span += dt_us
        last = (t, int(f.get("thread_cpu_us", 0)), int(f.get("ready_wait_us", 0)))
        if peers and n % every == 0:
            rows.append("%6d p%-3s %4s D%3.0f U%3.0f | %s" % (t - first, f["passes"], f["progress"], down, up,
                                                              " | ".join(cells)))
    summary = ("pool thread over %.1f s of work: running %d %%, waiting for a processor %d %%, in the peers' steps %d %%"
               % (span / 1e6, 100 * run / span, 100 * wait / span, 100 * inside / span)) if span else "no work seen"
    return rows, summary


def links(path):
    """{port: [MB from, MB to, lines downloading, open, idle while open, choked, not interested]}."""
    prev = {}
    table = {}
    for f in lines(path):
        t = int(f["time"])
        downloading = int(f["progress"]) < 1000
        for p in (p for p in f["peers"].split(";") if p):
            port, rest = p.split(":", 1)
            x = rest.split("/") + ["?"] * 7
            _, req, _, got, sent, flags, _ = x[:7]
            got, sent = int(got), int(sent)
            g0, s0 = prev.get(port, (got, sent))
            # A link closed and opened again starts its totals afresh.
            row = table.setdefault(port, [0.0, 0.0, 0, 0, 0, 0, 0])
            row[0] += max(0, got - g0) / 1e6 if got >= g0 else got / 1e6
            row[1] += max(0, sent - s0) / 1e6 if sent >= s0 else sent / 1e6
            prev[port] = (got, sent)
            if not downloading:
                continue
            row[2] += 1
            interested, unchoked = "i" in flags, "u" in flags
            if interested and unchoked:
                row[3] += 1
                if req in ("0", ""):
                    row[4] += 1
            elif interested:
                row[5] += 1
            else:
                row[6] += 1
    return table


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("folder", help="a kept run's kernels folder (holding k0.out, k1.out, ...)")
    ap.add_argument("--kernel", action="append", default=[], help="k0 (the seed), k1, ... (default: all)")
    ap.add_argument("--every", type=int, default=1, help="print every n-th line")
    ap.add_argument("--summary", action="store_true", help="only the summary line per kernel")
    ap.add_argument("--links", action="store_true", help="what each link carried and what held it (see above)")
    a = ap.parse_args()
    names = a.kernel or sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(a.folder, "k*.out")))
    if not names:
        sys.exit("no k*.out in " + a.folder)
    for name in names:
        if a.links:
            print("%s: link  MB from  MB to  lines  open  idle  choked  not int." % name)
            for port, r in sorted(links(os.path.join(a.folder, name + ".out")).items()):
                share = lambda v, of: "%3d %%" % (100 * v / of) if of else "   -"
                print("  ...%s  %7.1f  %5.1f  %5d  %s  %s  %s  %s" % (
                    port[-2:], r[0], r[1], r[2], share(r[3], r[2]), share(r[4], r[3]), share(r[5], r[2]),
                    share(r[6], r[2])))
            continue
        rows, summary = timeline(os.path.join(a.folder, name + ".out"), max(1, a.every))
        print("%s: %s" % (name, summary))
        if not a.summary:
            for row in rows:
                print("  " + row)


if __name__ == "__main__":
    main()
