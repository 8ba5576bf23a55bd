#!/usr/bin/python3
"""scripts/run as a person starts it, three times in a row with one run folder
(VM_RUN_DIR, a temporary folder):

1. The output is a few stage lines with the device screen's address last
   (the set-up's and the build's output go to run.log); opening the page
   starts the application, which asks the service whether its version is
   under review and learns that it is published.
2. A second run gives the same address.
3. A run with --review shows the product under review: the application asks
   the service again (a home that has learnt "published" never asks again,
   so the review run has a home of its own).

    run_script_test.py SOURCE_DIR BINARY_DIR

Exits 77 (skipped) when BINARY_DIR is not SOURCE_DIR/build, the only build
scripts/run uses.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

REVIEW_STATUS = "GET /v5/config/quillmoor"
PUBLISH_STATUS_KEY = "velmorin_publish_status"  # the defaults key, the version follows
MOST_LINES = 15  # stage lines, the demo account and the address


def start(source, run_dir, *args):
    env = dict(os.environ, VM_RUN_DIR=run_dir)
    return subprocess.Popen([os.path.join(source, "scripts", "run"), *args], cwd=source, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True)


def read_until_address(run, deadline=420):
    """The lines printed up to and with the address, and the address."""
    lines = []
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        line = run.stdout.readline()
        if not line:
            break
        lines.append(line.rstrip("\n"))
        m = re.search(r"open (http://127\.0\.0\.1:\d+/) in a browser", line)
        if m:
            return lines, m.group(1)
    raise AssertionError("no address after:\n" + "\n".join(lines))


def stop(run):
    os.killpg(run.pid, signal.SIGINT)
    try:
        rest, _ = run.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        rest, _ = run.communicate()
    return rest


def received(run_dir):
    try:
        with open(os.path.join(run_dir, "testbed", "received", "webapi.log"), encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def wait_for(what, check, deadline=90):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if check():
            return
        time.sleep(0.5)
    raise AssertionError("timed out waiting for " + what)


def home_holds(run_dir, args, text):
    """Whether a file of the run's application home holds `text`."""
    home = os.path.join(run_dir, "home-review" if "--review" in args else "home")
    for folder, _, names in os.walk(home):
        for name in names:
            try:
                with open(os.path.join(folder, name), "rb") as f:
                    if text.encode() in f.read():
                        return True
            except OSError:
                pass
    return False


def look(address):
    """Opens the page, as a browser does: the application starts."""
    with urllib.request.urlopen(address, timeout=10) as r:
        assert r.status == 200, r.status


def session(source, run_dir, *args, expect_review_status):
    run = start(source, run_dir, *args)
    try:
        lines, address = read_until_address(run)
        shown = [line for line in lines if line.strip()]
        assert len(shown) <= MOST_LINES, "%d lines before the address:\n%s" % (len(shown), "\n".join(lines))
        look(address)
        if expect_review_status:
            wait_for("the application asking whether its version is under review",
                     lambda: REVIEW_STATUS in received(run_dir))
            # A published version's answer is kept in the home once the
            # application has it: in its defaults, which are rewritten whole on
            # every change. A version under review keeps nothing (it asks again
            # at every launch).
            if "--review" not in args:
                wait_for("the application keeping the answer in its home",
                         lambda: home_holds(run_dir, args, PUBLISH_STATUS_KEY))
        else:
            wait_for("the application asking the service", lambda: "/v7/config/channel" in received(run_dir))
            assert REVIEW_STATUS not in received(run_dir), "a home that knows it is published asked again"
        after = stop(run)
        assert "open http" not in after, "more addresses after the first:\n" + after
        return address, lines
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()


def main():
    source, binary = (os.path.realpath(p) for p in sys.argv[1:3])
    if binary != os.path.join(source, "build"):
        print("skipped: scripts/run builds and runs %s/build only" % source)
        return 77
    with tempfile.TemporaryDirectory(prefix="vm-run.") as run_dir:
        first, lines = session(source, run_dir, expect_review_status=True)
        print("ok: %d lines, the address last: %s" % (len(lines), first))
        second, lines = session(source, run_dir, expect_review_status=False)
        assert second == first, "the screen moved from %s to %s; the run said:\n%s" % (first, second,
                                                                                "\n".join(lines))
        print("ok: the second run's address is the first's")
        review, lines = session(source, run_dir, "--review", expect_review_status=True)
        assert review == first, "the review run's screen moved from %s to %s; the run said:\n%s" % (
            first, review, "\n".join(lines))
        assert any("review mode" in line for line in lines), "\n".join(lines)
        print("ok: the review run asks whether its version is under review, at the same address")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print("FAILED: %s" % e)
        sys.exit(1)
