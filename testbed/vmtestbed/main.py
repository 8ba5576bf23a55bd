"""Command line, start-up and shutdown of vmtestbed.

  vmtestbed --state-dir DIR [--fixtures DIR] [--config JSON|FILE] [--demo DIR]
            [--review-mode] [--keep-ports]
            [--fault [SERVICE:]PREFIX=KIND[:ARG][*TIMES]]... [--watch-fd N]

--review-mode makes the web API say that this version is under review
(config {"webapi": {"review_mode": true}}). --keep-ports listens on the ports
of the last run with this state folder where they are free (portplan.py)
and prints a line "vmtestbed: port N is taken ..." for each that is not.

--demo DIR serves the demo catalogue made by testbed/demo/make_demo.py (the
build writes it to <build>/demo): its web-API answers, pictures, films and
live channel.

Starts every service of registry.SERVICES on 127.0.0.1 (free ports, or
the kept ones), writes
DIR/settings.conf and then DIR/ports.json (both atomically; ports.json
appearing means everything listens), prints "vmtestbed ready ports=<path>",
says "ready" on --watch-fd (when the descriptor can be written: VmTestbed's
is a socket), and runs until SIGINT or SIGTERM (or EOF on --watch-fd), then stops every
service and removes ports.json. Exit status 0 after a clean stop, 2 for bad
arguments or config, 1 when a service cannot start.
"""

import argparse
import json
import logging
import os
import signal
import sys
import threading

from .context import Context
from .faults import parse_rule, parse_rule_text
from .portplan import PortPlan
from .registry import SERVICES

DEFAULT_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def write_atomically(path, text):
    tmp = "%s.tmp.%d" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def load_config(arg):
    """The config object from inline JSON (starting with '{') or a file path."""
    if arg is None:
        return {}
    text = arg
    if not arg.lstrip().startswith("{"):
        with open(arg, encoding="utf-8") as f:
            text = f.read()
    config = json.loads(text)
    if not isinstance(config, dict):
        raise ValueError("the config must be a JSON object")
    known = {"fixtures", "faults"} | {cls.config_key for cls in SERVICES if cls.config_key}
    unknown = set(config) - known
    if unknown:
        raise ValueError("unknown config keys: %s (known: %s)"
                         % (", ".join(sorted(unknown)), ", ".join(sorted(known))))
    return config


def settings_text(services, ports):
    lines = ["# Written by vmtestbed: points the kernel at the local stand-ins."]
    for service in services:
        lines += ["%s=%s" % (name, value) for name, value in service.settings(ports)]
    lines.append("resolver_preset_hosts=localhost,localhost,localhost,localhost")
    # Kernels run on this machine share its MAC, the part of a peer id that
    # tells devices apart: each home is a device with a MAC of its own.
    lines.append("device_mac=home")
    return "\n".join(lines) + "\n"


def parse_args(argv):
    p = argparse.ArgumentParser(prog="vmtestbed", description="Local stand-ins for the service's servers.")
    p.add_argument("--state-dir", required=True, help="folder for ports.json, settings.conf, logs and uploads")
    p.add_argument("--fixtures", help="folder served by the static HTTP server (default: the bundled fixtures)")
    p.add_argument("--config", help="JSON object, inline or as a file path")
    p.add_argument("--fault", action="append", default=[],
                   help="fault rule [SERVICE:]PREFIX=KIND[:ARG][*TIMES]; may repeat")
    p.add_argument("--demo", help="serve the demo catalogue in this folder (written by make_demo.py)")
    p.add_argument("--review-mode", action="store_true",
                   help="the web API says this version is under review (the product without downloads)")
    p.add_argument("--keep-ports", action="store_true",
                   help="listen on the ports remembered in the state folder (ports.keep.json) when they are "
                        "free, and remember the ports used")
    p.add_argument("--cache-dir",
                   help="folder where stand-ins keep what they make the same way at every start (the live "
                        "origin's segment cycle) for later starts")
    p.add_argument("--watch-fd", type=int,
                   help="stop when this inherited descriptor reaches EOF (the parent's lifeline); "
                        "\"ready\" is written to it once everything listens")
    return p.parse_args(argv)


def _watch_lifeline(fd, stop_event):
    try:
        while os.read(fd, 4096):
            pass
    except OSError:
        pass
    stop_event.set()


def _say_ready(fd):
    """Tells the parent on its lifeline that everything listens: it waits for
    this, or for the lifeline's end, rather than for a time."""
    try:
        os.write(fd, b"ready\n")
    except OSError:
        pass  # a read-only lifeline (a pipe): the parent reads the ready line


def _stop_service(service):
    try:
        service.stop()
    except Exception:
        logging.exception("stopping %s failed", service.name)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    state_dir = os.path.abspath(args.state_dir)
    os.makedirs(state_dir, exist_ok=True)
    ports_path = os.path.join(state_dir, "ports.json")
    if os.path.exists(ports_path):
        os.remove(ports_path)

    logging.basicConfig(filename=os.path.join(state_dir, "vmtestbed.log"), level=logging.INFO,
                        format="%(asctime)s %(threadName)s %(name)s %(levelname)s %(message)s")

    try:
        config = load_config(args.config)
        if args.demo is not None:
            demo = os.path.abspath(args.demo)
            if not os.path.isfile(os.path.join(demo, "catalogue.json")):
                raise ValueError("%s is not a demo catalogue (make it with testbed/demo/make_demo.py)" % demo)
            config["demo"] = {"dir": demo}
            config.setdefault("webapi", {})["fixtures"] = os.path.join(demo, "webapi")
        if args.review_mode:
            config.setdefault("webapi", {})["review_mode"] = True
        fixtures = os.path.abspath(args.fixtures or config.get("fixtures") or DEFAULT_FIXTURES)
        if not os.path.isdir(fixtures):
            raise ValueError("fixtures folder %s does not exist" % fixtures)
        ctx = Context(state_dir=state_dir, fixtures_dir=fixtures, config=config,
                      cache_dir=os.path.abspath(args.cache_dir) if args.cache_dir else None)
        ctx.faults.services = {cls.name for cls in SERVICES if cls.takes_faults}
        faults = config.get("faults", [])
        if not isinstance(faults, list):
            raise ValueError('config "faults" must be a list')
        for rule in [parse_rule(o) for o in faults] + [parse_rule_text(t) for t in args.fault]:
            ctx.faults.set(rule)
    except (OSError, ValueError) as e:
        print("vmtestbed: %s" % e, file=sys.stderr)
        return 2

    stop_event = ctx.stop_event
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop_event.set())
    if args.watch_fd is not None:
        threading.Thread(target=_watch_lifeline, args=(args.watch_fd, stop_event),
                         name="vmtestbed-lifeline", daemon=True).start()

    services = [cls() for cls in SERVICES]
    started = []
    status = 0
    plan = PortPlan(state_dir) if args.keep_ports else None
    try:
        ports = ctx.ports
        if plan is not None:
            plan.install()
        for service in services:
            started.append(service)
            if plan is not None:
                plan.begin(type(service).__name__)
            ports.update(service.start(ctx))
            if plan is not None:
                plan.end()
        if plan is not None:
            plan.uninstall()
            plan.save(write_atomically)
            for line in plan.taken_lines(ports):
                logging.warning("%s", line)
                print(line, flush=True)
        write_atomically(os.path.join(state_dir, "settings.conf"), settings_text(services, ports))
        write_atomically(ports_path, json.dumps(ports, indent=1, sort_keys=True) + "\n")
        logging.info("ready: %s", ports)
        print("vmtestbed ready ports=%s" % ports_path, flush=True)
        if args.watch_fd is not None:
            _say_ready(args.watch_fd)
        # Bounded waits so the signal handler runs promptly on the main thread.
        while not stop_event.wait(0.5):
            pass
    except Exception as e:
        logging.exception("start-up failed")
        print("vmtestbed: cannot start: %s" % e, file=sys.stderr)
        status = 1
    finally:
        stop_event.set()
        # Services share nothing at stop, so they stop side by side: each waits
        # for its own serving loop to notice.
        stoppers = [threading.Thread(target=_stop_service, args=(s,), name="vmtestbed-stop-" + s.name)
                    for s in started]
        for t in stoppers:
            t.start()
        for t in stoppers:
            t.join()
        ctx.received.close()
        if os.path.exists(ports_path):
            os.remove(ports_path)
        logging.info("stopped")
    return status
