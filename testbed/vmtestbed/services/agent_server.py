"""Agent-server stand-ins: "agent_bootstrap", which the kernel logs in to
first and which redirects it (401) to "agent_server", which accepts the login
(400: heartbeat retry limit, heartbeat interval, keep-alive interval) and
answers heartbeats (417). Both listen on UDP and TCP on one port each. While
kernels are logged in, "agent_server" relays traversal records: a relay
request (308) is answered (420) and its record delivered to the kernel whose
peer id it names (309, over UDP to the address of that kernel's last
message).

Config {"agent_server": {"retry": n, "heartbeat": s, "keepalive": s}} sets
the login answer (defaults 5, 30, 20; keepalive 255 for none); its
"answers": [...] are answer switches set at start. Config
{"agent_bootstrap": {"host": "198.51.100.1"}} is the address the redirect
names (default 127.0.0.1): where the kernels reach the stand-ins. Answer
switches (POST /answers/agent_bootstrap or /answers/agent_server), matched
on "kind" (login, heartbeat, keepalive, relay, logout):
  {"silent": true}            answer nothing
  {"status": 1}               a heartbeat answer saying the kernel is unknown
  {"result": n}               a relay answer with that result (1, 2 failures)
  {"refuse": n}               the relay fails: the record is not delivered but
                              goes back to the requester (309) as the target's
                              answer (sender and recipient ids swapped, mode 2)
                              with result n (not 0 or 1: those say it went
                              through); the relay answer's result is 2 unless
                              "result" is given
  {"retry": n, "heartbeat": s, "keepalive": s}  another login answer
with "times": n to limit them. Faults (path "/<udp|tcp>/<kind>") work as for
the other servers.

received/agent_server.log, one line per message (fields separated by tabs):
  <ms> <ip:port> <service> <udp|tcp> login peer=<ID> seq=<n> local=<ip:port>
  <ms> <ip:port> <service> <udp|tcp> redirect to=<port>
  <ms> <ip:port> <service> <udp|tcp> heartbeat peer=<ID> seq=<n>
  <ms> <ip:port> <service> <udp|tcp> keepalive seq=<n>
  <ms> <ip:port> <service> <udp|tcp> relay peer=<ID> seq=<n> id=<proxy id> to=<ID> delivered=<0|1> [refused=<n>]
  <ms> <ip:port> <service> <udp|tcp> logout peer=<ID> seq=<n>
  <ms> <ip:port> <service> <udp|tcp> bad <reason> <hex>
"""

import ipaddress
import socket
import threading

from .. import agentheader
from ..answers import AnswerTable
from ..dualport import DualPortServer
from .base import Service

KINDS = {288: "login", 305: "heartbeat", 306: "logout", 307: "keepalive", 308: "relay"}
MINIMUM = {"login": 44, "heartbeat": 38, "logout": 36, "keepalive": 16, "relay": 155}
FIELDS = {"kind", "silent", "status", "result", "refuse", "retry", "heartbeat", "keepalive", "times"}


def parse_answer(obj):
    if not isinstance(obj, dict):
        raise ValueError("an answer rule must be a JSON object")
    unknown = set(obj) - FIELDS
    if unknown:
        raise ValueError("unknown answer fields: %s" % ", ".join(sorted(unknown)))
    if "kind" in obj and obj["kind"] not in KINDS.values():
        raise ValueError("answer field 'kind' must be one of %s" % ", ".join(sorted(KINDS.values())))
    if "refuse" in obj and (not isinstance(obj["refuse"], int) or isinstance(obj["refuse"], bool)
                            or not 2 <= obj["refuse"] <= 0xFFFFFFFF):
        raise ValueError("answer field 'refuse' must be a relay result from 2 to 4294967295")
    rule = dict(obj)
    rule["match"] = {"kind": obj["kind"]} if "kind" in obj else {}
    return rule


def message(command, body=b""):
    covered = 16 + len(body)
    m = bytearray(covered)
    m[3] = covered
    m[4:8] = covered.to_bytes(4, "big")
    m[8:10] = command.to_bytes(2, "big")
    m[10:12] = (1).to_bytes(2, "big")
    m[16:] = body
    return agentheader.scramble_message(bytes(m), covered)


def refusal(record, result):
    """The relay record as the target's failed answer to its requester: the
    sender and recipient ids swapped, the result set, mode 2 (an answer);
    the session number and the requester's addresses are kept."""
    r = bytearray(record)
    r[1:5] = result.to_bytes(4, "big")
    r[9:29], r[66:86] = record[66:86], record[9:29]
    r[58:62] = (2).to_bytes(4, "big")
    return bytes(r)


def classify(data):
    covered, m = agentheader.unscramble(data)
    return KINDS.get(int.from_bytes(m[8:10], "big"), "other") if covered else "other"


class AgentServerService(Service):
    name = "agent_server"
    config_key = "agent_server"
    config_fields = {"retry", "heartbeat", "keepalive", "answers"}
    takes_faults = True

    def __init__(self):
        self._server = None
        self._ctx = None
        self._config = {}
        self._clients = {}  # peer id -> (ip, port) of its last UDP message
        self._lock = threading.Lock()
        self.answers = AnswerTable(parse_answer)

    def start(self, ctx):
        self._ctx = ctx
        self._config = ctx.config.get(self.config_key, {}) if self.config_key else {}
        if not isinstance(self._config, dict) or set(self._config) - self.config_fields:
            raise ValueError("config %s takes only %s" % (self.config_key, ", ".join(sorted(self.config_fields))))
        self.answers.set_many(self._config.get("answers", []))
        ctx.answers[self.name] = self.answers
        self._server = DualPortServer(ctx, self.name, "agent_server", self._answer, classify,
                                      peek=agentheader.peek_length)
        self._server.start()
        return {self.name: self._server.port}

    def stop(self):
        if self._server is not None:
            self._server.stop()

    def _login_answer(self, rule, transport, source):
        def value(key, default):
            return int(rule.get(key, self._config.get(key, default)))
        return [message(400, bytes([value("retry", 5), value("heartbeat", 30), value("keepalive", 20)]))]

    def _answer(self, transport, source, data):
        covered, m = agentheader.unscramble(data)
        if covered == 0:
            self._server.log_bad(transport, source, "not an agent-server message", data)
            return []
        command = int.from_bytes(m[8:10], "big")
        kind = KINDS.get(command)
        if kind is None or covered != MINIMUM[kind]:
            self._server.log_bad(transport, source, "unknown or mis-sized message %d" % command, data)
            return []
        peer = m[16:36]
        seq = "seq=%d" % int.from_bytes(m[12:14], "big")
        fields = [seq] if kind == "keepalive" else ["peer=%s" % peer.hex().upper(), seq]
        if kind != "keepalive" and transport == "udp":
            ip, port = source.rsplit(":", 1)
            with self._lock:
                self._clients[bytes(peer)] = (ip, int(port))
        rule = self.answers.take(kind=kind) or {}
        replies = []
        if kind == "login":
            fields.append("local=%s:%d" % (socket.inet_ntoa(m[36:40]), int.from_bytes(m[40:42], "big")))
        elif kind == "relay":
            proxy_id = int.from_bytes(m[38:40], "big")
            target = bytes(m[40:60])
            with self._lock:
                address = self._clients.get(target)
            refused = rule.get("refuse")
            delivered = address is not None and not rule.get("silent") and refused is None
            record = bytes(m[62:155])
            if delivered:
                self._server.send_udp(message(309, bytes([0, 93]) + record), address)
            fields += ["id=%d" % proxy_id, "to=%s" % target.hex().upper(), "delivered=%d" % delivered]
            result = int(rule.get("result", 0))
            if refused is not None:
                with self._lock:
                    requester = self._clients.get(bytes(peer))
                if requester is not None and not rule.get("silent"):
                    self._server.send_udp(message(309, bytes([0, 93]) + refusal(record, refused)), requester)
                fields.append("refused=%d" % refused)
                result = int(rule.get("result", 2))
            replies.append(message(420, bytes(2) + proxy_id.to_bytes(2, "big") + result.to_bytes(2, "big")))
        self._server.received.append(source, self.name, transport, kind, *fields)
        if rule.get("silent") or kind in ("logout", "keepalive"):
            return []
        if kind == "login":
            return self._login(rule, transport, source)
        if kind == "heartbeat":
            return [message(417, bytes(2) + int(rule.get("status", 0)).to_bytes(2, "big") + bytes(4))]
        return replies

    def _login(self, rule, transport, source):
        return self._login_answer(rule, transport, source)


class AgentBootstrapService(AgentServerService):
    """The bootstrap agent server: every login is redirected to agent_server."""
    name = "agent_bootstrap"
    config_key = "agent_bootstrap"
    config_fields = {"host"}

    def start(self, ctx):
        config = ctx.config.get(self.config_key, {})
        host = config.get("host", "127.0.0.1") if isinstance(config, dict) else "127.0.0.1"
        self._host = ipaddress.IPv4Address(host).packed  # a bad address stops the start here
        return super().start(ctx)

    def _login(self, rule, transport, source):
        port = int(self._ctx.ports["agent_server"])
        self._server.received.append(source, self.name, transport, "redirect", "to=%d" % port)
        return [message(401, self._host + bytes(2) + port.to_bytes(2, "big"))]

    def settings(self, ports):
        return [("agent_bootstrap_host", "127.0.0.1"), ("agent_server_port", str(ports[self.name]))]
