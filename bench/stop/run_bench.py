#!/usr/bin/env python3
"""Stop time of one kernel: SIGINT (or SIGTERM) to process exit.

    bench/stop/run_bench.py [--bin DIR] [--testbed DIR] [--runs N] [--settle S] [--signal INT|TERM]

Each run starts a fresh vmtestbed and one vmkerneld against it, lets the
kernel run --settle seconds (default 5: logged in, its statistics session
ready), sends the signal and measures the wall time until the process has
exited. Prints every run, the median and the exit statuses. The kernel's stop
sends its final statistics records and waits for them to leave, not for a
fixed time; nginx stops in about 5 ms for comparison. Not a test.
"""

import argparse
import os
import signal
import statistics
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "bench", "ondemand"))
import run_bench as rb  # noqa: E402  (testbed and kernel helpers)


def one_run(a, run):
    state = os.path.join(run, "testbed")
    os.makedirs(state)
    testbed = rb.Testbed(a.testbed, state)
    try:
        kernel = rb.Kernel(a.bin, os.path.join(a.bin, "vmkerneld"), os.path.join(run, "home"), testbed.settings,
                           os.path.join(run, "kernel.out"))
        time.sleep(a.settle)
        start = time.monotonic()
        kernel.proc.send_signal(signal.SIGINT if a.signal == "INT" else signal.SIGTERM)
        try:
            kernel.proc.wait(60)
        except Exception:
            kernel.proc.kill()
            kernel.proc.wait()
        seconds = time.monotonic() - start
        # The final records that reached the collector: the two TCP
        # connection records (pvs=2 and pvs=4) and udpt_ttl.
        finals = 0
        stats_log = os.path.join(testbed.received, "stats.log")
        if os.path.exists(stats_log):
            with open(stats_log, errors="replace") as f:
                finals = sum(1 for line in f if "\tudp\tdt=tcp&" in line or "\tudp\tdt=udpt_ttl&" in line)
        return seconds, kernel.proc.returncode, finals
    finally:
        testbed.stop()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=os.path.join(REPO, "build", "bin"))
    p.add_argument("--testbed", default=None)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--settle", type=float, default=5)
    p.add_argument("--signal", choices=["INT", "TERM"], default="INT")
    a = p.parse_args()
    a.bin = os.path.abspath(a.bin)
    a.testbed = a.testbed or os.path.join(a.bin, "..", "share", "vmtestbed")
    work = tempfile.mkdtemp(prefix="vm-stop-bench.")
    times = []
    for i in range(a.runs):
        run = os.path.join(work, "run%d" % i)
        os.makedirs(run)
        seconds, status, finals = one_run(a, run)
        times.append(seconds)
        rb.log("run %d: SIG%s to exit %.3f s, exit status %s, final records received %d of 3"
               % (i + 1, a.signal, seconds, status, finals))
    rb.log("median %.3f s, min %.3f s, max %.3f s over %d runs (run folder %s)"
           % (statistics.median(times), min(times), max(times), len(times), work))


if __name__ == "__main__":
    main()
