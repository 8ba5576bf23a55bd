"""Statistics bootstrap server stand-in ("stats_bootstrap", UDP): answers the
kernel's 40-byte request (command 769, version 3: peer id and version value)
with command 897, version 3: the session id, the collector (127.0.0.1 and the
"stats_udp" port of the statistics sink), the default decision and the
policy text.

Config {"stats_bootstrap": {"sid": n, "default": 0|1, "policy": "type=N&..."}}
sets the answer (defaults: sid 0, default 1, no policy); answer switches
(POST /answers/stats_bootstrap on the control port) override it for the next
requests: {"sid": n, "default": d, "policy": text, "command": c, "version": v,
"length_delta": k, "times": n} (command/version/length_delta make a reply the
kernel must refuse). Faults (service "stats_bootstrap", path "/udp/request"):
silence, delay, hold, malformed.

received/bootstrap.log, one line per datagram:
  <ms> <ip:port> stats_bootstrap udp request peer=<ID> vv=<a.b.c.d> seq=<n> sid=<n>
  <ms> <ip:port> stats_bootstrap udp bad <reason> <hex>
"""

from .. import scramble
from ..answers import AnswerTable
from ..dualport import DualPortServer
from .base import Service
from .tracker import header

FIELDS = {"sid", "default", "policy", "command", "version", "length_delta", "times"}


def parse_answer(obj):
    if not isinstance(obj, dict):
        raise ValueError("an answer rule must be a JSON object")
    unknown = set(obj) - FIELDS
    if unknown:
        raise ValueError("unknown answer fields: %s" % ", ".join(sorted(unknown)))
    rule = dict(obj)
    rule["match"] = {}
    return rule


def bootstrap_reply(sid, port, default, policy, command=897, version=3, length_delta=0):
    text = policy.encode("ascii")
    m = header(command, version, 28 + len(text))
    m[16:20] = (sid & 0xFFFFFFFF).to_bytes(4, "big")
    m[20:24] = bytes([127, 0, 0, 1])
    m[24:26] = port.to_bytes(2, "big")
    m[26:28] = (default & 0xFFFF).to_bytes(2, "big")
    m[28:] = text
    m[4:8] = (len(m) + length_delta).to_bytes(4, "big")
    return scramble.scramble(bytes(m), min(len(m), 255))


class StatsBootstrapService(Service):
    name = "stats_bootstrap"
    config_key = "stats_bootstrap"
    takes_faults = True

    def __init__(self):
        self._server = None
        self._ctx = None
        self._config = {}
        self.answers = AnswerTable(parse_answer)

    def start(self, ctx):
        self._ctx = ctx
        self._config = ctx.config.get(self.config_key, {})
        if not isinstance(self._config, dict) or set(self._config) - {"sid", "default", "policy"}:
            raise ValueError("config stats_bootstrap takes only sid, default and policy")
        ctx.answers[self.name] = self.answers
        self._server = DualPortServer(ctx, self.name, "bootstrap", self._answer, lambda m: "request",
                                      tcp=False)
        self._server.start()
        return {self.name: self._server.port}

    def settings(self, ports):
        return [("stat_bootstrap_host", "127.0.0.1"), ("stat_bootstrap_port", str(ports[self.name]))]

    def stop(self):
        if self._server is not None:
            self._server.stop()

    def _answer(self, transport, source, message):
        covered, m = scramble.unscramble(message)
        if covered != 40 or len(m) != 40 or m[8:12] != b"\x03\x01\x00\x03":
            self._server.log_bad(transport, source, "not a bootstrap request", message)
            return []
        answer = dict(self._config)
        answer.update({k: v for k, v in (self.answers.take() or {}).items() if k in FIELDS})
        sid = int(answer.get("sid", 0))
        self._server.received.append(source, self.name, transport, "request",
                                     "peer=%s" % m[16:36].hex().upper(),
                                     "vv=%s" % ".".join(str(b) for b in m[36:40]),
                                     "seq=%d" % int.from_bytes(m[12:14], "big"), "sid=%d" % sid)
        return [bootstrap_reply(sid, int(self._ctx.ports["stats_udp"]), int(answer.get("default", 1)),
                                str(answer.get("policy", "")), int(answer.get("command", 897)),
                                int(answer.get("version", 3)), int(answer.get("length_delta", 0)))]
