#!/usr/bin/env python3
"""Stop time of kernels whose DNS server drops every query.

    bench/dns_stop/run_bench.py [--bin DIR] [--testbed DIR] [--kernels N] [--settle S]

Runs in a mount and network namespace of its own (re-executes itself under
`unshare -mn`; needs root): loopback only, a UDP socket on 127.0.0.1:53 that
reads every query and answers none, and that address as the only name server
(a resolv.conf bind-mounted over /etc/resolv.conf inside the namespace). The
kernels get the testbed's settings with every server host that is looked up
by name (statistics bootstrap, tracker locators, default trackers, peer
trackers, agent servers, NAT detectors, media-server locators, update host)
turned into a name under .dropped.test, so each of their lookups waits on the
dropped DNS.

Three figures, each the wall time from SIGTERM to the last kernel's exit,
after every kernel had run --settle seconds (default 5: its start-up lookups
are under way): one kernel with dropped DNS, N kernels (default 8) stopped
at once with dropped DNS, and N kernels with every host an address. The
stop of N kernels should stay within twice the stop of one. Not a test.
"""

import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))
import run_bench as rb  # noqa: E402  (testbed and kernel helpers)

NAMED = re.compile(r"^((?:stat_bootstrap|tracker_locator|tracker_default|peer_tracker|login_server|agentd?_\w*|nat\w*|"
                   r"tuner_\w*locator|update)_host\w*)=127\.0\.0\.1(:\d+)?$", re.M)


def drop_dns(stop):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 53))
    s.settimeout(0.2)
    while not stop.is_set():
        try:
            s.recv(4096)
        except socket.timeout:
            pass


def stop_all(kernels):
    start = time.monotonic()
    for k in kernels:
        k.proc.terminate()
    for k in kernels:
        try:
            k.proc.wait(120)
        except subprocess.TimeoutExpired:
            k.proc.kill()
            k.proc.wait()
    return time.monotonic() - start


def run_case(a, settings, run, label, n):
    kernels = [rb.Kernel(a.bin, os.path.join(a.bin, "vmkerneld"), os.path.join(run, "%s-%d" % (label, i)), settings,
                         os.path.join(run, "%s-%d.out" % (label, i))) for i in range(n)]
    time.sleep(a.settle)
    seconds = stop_all(kernels)
    statuses = [k.proc.returncode for k in kernels]
    rb.log("%-34s %6.2f s   exit statuses %s" % (label, seconds, sorted(set(statuses))))
    return seconds


def inside(a):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    run = tempfile.mkdtemp(prefix="vm-dns-stop-")
    resolv = os.path.join(run, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:5 attempts:2\n")
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
    stop = threading.Event()
    threading.Thread(target=drop_dns, args=(stop,), daemon=True).start()
    state = os.path.join(run, "testbed")
    os.makedirs(state)
    testbed = rb.Testbed(a.testbed or os.path.join(a.bin, "..", "share", "vmtestbed"), state)
    try:
        text = open(testbed.settings).read()
        named_text, count = NAMED.subn(lambda m: "%s=%s.dropped.test%s" % (m.group(1), m.group(1).replace("_", "-"),
                                                                           m.group(2) or ""), text)
        named = os.path.join(run, "named.conf")
        with open(named, "w") as f:
            f.write(named_text)
        rb.log("%d host settings turned into names; queries to 127.0.0.1:53 are dropped" % count)
        t0 = time.monotonic()
        try:
            socket.getaddrinfo("probe.dropped.test", 80)
        except socket.gaierror:
            pass
        rb.log("a lookup of a name takes %.1f s here" % (time.monotonic() - t0))
        one = run_case(a, named, run, "1 kernel, DNS dropped", 1)
        many = run_case(a, named, run, "%d kernels at once, DNS dropped" % a.kernels, a.kernels)
        run_case(a, testbed.settings, run, "%d kernels at once, addresses" % a.kernels, a.kernels)
        rb.log("ratio %d kernels / 1 kernel with DNS dropped: %.2f (bound 2)" % (a.kernels, many / max(one, 1e-3)))
    finally:
        stop.set()
        testbed.stop()
        subprocess.run(["umount", "/etc/resolv.conf"])


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=os.path.join(REPO, "build", "bin"))
    p.add_argument("--testbed", default=None)
    p.add_argument("--kernels", type=int, default=8)
    p.add_argument("--settle", type=float, default=5)
    a = p.parse_args()
    if os.environ.get("VM_DNS_STOP_INSIDE") != "1":
        env = dict(os.environ, VM_DNS_STOP_INSIDE="1")
        sys.exit(subprocess.call(["unshare", "-mn", sys.executable] + sys.argv, env=env))
    inside(a)


if __name__ == "__main__":
    main()
