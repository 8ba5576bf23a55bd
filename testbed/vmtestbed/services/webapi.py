"""Web API stand-in: the catalogue's request-key paths behind the API host roles.

One HTTP server answers every host role; the role comes from the Host header
(the settings point every role's host name here through "api_connect_to").
A host whose name is "px" + an API host's name from its third letter on is
that role's review-mode host. Every request is logged to received/webapi.log
as: host role ("review:<role>" for a review host, "?" for an unknown host),
the Host header, "METHOD target", and the request body.

Answers come from fixtures: fixtures/webapi/<role><path>.json holds the
payload (a JSON object with "retcode", "retmsg" and the entity's fields);
fixtures/webapi/review/<role><path>.json, when present, answers the review
host instead. By default an enveloped path answers {"encrypt": "0", "data":
payload}; the bare paths (review status, upgrade check, log switch, cache
rules, ad configuration) answer the fixture as it is.

Answer switches, set at start (config {"webapi": {"answers": [...]}}) or at
run time with POST /__vmtestbed/answers on this service's port or POST
/answers/webapi on the control service (a rule or a list; DELETE clears),
keyed by path (and optional role):
  {"path": "/v5/media/episode", "mode": "scrambled", "key": "03010201",
   "odd": true, "retcode": "500", "retmsg": "busy", "body": "<raw text>",
   "payload": {...}, "times": 1}
modes: "data" ({"encrypt":"0","data":payload}), "top" (the payload itself
at top level), "scrambled" ({"encrypt":"1","data": key + Base64}), "raw"
(the "body" text as it is). "retcode"/"retmsg" replace the payload's;
"payload" replaces the fixture; "odd"/"even" pads the scrambled text to
that byte parity with trailing spaces; "times" makes the rule vanish after
that many answers.

Review mode: config {"webapi": {"review_mode": true}} (vmtestbed
--review-mode) makes the review status (/v5/config/quillmoor) say "1" (the
version is under review) and false makes it say "0", whatever the fixture
says; an answer switch for that path still wins.

Answers for one value of a query parameter: fixtures/webapi/<role><path>/
<name>=<value>.json answers a request whose query (or form-encoded body)
carries name=value, before <role><path>.json; parameters are tried in name
order and the first file found wins (e.g. media/v5/media/play/id=100101.json).
Answers for two parameters, fixtures/webapi/<role><path>/<a>=<x>/<b>=<y>.json
(a before b in name order), are tried before those for one (e.g. a channel's
pages: media/v5/media/recommend/channel=1/pg=2.json); <a>=<x>/<b>.json answers
a=x with any value of b that has no file of its own (a channel's pages past
its last: channel=1/pg.json).

Placeholders in fixture texts, filled in as the answer is made: {{WEBAPI}}
(this server's 127.0.0.1:port), {{MEDIA}} (the media server's), {{ADSERVER}}
(the ad server stand-in's), {{DAY:n}}
(the date n days from today, YYYYMMDD), {{AT:n:HHMM}} (Unix seconds of that
time on that day), {{STATUS:n:HHMM:HHMM}} (a programme's state at this
moment: "2" ended, "3" on air, "4" to come); {{ASKED_DAY}}, {{ASKED_AT:HHMM}}
and {{ASKED_STATUS:HHMM:HHMM}} do the same for the day the request's
"datecode" parameter names (today without one), so one programme guide
answers for every day; {{NOW:HHMM-HHMM=name;...}} and {{NEXT:...}} the name
of today's programme on air and of the one after it. Days and times are those of the service's zone,
UTC+8, whatever the machine's zone.

The main web site: the host www.vmtestbed.invalid ("share_web_host") answers
GET or HEAD /post/<digits> with a small HTML page (the help and FAQ pages
the application opens in its web view), logged with the role "web"; any
other path there is 404.

Search: when the fixtures folder holds a catalogue's search index
(search_index.json), the search paths answer from it (webapi_search.py), but
for a keyword with an answer file of its own.

Files: GET or HEAD /demo/<path> on any host serves <fixtures>/../files/<path>
(pictures, pages and songs of the demo catalogue) with single byte ranges;
logged with the role "files".

The fixtures folder is config {"webapi": {"fixtures": DIR}} (vmtestbed
--demo sets it), else <--fixtures>/webapi, else the bundled one.
"""

import base64
import calendar
import json
import os
import re
import threading
import time
from urllib.parse import parse_qsl, unquote, urlsplit

from ..httpbase import FaultingHandler, FaultingServer
from . import login_server, webapi_search
from .base import Service
from .static_http import UNSATISFIABLE, content_type, parse_range

# Host role -> (settings name, host name served). Names of the API roles begin with "p".
ROLES = [
    ("config", "api_config_host", "pconf.vmtestbed.invalid"),
    ("media", "api_media_host", "pmedia.vmtestbed.invalid"),
    ("video", "api_video_host", "pvideo.vmtestbed.invalid"),
    ("search", "api_search_host", "psearch.vmtestbed.invalid"),
    ("site", "api_site_host", "psite.vmtestbed.invalid"),
    ("user", "api_user_host", "puser.vmtestbed.invalid"),
    ("live", "api_live_host", "plive.vmtestbed.invalid"),
    ("aggregate", "api_aggregate_host", "paggr.vmtestbed.invalid"),
    ("push", "api_push_host", "ppush.vmtestbed.invalid"),
    ("hotapp", "api_hotapp_host", "hotapp.vmtestbed.invalid"),
    ("adconfig", "api_adconfig_host", "adconf.vmtestbed.invalid"),
    ("rating", "api_rating_host", "rating.vmtestbed.invalid"),
    ("upgrade", "api_upgrade_host", "upgrade.vmtestbed.invalid"),
    ("adnetwork", "api_adnetwork_host", "adnet.vmtestbed.invalid"),
]

# The main web site the application links to (help pages, share links).
WEB_SITE_HOST = "www.vmtestbed.invalid"
_POST_PATH = re.compile(r"/post/(\d+)/?")

POST_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>常见问题</title></head>
<body>
<h1>常见问题</h1>
<h2>视频无法播放怎么办？</h2>
<p>请检查网络连接后重试；仍然不行时，请在“问题反馈”中告诉我们。</p>
<h2>下载的视频保存在哪里？</h2>
<p>在“个人中心”的“下载管理”里可以看到已下载和正在下载的视频。</p>
<h2>如何清除图片缓存？</h2>
<p>在“个人中心”的“基础设置”中点击“清除图片缓存”。</p>
</body></html>
"""


# Paths whose answer is the fixture itself, without the envelope.
BARE_PATHS = ("/v5/config/quillmoor", "/update/check_ios.php", "/app/config/", "/v5/config/cache",
              "/interface/config", "/tools/ios/Iphone_commit.json")

MODES = ("data", "top", "scrambled", "raw")
ADMIN_PREFIX = "/__vmtestbed/answers"
# The review status: "quillmoor" "1" while this version is under review.
REVIEW_STATUS_PATH = "/v5/config/quillmoor"


def server_review_mode(server):
    """True, False, or None (the fixture says) for the review status."""
    return getattr(server, "review_mode", None)
DEFAULT_KEY = "03010201"  # matrix ((3, 1), (2, 1)): determinant 1, so invertible mod 256
FILES_PREFIX = "/demo/"
SERVICE_ZONE = 8 * 3600  # the service writes dates and programme times in UTC+8
MAX_VALUE_LENGTH = 200
_PLACEHOLDER = re.compile(r"\{\{(WEBAPI|MEDIA|ADSERVER|DAY:-?\d+|AT:-?\d+:\d{4}|STATUS:-?\d+:\d{4}:\d{4}|ASKED_DAY|"
                          r"ASKED_AT:\d{4}|ASKED_STATUS:\d{4}:\d{4}|(?:NOW|NEXT):[^{}]*)\}\}")
ASKED_DAY_PARAMETER = "datecode"
MAX_ASKED_DAYS = 30

# The clock placeholders read; tests replace it.
now = time.time


def review_name(host):
    """The review-mode host of an API host name ("pmedia..." -> "pxedia...")."""
    return "px" + host[2:] if host.startswith("p") else None


def _key_bytes(key_text):
    if len(key_text) < 8 or any(c not in "0123456789abcdefABCDEF" for c in key_text[:8]):
        raise ValueError("a key is 8 hexadecimal characters")
    return [int(key_text[i:i + 2], 16) for i in range(0, 8, 2)]


def scramble(plain, key_text=DEFAULT_KEY):
    """Scrambles UTF-8 bytes so that the client's descrambling gives them back.

    The client multiplies each byte pair (f, g) by ((k0, k1), (k2, k3)) mod 256;
    here each pair is multiplied by the inverse matrix, which exists when the
    determinant is odd. An odd last byte is left as it is.
    """
    k0, k1, k2, k3 = _key_bytes(key_text)
    det = (k0 * k3 - k1 * k2) % 256
    if det % 2 == 0:
        raise ValueError("key %s has an even determinant: not invertible mod 256" % key_text)
    inv = pow(det, -1, 256)
    i0, i1, i2, i3 = (k3 * inv) % 256, (-k1 * inv) % 256, (-k2 * inv) % 256, (k0 * inv) % 256
    data = bytearray(plain)
    for i in range(0, len(data) - len(data) % 2, 2):
        f, g = data[i], data[i + 1]
        data[i] = (f * i0 + g * i2) % 256
        data[i + 1] = (f * i1 + g * i3) % 256
    return key_text + base64.b64encode(bytes(data)).decode("ascii")


def descramble(text):
    """The client's descrambling (reference for the shared test vectors)."""
    k0, k1, k2, k3 = _key_bytes(text[:8])
    data = bytearray(base64.b64decode(text[8:]))
    for i in range(0, len(data) - len(data) % 2, 2):
        f, g = data[i], data[i + 1]
        data[i] = (f * k0 + g * k2) % 256
        data[i + 1] = (f * k1 + g * k3) % 256
    return bytes(data).split(b"\x00", 1)[0]


def _day_start(offset, at):
    """Unix seconds of 00:00 in the service's zone, `offset` days from the day of `at`."""
    local = int(at) + SERVICE_ZONE
    return local - local % 86400 - SERVICE_ZONE + offset * 86400


def _clock(offset, hhmm, at):
    return _day_start(offset, at) + int(hhmm[:2]) * 3600 + int(hhmm[2:]) * 60


def _programme(word, at):
    """{{NOW:table}} / {{NEXT:table}}: the name of today's programme on air, or of the one after
    it (the first of the table after the last), from "HHMM-HHMM=name;..." in time order."""
    kind, _, table = word.partition(":")
    rows = []
    for entry in table.split(";"):
        span, _, name = entry.partition("=")
        begin, _, end = span.partition("-")
        if re.fullmatch(r"\d{4}", begin) and re.fullmatch(r"\d{4}", end):
            rows.append((_clock(0, begin, at), _clock(0, end, at), name))
    for index, (begin, end, name) in enumerate(rows):
        if begin <= at < end:
            return name if kind == "NOW" else rows[(index + 1) % len(rows)][2]
    return ""


def asked_day(query, at=None):
    """Days from today to the date the query's "datecode" names (YYYYMMDD in the service's
    zone); 0 when it names none, a malformed one, or one further than MAX_ASKED_DAYS."""
    at = now() if at is None else at
    text = dict(query).get(ASKED_DAY_PARAMETER, "")
    if not re.fullmatch(r"\d{8}", text):
        return 0
    try:
        asked = time.strptime(text, "%Y%m%d")
    except ValueError:
        return 0
    days = (calendar.timegm(asked) - SERVICE_ZONE - _day_start(0, at)) // 86400
    return days if abs(days) <= MAX_ASKED_DAYS else 0


def fill_placeholders(text, webapi, media, at=None, day=0, adserver=""):
    """The fixture text with its placeholders filled (see the module's comment); `day` is
    the asked day's distance from today, which the ASKED_ placeholders use."""
    at = now() if at is None else at

    def one(m):
        word = m.group(1)
        if word == "WEBAPI":
            return webapi
        if word == "MEDIA":
            return media
        if word == "ADSERVER":
            return adserver
        if word.startswith(("NOW:", "NEXT:")):
            return _programme(word, at)
        if word.startswith("ASKED_"):
            word = word[len("ASKED_"):].replace(":", ":%d:" % day, 1) if ":" in word else "DAY:%d" % day
        fields = word.split(":")
        if fields[0] == "DAY":
            return time.strftime("%Y%m%d", time.gmtime(_day_start(int(fields[1]), at) + SERVICE_ZONE))
        if fields[0] == "AT":
            return str(_clock(int(fields[1]), fields[2], at))
        begin, end = _clock(int(fields[1]), fields[2], at), _clock(int(fields[1]), fields[3], at)
        return "2" if at >= end else ("3" if at >= begin else "4")

    return _PLACEHOLDER.sub(one, text)


def _query_pairs(target, body, content_type_header):
    pairs = parse_qsl(urlsplit(target).query, keep_blank_values=True)
    if body and "application/x-www-form-urlencoded" in (content_type_header or ""):
        try:
            pairs += parse_qsl(body.decode("utf-8"), keep_blank_values=True)
        except UnicodeDecodeError:
            pass
    return sorted(pairs, key=lambda p: p[0])


def _safe_name(text):
    return (0 < len(text) <= MAX_VALUE_LENGTH and text not in (".", "..")
            and not any(c in text for c in "/\\\x00"))


def parse_answer(obj):
    if not isinstance(obj, dict):
        raise ValueError("an answer rule must be a JSON object")
    known = {"path", "role", "mode", "key", "odd", "even", "retcode", "retmsg", "body", "payload", "times"}
    unknown = set(obj) - known
    if unknown:
        raise ValueError("unknown answer fields: %s" % ", ".join(sorted(unknown)))
    if not isinstance(obj.get("path"), str) or not obj["path"].startswith("/"):
        raise ValueError("answer field 'path' must start with '/'")
    mode = obj.get("mode", "data")
    if mode not in MODES:
        raise ValueError("answer field 'mode' must be one of %s" % ", ".join(MODES))
    if obj.get("key") is not None:
        if not isinstance(obj["key"], str):
            raise ValueError("answer field 'key' must be 8 hexadecimal characters")
        scramble(b"", obj["key"])  # refuses a malformed or non-invertible key
    times = obj.get("times")
    if times is not None and (isinstance(times, bool) or not isinstance(times, int) or times < 1):
        raise ValueError("answer field 'times' must be a positive integer")
    rule = dict(obj)
    rule["mode"] = mode
    return rule


class Answers:
    """The answer switches by (role or None, path); thread-safe."""

    def __init__(self):
        self._lock = threading.Lock()
        self._rules = {}

    def set(self, rule):
        with self._lock:
            self._rules[(rule.get("role"), rule["path"])] = rule

    def clear(self):
        with self._lock:
            self._rules.clear()

    def set_many(self, objs):
        """The control service's switch: every rule is checked before any is set."""
        rules = [parse_answer(obj) for obj in objs]
        for rule in rules:
            self.set(rule)

    def list(self):
        with self._lock:
            return [dict(rule) for rule in self._rules.values()]

    def take(self, role, path):
        with self._lock:
            key = (role, path) if (role, path) in self._rules else (None, path)
            rule = self._rules.get(key)
            if rule is None:
                return None
            if rule.get("times") is not None:
                rule["times"] -= 1
                if rule["times"] <= 0:
                    del self._rules[key]
            return dict(rule)


class WebApiHandler(FaultingHandler):
    def handle_request(self, method, body):
        path = self.url_path
        if path == ADMIN_PREFIX:
            self._admin(method, body)
            return
        if path.startswith(FILES_PREFIX):
            self.server.received.append(self.source, "files", self.headers.get("Host", ""),
                                        "%s %s" % (method, self.path), b"")
            self._serve_file(method, path[len(FILES_PREFIX):])
            return
        host_header = self.headers.get("Host", "")
        name = host_header.rsplit(":", 1)[0] if host_header.count(":") == 1 else host_header
        if name.lower() == WEB_SITE_HOST:
            self._web_site(method, path, host_header)
            return
        role, review = self.server.roles.get(name.lower(), (None, False))
        label = "?" if role is None else ("review:" + role if review else role)
        target = login_server.mask_login(self.path) if path == "/v5/user/login" else self.path
        self.server.received.append(self.source, label, host_header, "%s %s" % (method, target), body)
        if role is None:
            self.send_simple(404, "unknown host %s\n" % host_header)
            return
        rule = self.server.answers.take(role, path) or {}
        mode = rule.get("mode") or ("top" if path.startswith(BARE_PATHS) else "data")
        if mode == "raw":
            self._send(200, rule.get("body", "").encode("utf-8"))
            return
        payload = rule.get("payload")
        query = _query_pairs(self.path, body, self.headers.get("Content-Type"))
        if payload is None:
            # Search answers come from the catalogue's index, but for a keyword that has an
            # answer file of its own.
            searched = role == "search" and path in webapi_search.PATHS and self.server.search_index is not None
            payload = self._fixture(role, review, path, query, whole_path=not searched)
            if payload is None and searched:
                payload = self._filled(json.dumps(webapi_search.answer(self.server.search_index, path, query)),
                                       query)
            if path == REVIEW_STATUS_PATH and isinstance(payload, dict) and server_review_mode(self.server) is not None:
                payload["quillmoor"] = "1" if server_review_mode(self.server) else "0"
        if payload is None:
            # Without a fixture, the account paths are the user-account stand-in's.
            account = login_server.account_answer(role, path, query, host_header) if not rule else None
            if account is not None:
                self.send_simple(account[0], account[2], content_type=account[1])
                return
            self.send_simple(404, "no fixture for %s %s\n" % (role, path))
            return
        if "retcode" in rule:
            payload["retcode"] = rule["retcode"]
        if "retmsg" in rule:
            payload["retmsg"] = rule["retmsg"]
        if mode == "top":
            answer = payload
        elif mode == "data":
            answer = {"encrypt": "0", "data": payload}
        else:
            text = json.dumps(payload, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
            parity = 1 if rule.get("odd") else (0 if rule.get("even") else None)
            if parity is not None and len(text) % 2 != parity:
                text += b" "
            answer = {"encrypt": "1", "data": scramble(text, rule.get("key") or DEFAULT_KEY)}
        self._send(200, json.dumps(answer, ensure_ascii=False).encode("utf-8"))

    def _web_site(self, method, path, host_header):
        self.server.received.append(self.source, "web", host_header, "%s %s" % (method, self.path), b"")
        if method not in ("GET", "HEAD"):
            self.send_simple(405, extra_headers=[("Allow", "GET, HEAD")])
            return
        post = _POST_PATH.fullmatch(path)
        if post is None:
            self.send_simple(404, "no page %s\n" % path)
            return
        self.send_simple(200, POST_PAGE.encode("utf-8"), content_type="text/html; charset=utf-8")

    def _filled(self, text, query):
        media_port = self.ctx.ports.get("media_server", 0)
        text = fill_placeholders(text, "127.0.0.1:%d" % self.server.port, "127.0.0.1:%d" % media_port,
                                 day=asked_day(query), adserver="127.0.0.1:%d" % self.ctx.ports.get("adserver", 0))
        return json.loads(text)

    def _fixture(self, role, review, path, query=(), whole_path=True):
        """The fixture answering `path` for `query`; with whole_path False only one for a
        query parameter's value (<path>/<name>=<value>.json), not <path>.json."""
        root = self.server.fixtures
        parts = [p for p in path.split("/") if p]
        if any(p in (".", "..") or "\x00" in p for p in parts) or not parts:
            return None
        bases = []
        if review:
            bases.append(os.path.join(root, "review", role, *parts))
        bases.append(os.path.join(root, role, *parts))
        candidates = []
        for base in bases:
            # Two parameters first (<a>=<x>/<b>=<y>.json, names in order), then one.
            for i, (name, value) in enumerate(query):
                for name2, value2 in query[i + 1:]:
                    if all(_safe_name(t) for t in (name, value, name2, value2)) and name != name2:
                        candidates.append(os.path.join(base, "%s=%s" % (name, value), "%s=%s.json" % (name2, value2)))
                        candidates.append(os.path.join(base, "%s=%s" % (name, value), "%s.json" % name2))
            for name, value in query:
                if _safe_name(name) and _safe_name(value):
                    candidates.append(os.path.join(base, "%s=%s.json" % (name, value)))
            if whole_path:
                candidates.append(base + ".json")
        for candidate in candidates:
            real = os.path.realpath(candidate)
            if os.path.commonpath([root, real]) != root or not os.path.isfile(real):
                continue
            with open(real, "rb") as f:
                return self._filled(f.read().decode("utf-8"), query)
        return None

    def _serve_file(self, method, rel):
        """GET/HEAD of a demo file with single byte ranges; 404 outside the files folder."""
        if method not in ("GET", "HEAD"):
            self.send_simple(405, extra_headers=[("Allow", "GET, HEAD")])
            return
        root = self.server.files
        parts = [p for p in unquote(rel, errors="surrogateescape").split("/") if p not in ("", ".")]
        if root is None or not parts or any(p == ".." or "\x00" in p for p in parts):
            self.send_simple(404)
            return
        real = os.path.realpath(os.path.join(root, *parts))
        if os.path.commonpath([root, real]) != root or not os.path.isfile(real):
            self.send_simple(404)
            return
        with open(real, "rb") as f:
            data = f.read()
        wanted = parse_range(self.headers.get("Range"), len(data))
        if wanted == UNSATISFIABLE:
            self.send_simple(416, extra_headers=[("Content-Range", "bytes */%d" % len(data))])
            return
        code, extra = 200, [("Accept-Ranges", "bytes")]
        if wanted is not None:
            (start, end), code = wanted, 206
            extra.append(("Content-Range", "bytes %d-%d/%d" % (start, end, len(data))))
            data = data[start:end + 1]
        self.send_simple(code, data, content_type=content_type(real), extra_headers=extra)

    def _send(self, code, data):
        self.send_response(code)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.write_body(data)

    def _admin(self, method, body):
        if method == "DELETE":
            self.server.answers.clear()
            self._send(200, b"{}")
            return
        if method != "POST":
            self.send_simple(405)
            return
        try:
            obj = json.loads(body.decode("utf-8"))
            rules = [parse_answer(o) for o in (obj if isinstance(obj, list) else [obj])]
        except (UnicodeDecodeError, ValueError) as e:
            self._send(400, json.dumps({"error": str(e)}).encode("utf-8"))
            return
        for rule in rules:
            self.server.answers.set(rule)
        self._send(200, json.dumps({"answers": len(rules)}).encode("utf-8"))


class WebApiService(Service):
    name = "webapi"
    config_key = "webapi"
    takes_faults = True

    def __init__(self):
        self._server = None

    def start(self, ctx):
        self._server = FaultingServer(ctx, self.name, WebApiHandler)
        server = self._server
        server.received = ctx.received.get("webapi")
        server.answers = Answers()
        config = ctx.config.get(self.config_key) or {}
        if not isinstance(config, dict):
            raise ValueError("config 'webapi' must be an object")
        server.fixtures = os.path.realpath(os.path.join(ctx.fixtures_dir, "webapi"))
        builtin = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "fixtures", "webapi"))
        if config.get("fixtures") is not None:
            if not isinstance(config["fixtures"], str) or not os.path.isdir(config["fixtures"]):
                raise ValueError("config 'webapi.fixtures' must name a folder")
            server.fixtures = os.path.realpath(config["fixtures"])
        elif not os.path.isdir(server.fixtures):
            server.fixtures = builtin
        server.search_index = webapi_search.load(server.fixtures)
        files = os.path.join(os.path.dirname(server.fixtures), "files")
        server.files = os.path.realpath(files) if os.path.isdir(files) else None
        server.roles = {}
        for role, _setting, host in ROLES:
            server.roles[host] = (role, False)
            review = review_name(host)
            if review:
                server.roles[review] = (role, True)
        review_mode = config.get("review_mode")
        if review_mode is not None and not isinstance(review_mode, bool):
            raise ValueError("config 'webapi.review_mode' must be true or false")
        server.review_mode = review_mode
        for obj in config.get("answers", []):
            server.answers.set(parse_answer(obj))
        ctx.answers[self.name] = server.answers
        server.start_thread()
        return {"webapi": server.port}

    def settings(self, ports):
        port = ports["webapi"]
        lines = []
        connect = []
        for _role, setting, host in ROLES:
            lines.append((setting, host))
            connect.append("%s:80:127.0.0.1:%d" % (host, port))
            review = review_name(host)
            if review:
                connect.append("%s:80:127.0.0.1:%d" % (review, port))
        lines.append(("share_web_host", WEB_SITE_HOST))
        connect.append("%s:80:127.0.0.1:%d" % (WEB_SITE_HOST, port))
        lines.append(("api_cache_rules_url", "http://%s/v5/config/cache" % ROLES[0][2]))
        lines.append(("api_connect_to", ",".join(connect)))
        return lines

    def stop(self):
        if self._server is not None:
            self._server.stop()


def _check_vectors(path):
    """Checks that scramble() reproduces the shared vectors; returns the count."""
    with open(path, "rb") as f:
        vectors = json.load(f)
    for v in vectors["vectors"]:
        plain = v["plain"].encode("utf-8")
        got = scramble(plain, v["key"])
        if got != v["scrambled"]:
            raise SystemExit("vector %r: scrambled %r, expected %r" % (v["name"], got, v["scrambled"]))
        if descramble(got) != plain.split(b"\x00", 1)[0]:
            raise SystemExit("vector %r does not descramble back" % v["name"])
    return len(vectors["vectors"])


if __name__ == "__main__":
    import sys
    count = _check_vectors(sys.argv[1])
    print("%d passed, 0 failed" % count)
