"""NAT detection server stand-in ("nat_detector", UDP): answers the kernel's
detection requests as two detection-server ports of one server would, and
receives its keep-alives.

Ports: "nat_detector" and "nat_detector2" (the first and second port at
which the server is asked; settings nat_detector_host_1 and _2 both name
127.0.0.1, so the kernel registers one server), "nat_keepalive" (the
keep-alive address). A fourth socket, of its own port, sends the answers to
the second kind of probe, as another address would.

A request (command 1025 or 1026, covered length 24) is answered with
command 1153 (to 1025, from the port that was asked) or 1154 (to 1026, from
the other socket) carrying the address under which "the NAT" maps the
kernel's socket. The kind of NAT is switchable:

  mode "open"           the address as seen (127.0.0.1 and the source port),
                        second probe answered           -> kernel type 3
  mode "full_cone"      public_ip and one mapped port for both server ports,
                        second probe answered           -> type 9
  mode "restricted"     as full_cone, second probe not answered -> type 1
  mode "symmetric"      another mapped port per server port, higher at the
                        second port, no second probe    -> type 2
  mode "symmetric_down" the same, lower at the second port -> type 4
  "kind2": true|false   overrides whether the second probe is answered
  "silent": true        answers nothing                 -> type 0

Config {"nat_detector": {"mode": M, "public_ip": "203.0.113.5", "kind2": b,
"silent": b, "other_ip": A}} sets the start (default mode "full_cone";
"other_ip", default 127.0.0.1, is the address the second kind's answers are
sent from: behind real NATs, in network namespaces, mode "open" with another
address of the server's lets only a full-cone NAT pass them); answer switches
(POST /answers/nat_detector on the control port, the same fields, "times"
optional) override it for the next requests. Faults (service
"nat_detector", paths "/udp/request", "/udp/keepalive"): silence, delay, hold,
malformed.

received/nat_detector.log, one line per datagram:
  <ms> <ip:port> nat_detector udp request cmd=<1025|1026> port=<asked port> local=<ip:port> seq=<n> answer=<mode|silent|none>
  <ms> <ip:port> nat_detector udp keepalive len=<n> seq=<n>
  <ms> <ip:port> nat_detector udp bad <reason> <hex>
"""

import ipaddress
import os
import socket
import threading

from .. import scramble
from ..answers import AnswerTable
from ..dualport import DualPortServer
from .base import Service

TABLE = scramble._load_table("kNatDetectorTable")
MODES = ("open", "full_cone", "restricted", "symmetric", "symmetric_down")
FIELDS = {"mode", "public_ip", "kind2", "silent", "times"}
START_ONLY = {"other_ip"}  # fields of the start config only
REQUEST_KIND1, REQUEST_KIND2 = 1025, 1026
ANSWER_KIND1, ANSWER_KIND2 = 1153, 1154
KEEPALIVE = 1024


def _check(obj, allow_times):
    if not isinstance(obj, dict):
        raise ValueError("a nat_detector rule must be a JSON object")
    unknown = set(obj) - (FIELDS if allow_times else (FIELDS - {"times"}) | START_ONLY)
    if unknown:
        raise ValueError("unknown nat_detector fields: %s" % ", ".join(sorted(unknown)))
    if "mode" in obj and obj["mode"] not in MODES:
        raise ValueError("nat_detector mode must be one of %s" % ", ".join(MODES))
    for field in ("public_ip", "other_ip"):
        if field in obj:
            ipaddress.IPv4Address(obj[field])  # ValueError when not an address
    for flag in ("kind2", "silent"):
        if flag in obj and not isinstance(obj[flag], bool):
            raise ValueError("nat_detector %s must be true or false" % flag)
    return obj


def parse_answer(obj):
    rule = dict(_check(obj, True))
    rule["match"] = {}
    return rule


def answer_message(command, address, port, padding=None):
    """A scrambled answer: covered length 24, the mapped address and port."""
    if padding is None:
        padding = os.urandom(1)[0] % 8
    m = bytearray(24 + padding)
    m[4:8] = len(m).to_bytes(4, "big")
    m[8:10] = command.to_bytes(2, "big")
    m[10:12] = (1).to_bytes(2, "big")
    m[16:20] = ipaddress.IPv4Address(address).packed
    m[20:22] = port.to_bytes(2, "big")
    m[22:24] = command.to_bytes(2, "big")
    m[24:] = os.urandom(padding)
    return scramble.scramble(bytes(m), 24, table=TABLE)


def mapped_port(source_port, index, mode):
    """The port "the NAT" hands out for a source port towards server port
    number `index` (0 first, 1 second)."""
    base = 20000 + source_port % 20000
    if mode == "symmetric":
        return base + index
    if mode == "symmetric_down":
        return base + 1 - index
    return base


class NatDetectorService(Service):
    name = "nat_detector"
    config_key = "nat_detector"
    takes_faults = True

    def __init__(self):
        self._servers = []
        self._other = None
        self._lock = threading.Lock()
        self._config = {}
        self.answers = AnswerTable(parse_answer)

    def start(self, ctx):
        self._config = _check(ctx.config.get(self.config_key, {}), False)
        ctx.answers[self.name] = self.answers
        for index in (0, 1):
            self._servers.append(DualPortServer(
                ctx, self.name, "nat_detector",
                lambda transport, source, message, i=index: self._answer(i, source, message),
                lambda m: "request", tcp=False))
        keepalive = DualPortServer(ctx, self.name, "nat_detector", self._keepalive,
                                   lambda m: "keepalive", tcp=False)
        self._servers.append(keepalive)
        self._other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        # Behind real NATs (network namespaces) the second kind's answers
        # must come from another address, as a second server's would.
        self._other.bind((self._config.get("other_ip", "127.0.0.1"), 0))
        for s in self._servers:
            s.start()
        return {"nat_detector": self._servers[0].port, "nat_detector2": self._servers[1].port,
                "nat_keepalive": keepalive.port}

    def settings(self, ports):
        return [("nat_detector_host_1", "127.0.0.1"), ("nat_detector_host_2", "127.0.0.1"),
                ("nat_detector_port_1", str(ports["nat_detector"])),
                ("nat_detector_port_2", str(ports["nat_detector2"])),
                ("nat_keepalive_host", "127.0.0.1"),
                ("nat_keepalive_port", str(ports["nat_keepalive"]))]

    def stop(self):
        for s in self._servers:
            s.stop()
        if self._other is not None:
            self._other.close()

    def _behaviour(self):
        b = {"mode": "full_cone", "public_ip": "203.0.113.5"}
        b.update({k: v for k, v in self._config.items() if k not in START_ONLY})
        b.update({k: v for k, v in (self.answers.take() or {}).items() if k in FIELDS - {"times"}})
        if "kind2" not in b:
            b["kind2"] = b["mode"] in ("open", "full_cone")
        return b

    def _answer(self, index, source, message):
        server = self._servers[index]
        covered, m = scramble.unscramble(message, table=TABLE)
        if covered != 24 or len(m) < 24:
            server.log_bad("udp", source, "not a detection request", message)
            return []
        command = int.from_bytes(m[8:10], "big")
        if command not in (REQUEST_KIND1, REQUEST_KIND2):
            server.log_bad("udp", source, "command %d" % command, message)
            return []
        host, port = source.rsplit(":", 1)
        port = int(port)
        b = self._behaviour()
        local = "%s:%d" % (ipaddress.IPv4Address(bytes(m[16:20])), int.from_bytes(m[20:22], "big"))
        if b.get("silent"):
            answer = "silent"
        elif command == REQUEST_KIND2 and not b["kind2"]:
            answer = "none"
        else:
            answer = b["mode"]
        server.received.append(source, self.name, "udp", "request", "cmd=%d" % command,
                               "port=%d" % server.port, "local=%s" % local,
                               "seq=%d" % int.from_bytes(m[12:14], "big"), "answer=%s" % answer)
        if answer in ("silent", "none"):
            return []
        if b["mode"] == "open":
            address, mapped = host, port
        else:
            address, mapped = b["public_ip"], mapped_port(port, index, b["mode"])
        if command == REQUEST_KIND1:
            return [answer_message(ANSWER_KIND1, address, mapped)]
        with self._lock:
            self._other.sendto(answer_message(ANSWER_KIND2, address, mapped), (host, port))
        return []

    def _keepalive(self, transport, source, message):
        server = self._servers[2]
        covered, m = scramble.unscramble(message, table=TABLE)
        if covered != 18 or int.from_bytes(m[8:10], "big") != KEEPALIVE:
            server.log_bad(transport, source, "not a keep-alive", message)
            return []
        server.received.append(source, self.name, transport, "keepalive", "len=%d" % len(message),
                               "seq=%d" % int.from_bytes(m[12:14], "big"))
        return []
