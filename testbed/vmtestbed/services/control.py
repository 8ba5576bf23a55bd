"""Control service: lets tests flip faults and wait for received lines at run time.

Its own port ("control"), JSON in and out:
  GET    /health                     200 "ok"
  GET    /faults                     the rules in force (with their hit counts)
  POST   /faults                     body: one rule object or a list; adds or
                                     replaces rules (see faults.py); 400 on a bad rule
  DELETE /faults[?service=S&prefix=P]  removes one rule, every rule of S, or all
                                     (letting go of what they hold)
  POST   /faults/release             body: {"service": S, "prefix": P, "count": N};
                                     lets N requests of that "hold" rule go on (held
                                     now, then the next to come); answers
                                     {"held": n, "still_held": n}
  GET    /answers/<service>          the answer switches of a non-HTTP stand-in
  POST   /answers/<service>          body: one rule or a list (see the service); 400 if bad
  DELETE /answers/<service>          removes them all
  GET    /control/locator            {"mode": M}: which media servers the locator names
  POST   /control/locator            body {"mode": "both"|"http"|"dialect"}; 400 otherwise
  GET    /control/live_playlist      {"form": F}: how the media server writes live playlists
  POST   /control/live_playlist      body {"form": "service"|"plain"|"fmp4"}; 400 otherwise
                                     (see media_server.py)
  GET    /control/swarm[?hash=H]     the trackers' registry: every peer (or those holding
                                     the 40-hex-digit hash H) with its addresses and hashes
  POST   /wait                       body: {"log": "stats", "contains": "dt=",
                                     "count": 1, "timeout_ms": 2000}; answers 200
                                     {"lines": [...]} once `count` lines of
                                     received/<log>.log contain the text, or 408
"""

import json
from urllib.parse import parse_qs, urlsplit

from ..faults import parse_rule
from ..httpbase import FaultingHandler, FaultingServer
from .base import Service
from .media_server import LIVE_PLAYLIST_FORMS, LOCATOR_MODES
from .tracker_registry import registry_of

MAX_WAIT_MS = 60_000


class _ControlHandler(FaultingHandler):
    def handle_request(self, method, body):
        route = (method, self.url_path)
        if route == ("GET", "/health"):
            self.send_simple(200, "ok\n")
        elif route == ("GET", "/faults"):
            self._json(200, self.ctx.faults.list())
        elif route == ("POST", "/faults"):
            self._post_faults(body)
        elif route == ("DELETE", "/faults"):
            self._delete_faults()
        elif route == ("POST", "/faults/release"):
            self._release(body)
        elif self.url_path == "/control/locator":
            self._switch(method, body, "mode", LOCATOR_MODES, "locator_mode")
        elif self.url_path == "/control/live_playlist":
            self._switch(method, body, "form", LIVE_PLAYLIST_FORMS, "live_playlist_form")
        elif route == ("GET", "/control/swarm"):
            self._swarm()
        elif route == ("POST", "/wait"):
            self._wait(body)
        elif self.url_path.startswith("/answers/"):
            self._answers(method, self.url_path[len("/answers/"):], body)
        else:
            self._json(404, {"error": "no route %s %s" % route})

    def _json(self, code, value):
        self.send_simple(code, json.dumps(value) + "\n", content_type="application/json")

    def _body_json(self, body):
        try:
            return json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            self._json(400, {"error": "body is not JSON: %s" % e})
            return None

    def _post_faults(self, body):
        obj = self._body_json(body)
        if obj is None:
            return
        try:
            rules = [parse_rule(o) for o in (obj if isinstance(obj, list) else [obj])]
            for rule in rules:
                self.ctx.faults.check_service(rule)
        except ValueError as e:
            self._json(400, {"error": str(e)})
            return
        for rule in rules:
            self.ctx.faults.set(rule)
        self._json(200, self.ctx.faults.list())

    def _release(self, body):
        obj = self._body_json(body)
        if obj is None:
            return
        if not isinstance(obj, dict) or set(obj) - {"service", "prefix", "count"}:
            self._json(400, {"error": 'expected {"service": S, "prefix": P, "count": N}'})
            return
        service, prefix, count = obj.get("service", "http"), obj.get("prefix"), obj.get("count", 1)
        if (not isinstance(service, str) or not isinstance(prefix, str) or not prefix.startswith("/")
                or isinstance(count, bool) or not isinstance(count, int) or not 1 <= count <= 1 << 31):
            self._json(400, {"error": "release: a service, a prefix starting with '/' and a count from 1"})
            return
        self._json(200, self.ctx.faults.release(service, prefix, count))

    def _delete_faults(self):
        query = parse_qs(urlsplit(self.path).query)
        service = query.get("service", [None])[0]
        prefix = query.get("prefix", [None])[0]
        if prefix is not None:
            self.ctx.faults.remove(service or "http", prefix)
        else:
            self.ctx.faults.clear(service)
        self._json(200, self.ctx.faults.list())

    def _switch(self, method, body, key, values, attribute):
        """A setting of the context that one control route reads and writes as {key: value}."""
        if method == "POST":
            obj = self._body_json(body)
            if obj is None:
                return
            value = obj.get(key) if isinstance(obj, dict) else None
            if value not in values or set(obj) != {key}:
                self._json(400, {"error": 'expected {"%s": %s}' % (key, " | ".join('"%s"' % v for v in values))})
                return
            setattr(self.ctx, attribute, value)
        elif method != "GET":
            self._json(405, {"error": "method %s" % method})
            return
        self._json(200, {key: getattr(self.ctx, attribute)})

    def _swarm(self):
        hash_hex = parse_qs(urlsplit(self.path).query).get("hash", [None])[0]
        try:
            hash_bytes = bytes.fromhex(hash_hex) if hash_hex is not None else None
        except ValueError:
            hash_bytes = b""
        if hash_bytes is not None and len(hash_bytes) != 20:
            self._json(400, {"error": "hash must be 40 hex digits"})
            return
        self._json(200, registry_of(self.ctx).snapshot(hash_bytes))

    def _answers(self, method, service, body):
        table = self.ctx.answers.get(service)
        if table is None:
            self._json(404, {"error": "no answer switches for %r (known: %s)"
                                      % (service, ", ".join(sorted(self.ctx.answers)))})
            return
        if method == "GET":
            self._json(200, table.list())
        elif method == "DELETE":
            table.clear()
            self._json(200, table.list())
        elif method == "POST":
            obj = self._body_json(body)
            if obj is None:
                return
            try:
                table.set_many(obj if isinstance(obj, list) else [obj])
            except ValueError as e:
                self._json(400, {"error": str(e)})
                return
            self._json(200, table.list())
        else:
            self._json(405, {"error": "method %s" % method})

    def _wait(self, body):
        obj = self._body_json(body)
        if obj is None:
            return
        name = obj.get("log") if isinstance(obj, dict) else None
        contains = obj.get("contains", "") if isinstance(obj, dict) else None
        count = obj.get("count", 1) if isinstance(obj, dict) else None
        timeout_ms = obj.get("timeout_ms", 2000) if isinstance(obj, dict) else None
        if (not isinstance(name, str) or not isinstance(contains, str)
                or not isinstance(count, int) or count < 1
                or not isinstance(timeout_ms, int) or not 0 <= timeout_ms <= MAX_WAIT_MS):
            self._json(400, {"error": 'expected {"log": text, "contains": text, "count": >=1, '
                                      '"timeout_ms": 0..%d}' % MAX_WAIT_MS})
            return
        log = self.ctx.received.find(name)
        if log is None:
            self._json(404, {"error": "no received log %r" % name})
            return
        lines = log.wait_for(contains, count, timeout_ms / 1000.0, self.ctx.stop_event)
        if lines is None:
            self._json(408, {"error": "timed out"})
        else:
            self._json(200, {"lines": lines})


class ControlService(Service):
    name = "control"

    def __init__(self):
        self._server = None

    def start(self, ctx):
        self._server = FaultingServer(ctx, self.name, _ControlHandler)
        self._server.start_thread()
        return {"control": self._server.port}

    def stop(self):
        if self._server is not None:
            self._server.stop()
