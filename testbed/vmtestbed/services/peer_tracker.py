"""Peer-tracker server stand-ins ("peer_tracker" and "peer_tracker2", UDP and
TCP on one port each). The kernel logs in (message 7), keeps the login alive
with heartbeats (8), reports running tasks (10), removes them (11) and logs
out (9); the stand-in answers 135 (login accepted: time-out and heartbeat
interval), 136, 138 and 139 (the entry count acknowledged) and 137 to a
logout. Only "peer_tracker" is named in the kernel's settings; the second one
is where the first can redirect the kernel to.

Both are registries (tracker_registry.py, shared with the trackers): a login
registers the peer with its addresses, reports add the peer to the answers of
the trackers for those hashes, removes take it out of them, a logout forgets
the peer, and so does a login that has heard nothing for the time-out it was
given. A heartbeat or report of a peer the registry does not hold logged in
(it timed out, or never logged in here) is answered 137, so the kernel logs
in again.

Config {"peer_tracker": {"timeout": s, "interval": s}} sets the login answer
(defaults 60 and 30). Answer switches (POST /answers/peer_tracker or
/answers/peer_tracker2 on the control port), matched on "kind" (login,
heartbeat, report, remove, logout) when given:
  {"redirect": true}  answer a login with 114 pointing at peer_tracker2
  {"silent": true}    answer nothing
  {"timeout": s, "interval": s}  another login answer
with "times": n to limit them. Faults (service "peer_tracker" or
"peer_tracker2", path "/<udp|tcp>/<kind>") work as for the other servers.

received/peer_tracker.log, one line per message (fields separated by tabs):
  <ms> <ip:port> <service> <udp|tcp> login peer=<ID> seq=<n> nat=<n> port=<public port>
  <ms> <ip:port> <service> <udp|tcp> heartbeat peer=<ID> seq=<n>
  <ms> <ip:port> <service> <udp|tcp> report peer=<ID> seq=<n> n=<count> tasks=<HASH:progress,...>
  <ms> <ip:port> <service> <udp|tcp> remove peer=<ID> seq=<n> n=<count> tasks=<HASH,...>
  <ms> <ip:port> <service> <udp|tcp> logout peer=<ID> seq=<n>
  <ms> <ip:port> <service> <udp|tcp> redirect to=<port>   (after a login answered by 114)
  <ms> <ip:port> <service> <udp|tcp> relogin peer=<ID>     (a heartbeat or report answered by 137)
  <ms> <ip:port> <service> <udp|tcp> bad <reason> <hex>
"""

from .. import scramble
from ..answers import AnswerTable
from ..dualport import DualPortServer
from .base import Service
from .tracker import header
from .tracker_registry import entry_from_login, registry_of

KINDS = {7: "login", 8: "heartbeat", 9: "logout", 10: "report", 11: "remove"}
FIELDS = {"kind", "redirect", "silent", "timeout", "interval", "times"}
VERSION = 1


def parse_answer(obj):
    if not isinstance(obj, dict):
        raise ValueError("an answer rule must be a JSON object")
    unknown = set(obj) - FIELDS
    if unknown:
        raise ValueError("unknown answer fields: %s" % ", ".join(sorted(unknown)))
    if "kind" in obj and obj["kind"] not in KINDS.values():
        raise ValueError("answer field 'kind' must be one of %s" % ", ".join(sorted(KINDS.values())))
    rule = dict(obj)
    rule["match"] = {"kind": obj["kind"]} if "kind" in obj else {}
    return rule


def reply(command, fields=b""):
    m = header(command, VERSION, 16 + len(fields))
    m[16:] = fields
    return scramble.scramble(bytes(m), 16)


def classify(message):
    covered, m = scramble.unscramble(message)
    return KINDS.get(int.from_bytes(m[8:10], "big"), "other") if covered else "other"


class PeerTrackerService(Service):
    name = "peer_tracker"
    config_key = "peer_tracker"
    takes_faults = True
    redirect_target = "peer_tracker2"

    def __init__(self):
        self._server = None
        self._ctx = None
        self._config = {}
        self._registry = None
        self._log = None
        self.answers = AnswerTable(parse_answer)

    def start(self, ctx):
        self._ctx = ctx
        self._config = ctx.config.get(self.config_key, {}) if self.config_key else {}
        if not isinstance(self._config, dict) or set(self._config) - {"timeout", "interval"}:
            raise ValueError("config %s takes only timeout and interval" % self.config_key)
        ctx.answers[self.name] = self.answers
        self._registry = registry_of(ctx)
        self._server = DualPortServer(ctx, self.name, "peer_tracker", self._answer, classify)
        self._log = self._server.received
        self._server.start()
        return {self.name: self._server.port}

    def serve_beside(self, ctx, name):
        """Makes this object answer the peer-tracker messages that reach
        another stand-in (`name`, a tracker: the kernel takes the first
        tracker of every group of the tracker list as a peer tracker too), as
        "peer_tracker" is configured, into received/peer_tracker.log. Returns
        answer(transport, source, message)."""
        self.name = name
        self._ctx = ctx
        self._config = ctx.config.get("peer_tracker", {})
        self._registry = registry_of(ctx)
        self._log = ctx.received.get("peer_tracker")
        return self._answer

    def settings(self, ports):
        return [("peer_tracker_host_1", "127.0.0.1"), ("peer_tracker_port_1", str(ports[self.name])),
                ("peer_tracker_host_2", "")]

    def stop(self):
        if self._server is not None:
            self._server.stop()

    def _answer(self, transport, source, message):
        covered, m = scramble.unscramble(message)
        if covered == 0 or len(m) < 36:
            self._log.append(source, self.name, transport, "bad", "not a peer-tracker message", message.hex())
            return []
        command = int.from_bytes(m[8:10], "big")
        kind = KINDS.get(command)
        if kind is None:
            self._log.append(source, self.name, transport, "bad", "unknown type %d" % command, message.hex())
            return []
        seq = int.from_bytes(m[12:14], "big")
        fields = ["peer=%s" % m[16:36].hex().upper(), "seq=%d" % seq]
        count = int.from_bytes(m[36:40], "big") if len(m) >= 40 else 0
        peer_id = bytes(m[16:36])
        hashes = []
        if kind == "login" and len(m) >= 60:
            fields += ["nat=%d" % m[50], "port=%d" % int.from_bytes(m[44:46], "big")]
        elif kind == "report":
            entries = [m[40 + 24 * i:64 + 24 * i] for i in range(count) if len(m) >= 64 + 24 * i]
            hashes = [bytes(e[:20]) for e in entries]
            fields += ["n=%d" % count,
                       "tasks=" + ",".join("%s:%d" % (e[:20].hex().upper(), int.from_bytes(e[20:22], "big"))
                                           for e in entries)]
        elif kind == "remove":
            hashes = [bytes(m[40 + 20 * i:60 + 20 * i]) for i in range(count) if len(m) >= 60 + 20 * i]
            fields += ["n=%d" % count, "tasks=" + ",".join(h.hex().upper() for h in hashes)]
        self._log.append(source, self.name, transport, kind, *fields)

        rule = self.answers.take(kind=kind) or {}
        if rule.get("silent"):
            return []
        if kind == "login":
            if rule.get("redirect"):
                port = int(self._ctx.ports[self.redirect_target])
                self._log.append(source, self.name, transport, "redirect", "to=%d" % port)
                return [reply(114, bytes([127, 0, 0, 1]) + port.to_bytes(2, "big"))]
            timeout = int(rule.get("timeout", self._config.get("timeout", 60)))
            interval = int(rule.get("interval", self._config.get("interval", 30)))
            if len(m) >= 60:
                self._registry.login(peer_id, entry_from_login(peer_id, m[36:60], source.rpartition(":")[0]),
                                     timeout)
            return [reply(135, timeout.to_bytes(2, "big") + interval.to_bytes(2, "big") + b"\0\0")]
        if kind == "logout":
            self._registry.logout(peer_id)
            return [reply(137)]
        if kind == "remove":
            self._registry.remove(peer_id, hashes)
            return [reply(139, count.to_bytes(4, "big"))]
        known = self._registry.report(peer_id, hashes) if kind == "report" else self._registry.heard(peer_id)
        if not known:
            self._log.append(source, self.name, transport, "relogin", "peer=%s" % peer_id.hex().upper())
            return [reply(137)]
        if kind == "heartbeat":
            return [reply(136, bytes(8))]
        return [reply(138, count.to_bytes(4, "big"))]


class SecondPeerTrackerService(PeerTrackerService):
    name = "peer_tracker2"
    config_key = None

    def settings(self, ports):
        return []
