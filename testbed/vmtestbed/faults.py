"""Fault switches of the HTTP stand-ins, keyed by service and path prefix.

A rule applies to every request of its service whose path starts with its
prefix; of several matching rules the longest prefix wins. Kinds:
  "404"        answer 404 Not Found
  "status"     answer the status `code` (200 to 599) with a short text body
  "silence"    read the request, never answer, keep the connection open
  "delay"      wait `ms` milliseconds, then answer normally
  "hold"       wait until the test releases the request (release()), then
               answer normally: an answer that must come after a step of the
               test, whatever the machine's load
  "drop"       answer normally but close the connection after `bytes` bytes
               of the body (the headers announce the full length)
  "malformed"  answer bytes that are not HTTP, then close
`times` (optional) limits how many requests the rule hits; it is removed
after the last one. Rules are set at start (config "faults", --fault) and at
run time through the control service.

A release lets a number of requests of a "hold" rule (service, prefix) go
on, in the order they came: those held now first, then the next to come, so
a test may release before the request arrives. Removing the rule (or every
rule) lets go of all it holds; the testbed's stop ends every hold.
"""

import threading
from dataclasses import dataclass, field
from typing import Optional

KINDS = ("404", "status", "silence", "delay", "hold", "drop", "malformed")
MAX_DELAY_MS = 600_000


@dataclass
class FaultRule:
    service: str
    prefix: str
    kind: str
    code: int = 404
    ms: int = 0
    bytes: int = 0
    times: Optional[int] = None
    hits: int = field(default=0, compare=False)

    def to_json(self):
        out = {"service": self.service, "prefix": self.prefix, "kind": self.kind, "hits": self.hits}
        if self.kind == "status":
            out["code"] = self.code
        if self.kind == "delay":
            out["ms"] = self.ms
        if self.kind == "drop":
            out["bytes"] = self.bytes
        if self.times is not None:
            out["times"] = self.times
        return out


def _int_in(obj, key, low, high, default=None):
    value = obj.get(key, default)
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise ValueError("fault field %r must be an integer from %d to %d" % (key, low, high))
    return value


def parse_rule(obj, default_service="http"):
    """Builds a rule from its JSON object; raises ValueError on bad input."""
    if not isinstance(obj, dict):
        raise ValueError("a fault rule must be a JSON object")
    known = {"service", "prefix", "kind", "code", "ms", "bytes", "times"}
    unknown = set(obj) - known
    if unknown:
        raise ValueError("unknown fault fields: %s" % ", ".join(sorted(unknown)))
    service = obj.get("service", default_service)
    prefix = obj.get("prefix")
    kind = obj.get("kind")
    if not isinstance(service, str) or not service:
        raise ValueError("fault field 'service' must be a service name")
    if not isinstance(prefix, str) or not prefix.startswith("/"):
        raise ValueError("fault field 'prefix' must be a path starting with '/'")
    if kind not in KINDS:
        raise ValueError("fault field 'kind' must be one of %s" % ", ".join(KINDS))
    rule = FaultRule(service=service, prefix=prefix, kind=kind)
    if kind == "404":
        rule.code = 404
    elif kind == "status":
        rule.code = _int_in(obj, "code", 200, 599)
    elif kind == "delay":
        rule.ms = _int_in(obj, "ms", 0, MAX_DELAY_MS)
    elif kind == "drop":
        rule.bytes = _int_in(obj, "bytes", 0, 1 << 62)
    if "times" in obj:
        rule.times = _int_in(obj, "times", 1, 1 << 31)
    return rule


def parse_rule_text(text):
    """Parses the command-line form [SERVICE:]PREFIX=KIND[:ARG][*TIMES].

    ARG is the code of "status", the ms of "delay" and the bytes of "drop".
    Examples: "/vpupdate/=drop:100", "stats_http:/PC/=status:503*2".
    """
    head, sep, tail = text.rpartition("=")
    if not sep:
        raise ValueError("fault %r: expected [SERVICE:]PREFIX=KIND[:ARG][*TIMES]" % text)
    obj = {}
    if not head.startswith("/"):
        service, colon, head = head.partition(":")
        if not colon:
            raise ValueError("fault %r: the prefix must start with '/'" % text)
        obj["service"] = service
    obj["prefix"] = head
    tail, star, times = tail.partition("*")
    if star:
        obj["times"] = _parse_int(times, text)
    kind, colon, arg = tail.partition(":")
    obj["kind"] = kind
    if colon:
        key = {"status": "code", "delay": "ms", "drop": "bytes"}.get(kind)
        if key is None:
            raise ValueError("fault %r: kind %r takes no argument" % (text, kind))
        obj[key] = _parse_int(arg, text)
    return parse_rule(obj)


def _parse_int(s, text):
    try:
        return int(s, 10)
    except ValueError:
        raise ValueError("fault %r: %r is not a number" % (text, s)) from None


class _Gate:
    """The requests of one "hold" rule, numbered as they come: those below
    `open_below` may go on (it may run ahead of `arrived`: a release given
    before its request came)."""

    def __init__(self):
        self.arrived = 0
        self.open_below = 0

    def waiting(self):
        return max(0, self.arrived - self.open_below)


class FaultTable:
    """The rules of every service; safe to use from any thread."""

    def __init__(self):
        self._rules = {}
        self._lock = threading.Lock()
        self._released = threading.Condition(self._lock)
        self._gates = {}  # (service, prefix) -> _Gate; outlives a rule spent by `times`
        self.services = set()  # services that consult the table; set at start

    def check_service(self, rule):
        if self.services and rule.service not in self.services:
            raise ValueError("no service %r takes faults (known: %s)"
                             % (rule.service, ", ".join(sorted(self.services))))

    def set(self, rule):
        """Adds a rule, replacing the one of the same service and prefix."""
        self.check_service(rule)
        with self._lock:
            self._rules[(rule.service, rule.prefix)] = rule

    def remove(self, service, prefix):
        with self._lock:
            self._open_gate((service, prefix))
            return self._rules.pop((service, prefix), None) is not None

    def clear(self, service=None):
        with self._lock:
            for key in list(self._gates):
                if service is None or key[0] == service:
                    self._open_gate(key)
            if service is None:
                self._rules.clear()
            else:
                for key in [k for k in self._rules if k[0] == service]:
                    del self._rules[key]

    def _open_gate(self, key):
        """Lets go of every request the rule `key` holds and forgets its
        releases given ahead: a rule set again starts afresh. REQUIRES: the
        lock held."""
        gate = self._gates.pop(key, None)
        if gate is not None:
            gate.open_below = max(gate.open_below, gate.arrived)
            self._released.notify_all()

    def wait_released(self, rule, stop_event):
        """Holds one request of a "hold" rule until a release lets it go:
        True then, False when `stop_event` is set first."""
        key = (rule.service, rule.prefix)
        with self._released:
            gate = self._gates.setdefault(key, _Gate())
            number = gate.arrived
            gate.arrived += 1
            # A bounded wait, so that the testbed's stop is seen.
            while number >= gate.open_below:
                if stop_event.is_set():
                    return False
                self._released.wait(0.2)
            return True

    def release(self, service, prefix, count):
        """Lets `count` requests of the rule (service, prefix) go on: those
        held now, then the next to come. Answers how many were held before
        and how many still are."""
        with self._released:
            gate = self._gates.setdefault((service, prefix), _Gate())
            held = gate.waiting()
            gate.open_below += count
            self._released.notify_all()
            return {"held": held, "still_held": gate.waiting()}

    def list(self):
        with self._lock:
            return [r.to_json() for r in sorted(self._rules.values(), key=lambda r: (r.service, r.prefix))]

    def take(self, service, path):
        """The rule that applies to one request, counted as hit; None when none does."""
        with self._lock:
            best = None
            for (svc, prefix), rule in self._rules.items():
                if svc == service and path.startswith(prefix):
                    if best is None or len(prefix) > len(best.prefix):
                        best = rule
            if best is None:
                return None
            best.hits += 1
            if best.times is not None:
                best.times -= 1
                if best.times <= 0:
                    del self._rules[(best.service, best.prefix)]
            return best
