#!/usr/bin/env python3
"""Processor time of each ctest test, child processes included.

    tests/cpu_times.py BUILD_DIR [-R REGEX] [-j N] [-o FILE]

Runs the tests of BUILD_DIR (those whose names match REGEX) as ctest would
(command, working directory, environment), each under `perf stat -e
task-clock`, which counts the test program and every process it starts
(kernels, vmtestbed, ffmpeg, vmkctl, browsers) until they end, and writes
one line per test: name, processor seconds, wall seconds, exit status.
Sort by the second column for the tests that cost the most. Needs perf
(Debian: linux-perf); pin it like any test run (taskset -c ...).
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-R", default=None, help="only tests whose names match")
    ap.add_argument("-j", type=int, default=2, help="tests at once")
    ap.add_argument("-o", default="cpu_times.tsv", help="output file")
    ap.add_argument("--timeout", type=int, default=300)
    a = ap.parse_args()

    info = json.loads(subprocess.check_output(["ctest", "--show-only=json-v1"], cwd=a.build))
    tests = []
    for t in info["tests"]:
        if (a.R and not re.search(a.R, t["name"])) or "command" not in t:
            continue
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if props.get("DISABLED"):
            continue
        env = dict(os.environ)
        for kv in props.get("ENVIRONMENT", []):
            k, _, v = kv.partition("=")
            env[k] = v
        tests.append((t["name"], t["command"], props.get("WORKING_DIRECTORY", a.build), env))

    def run(test):
        name, cmd, cwd, env = test
        with tempfile.NamedTemporaryFile("r", suffix=".perf") as f:
            started = time.monotonic()
            try:
                rc = subprocess.run(["perf", "stat", "-x,", "-e", "task-clock", "-o", f.name, "--"] + cmd,
                                    cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    timeout=a.timeout, start_new_session=True).returncode
            except subprocess.TimeoutExpired:
                rc = "timeout"
            wall = time.monotonic() - started
            cpu = -1.0
            for line in f.read().splitlines():
                if "task-clock" in line:
                    cpu = float(line.split(",")[0]) / 1000.0
            return name, cpu, wall, rc

    started = time.monotonic()
    total = 0.0
    with open(a.o, "w") as out, concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        for name, cpu, wall, rc in pool.map(run, tests):
            total += max(cpu, 0.0)
            out.write("%s\t%.2f\t%.2f\t%s\n" % (name, cpu, wall, rc))
            out.flush()
    print("%d tests, %.0f processor-seconds, %.0f s wall" % (len(tests), total, time.monotonic() - started),
          file=sys.stderr)


if __name__ == "__main__":
    main()
