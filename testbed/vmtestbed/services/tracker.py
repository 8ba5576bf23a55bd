"""Tracker stand-ins ("tracker" and "tracker2"): announces and scrapes of the
kernel's tracker client over UDP and TCP on one port each.

The trackers are registries (tracker_registry.py, shared with the peer
trackers): an announce (command 1, version 3) registers the announcing peer
for its hash and is answered by a peer list (command 113, version 2) of the
other peers that hold the same hash (the third port of each entry
little-endian, as the kernel reads it: wire_entry), with the two rate figures of
fixtures/tracker/peers.json (or the config's "peers" file); a scrape
(command 2, version 2) by a scrape result (command 116) of one entry: the
hash and the fixture's five figures. Every reply is scrambled with the
tracker packet table. Config {"tracker": {"expire_s": s}} sets how long an
announce keeps a peer in the answers (default 330 s). The kernel takes the
first tracker of every group of the tracker list as a peer tracker too, so
peer-tracker messages (types 7-11, version 1) are answered here as the
"peer_tracker" stand-in answers them (peer_tracker.py; lines in
received/peer_tracker.log under this service's name).

Answer switches (config {"tracker": {"answers": [...]}} or POST
/answers/tracker on the control port), each optionally matched on
"transport" (udp|tcp) and "command" (announce|scrape), "times" optional:
  {"kind": "peers", "repeat": n}   the peer list, n datagrams/messages (default 1)
  {"kind": "compressed"}           the peer list with zlib-compressed entries
  {"kind": "fixture"}              the fixture file's fixed peers instead of the registry's
  {"kind": "empty"}                a peer list of no peers
  {"kind": "redirect", "to": T}    a redirect to T: a service name ("tracker2") or "ip:port"
  {"kind": "multi_redirect", "to": [T...], "wait": s}
  {"kind": "failure", "code": n}   a failure reply ("no such task")
Faults (service "tracker" or "tracker2", paths "/udp/announce", "/tcp/scrape"...):
silence, delay, hold, malformed, drop (see dualport.py).

received/tracker.log, one line per message:
  <ms> <ip:port> <service> <udp|tcp> announce <HASH> progress=<n> second=<n> peer=<ID> seq=<n> lists=<word> answer=<kind> peers=<ID,...>
  <ms> <ip:port> <service> <udp|tcp> scrape <HASH> nat=<n> seq=<n> answer=<kind>
  <ms> <ip:port> <service> <udp|tcp> bad <reason> <hex>
"""

import ipaddress
import json
import os
import zlib

from .. import scramble
from ..answers import AnswerTable
from ..dualport import DualPortServer
from .base import Service
from .tracker_registry import entry_from_announce, registry_of

KINDS = ("peers", "compressed", "fixture", "empty", "redirect", "multi_redirect", "failure")
ANNOUNCE = (1, 3, 84)
SCRAPE = (2, 2, 40)


def header(command, version, length):
    m = bytearray(length)
    m[4:8] = length.to_bytes(4, "big")
    m[8:10] = command.to_bytes(2, "big")
    m[10:12] = version.to_bytes(2, "big")
    return m


def seal(m):
    return scramble.scramble(bytes(m), min(len(m), 255))


def ip_bytes(text):
    return ipaddress.IPv4Address(text).packed


def peer_entry(p):
    return (bytes.fromhex(p["peer_id"]) + ip_bytes(p["public_ip"]) + ip_bytes(p["local_ip"])
            + p["public_port"].to_bytes(2, "big") + p["local_port"].to_bytes(2, "big")
            + p["third_port"].to_bytes(2, "big") + p["nat_info"].to_bytes(2, "big")
            + bytes([p["nat_type"]]))


def wire_entry(entry):
    """A 37-byte entry as a peer list carries it: every number big-endian but
    the third port (bytes 32-33), which goes out little-endian. The kernel's
    tracker client reads it into host order like the others and the task's
    peer record then swaps it, so the port it connects to is the one the
    announce carried."""
    return bytes(entry[:32]) + bytes(entry[32:34])[::-1] + bytes(entry[34:])


def peer_list(fixture, entries, compressed=False):
    """A peer-list reply of 37-byte peer entries (peer_entry, the registry's),
    written by wire_entry."""
    count = len(entries)
    entries = b"".join(wire_entry(e) for e in entries)
    word = count
    if compressed and count:
        entries = zlib.compress(entries)
        word |= 0x8000
    m = header(113, 2, 32 + len(entries))
    m[20:24] = fixture["second_rate"].to_bytes(4, "big")
    m[24:28] = fixture["first_rate"].to_bytes(4, "big")
    m[30:32] = word.to_bytes(2, "big")
    m[32:] = entries
    return seal(m)


def redirect(ip, port):
    m = header(114, 2, 24)
    m[16:20] = ip_bytes(ip)
    m[20:22] = port.to_bytes(2, "big")
    return seal(m)


def multi_redirect(targets, wait, hash_bytes):
    m = header(118, 1, 24 + 26 * len(targets))
    m[16:18] = wait.to_bytes(2, "big")
    m[22:24] = len(targets).to_bytes(2, "big")
    for i, (ip, port) in enumerate(targets):
        at = 24 + 26 * i
        m[at:at + 20] = hash_bytes
        m[at + 20:at + 24] = ip_bytes(ip)
        m[at + 24:at + 26] = port.to_bytes(2, "big")
    return seal(m)


def failure(code):
    m = header(115, 2, 20)
    m[16:20] = (code & 0xFFFFFFFF).to_bytes(4, "big")
    return seal(m)


def scrape_result(hash_bytes, figures):
    m = header(116, 2, 60)
    m[18:20] = (1).to_bytes(2, "big")
    m[20:40] = hash_bytes
    for i, f in enumerate(figures[:5]):
        m[40 + 4 * i:44 + 4 * i] = f.to_bytes(4, "big")
    return seal(m)


def parse_answer(obj):
    if not isinstance(obj, dict):
        raise ValueError("an answer rule must be a JSON object")
    known = {"transport", "command", "kind", "repeat", "to", "wait", "code", "times"}
    unknown = set(obj) - known
    if unknown:
        raise ValueError("unknown answer fields: %s" % ", ".join(sorted(unknown)))
    if obj.get("kind") not in KINDS:
        raise ValueError("answer field 'kind' must be one of %s" % ", ".join(KINDS))
    match = {}
    for key, allowed in (("transport", ("udp", "tcp")), ("command", ("announce", "scrape"))):
        if key in obj:
            if obj[key] not in allowed:
                raise ValueError("answer field %r must be one of %s" % (key, ", ".join(allowed)))
            match[key] = obj[key]
    rule = dict(obj)
    rule["match"] = match
    return rule


class TrackerService(Service):
    name = "tracker"
    config_key = "tracker"
    takes_faults = True

    def __init__(self):
        self._server = None
        self._ctx = None
        self._fixture = None
        self._registry = None
        self.answers = AnswerTable(parse_answer)

    def start(self, ctx):
        self._ctx = ctx
        config = ctx.config.get(self.config_key, {})
        if not isinstance(config, dict):
            raise ValueError("config %r must be an object" % self.config_key)
        path = config.get("peers", os.path.join(ctx.fixtures_dir, "tracker", "peers.json"))
        if not os.path.exists(path):
            path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "fixtures", "tracker", "peers.json")
        with open(path, encoding="utf-8") as f:
            self._fixture = json.load(f)
        for obj in config.get("answers", []):
            self.answers.set(obj)
        ctx.answers[self.name] = self.answers
        self._registry = registry_of(ctx)
        from .peer_tracker import PeerTrackerService  # it builds on this module's header()
        self._peer_tracker = PeerTrackerService().serve_beside(ctx, self.name)
        self._server = DualPortServer(ctx, self.name, "tracker", self._answer, self._classify)
        self._server.start()
        return {self.name: self._server.port}

    def settings(self, ports):
        index = "1" if self.name == "tracker" else "2"
        return [("tracker_default_host_" + index, "127.0.0.1"),
                ("tracker_default_port_" + index, str(ports[self.name]))]

    def stop(self):
        if self._server is not None:
            self._server.stop()

    @staticmethod
    def _classify(message):
        n, plain = scramble.unscramble(message)
        if len(plain) >= 12:
            key = (int.from_bytes(plain[8:10], "big"), int.from_bytes(plain[10:12], "big"))
            if key == ANNOUNCE[:2]:
                return "announce"
            if key == SCRAPE[:2]:
                return "scrape"
        return "other"

    def _target(self, to):
        if isinstance(to, str) and ":" in to:
            ip, _, port = to.rpartition(":")
            return ip, int(port)
        return "127.0.0.1", int(self._ctx.ports[to or "tracker2"])

    def _answer(self, transport, source, message):
        covered, m = scramble.unscramble(message)
        if covered and len(m) >= 12 and m[10:12] == b"\x00\x01" and 7 <= int.from_bytes(m[8:10], "big") <= 11:
            return self._peer_tracker(transport, source, message)
        log = self._server.received
        what = self._classify(message)
        expected = {"announce": ANNOUNCE, "scrape": SCRAPE}.get(what)
        if covered == 0 or expected is None or len(m) != expected[2]:
            self._server.log_bad(transport, source, "not a %s request (%d bytes)" % (what, len(m))
                                 if expected else "unknown request", message)
            return []
        rule = self.answers.take(transport=transport, command=what) or {"kind": "peers"}
        kind = rule["kind"]
        seq = int.from_bytes(m[12:14], "big")
        if what == "announce":
            hash_bytes = bytes(m[16:36])
            peer_id = bytes(m[40:60])
            if kind in ("peers", "compressed", "fixture", "empty"):  # answered with a list: registered
                self._registry.announce(peer_id, hash_bytes, entry_from_announce(m, source.rpartition(":")[0]))
            if kind == "fixture":
                entries = [peer_entry(p) for p in self._fixture["peers"]]
            elif kind in ("peers", "compressed"):
                entries = self._registry.peers_for(hash_bytes, asker=peer_id)
            else:
                entries = []
            log.append(source, self.name, transport, "announce", hash_bytes.hex().upper(),
                       "progress=%d" % int.from_bytes(m[36:38], "big"),
                       "second=%d" % int.from_bytes(m[38:40], "big"),
                       "peer=%s" % peer_id.hex().upper(), "seq=%d" % seq,
                       "lists=%d" % int.from_bytes(m[82:84], "big"), "answer=%s" % kind,
                       "peers=%s" % ",".join(e[:20].hex().upper() for e in entries))
        else:
            hash_bytes = bytes(m[20:40])
            log.append(source, self.name, transport, "scrape", hash_bytes.hex().upper(),
                       "nat=%d" % int.from_bytes(m[16:18], "big"), "seq=%d" % seq, "answer=%s" % kind)
        if kind == "redirect":
            return [redirect(*self._target(rule.get("to")))]
        if kind == "multi_redirect":
            targets = [self._target(t) for t in rule.get("to", ["tracker2"])]
            return [multi_redirect(targets, int(rule.get("wait", 0)), hash_bytes)]
        if kind == "failure":
            return [failure(int(rule.get("code", 1)))]
        if what == "scrape":
            return [scrape_result(hash_bytes, self._fixture.get("scrape", [0] * 5))]
        reply = peer_list(self._fixture, entries, compressed=(kind == "compressed"))
        return [reply] * max(1, int(rule.get("repeat", 1)))


class SecondTrackerService(TrackerService):
    name = "tracker2"
    config_key = "tracker2"
