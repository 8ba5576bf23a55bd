"""Ad server stand-in: delivery answers of the ad placements and the report sink.

GET /deliver/<ap>[?query] answers the delivery of placement <ap> (0 to 8): the
answer set at run time for that placement, else fixtures/adserver/deliver/<ap>.json,
else an empty list "[]". The answer is bare JSON (no envelope), as the ad
delivery servers send it. "{{SCREEN}}" in an answer becomes the screen the
request names ("screen=2048*1536" gives "2048x1536"; 1024x768 when the request
names none), so a material can be the one made for the asking screen. GET /report/<anything> is a view or click report:
answered 200 with an empty body. Every request is logged to
received/adserver.log as: "METHOD target", then the Cookie header or "-".

GET /interface/config answers an ad configuration file whose delivery URLs
name this server (/deliver/<ap>) and whose "mma_config" is /mma/config here,
so a client pointed at this server by its configuration host gets a working
set of placements.

GET /sdk/interstitial/<placement> and /sdk/native/<space> answer the outside ad
networks' SDK stand-ins from the pause and focus-video placements' first ads;
GET /sdk/nativead/<placement> answers the interstitial network's native ads: {"ads": [{"img",
"title", "desc", "landing"}]} from the delivery answers' first ad whose "ad_id_thirdpart" is
<placement> (its "material" and "link"), else {"ads": []}.
GET /sdk/report/<anything> is one of their reports (200, empty).
GET /sdk/partner/slot/<slot> answers the e-commerce partner's SDK stand-in: {"ads": the
"partner_ads" list of the delivery answers' first ad whose "ad_id_thirdpart" is <slot>}
(the demo gives its third-party entries their creatives there), else {"ads": []}.

Answer switches: POST /__vmtestbed/deliver/<ap> with the raw answer text as
body sets that placement's answer (kept until replaced; with "?every=N" the
answer goes out on the first delivery asked of the placement and on every
Nth after it, the others answering "[]", as a frequency cap does); DELETE
/__vmtestbed/deliver clears them all.
"""

import json
import os
import re
import threading
from urllib.parse import parse_qs, unquote, urlsplit

from ..httpbase import FaultingHandler, FaultingServer
from .base import Service

# Configuration keys by placement code, as the configuration file names them.
PLACEMENT_KEYS = ["launch_pic_ad", "icon_ad", "frontpage_focus_ad", "frontpage_video_ad", "frontpage_feed_ad",
                  "online_preroll_ad", "local_preroll_ad", "online_pause_ad", "local_pause_ad"]
ADMIN_PREFIX = "/__vmtestbed/deliver"
_DELIVER = re.compile(r"/deliver/([0-8])")
DEFAULT_SCREEN = "1024x768"


def asked_screen(target):
    """The screen a delivery request names ("screen=W*H", longer side first) as "WxH"."""
    for value in parse_qs(urlsplit(target).query).get("screen", []):
        m = re.fullmatch(r"([1-9][0-9]{0,4})\*([1-9][0-9]{0,4})", value)
        if m is not None:
            return "%sx%s" % m.groups()
    return DEFAULT_SCREEN


def config_file(port):
    """The configuration answer naming this server's delivery URLs."""
    base = "http://127.0.0.1:%d" % port
    out = {key: "%s/deliver/%d" % (base, ap) for ap, key in enumerate(PLACEMENT_KEYS)}
    out["mma_config"] = base + "/mma/config"
    return out


class _Handler(FaultingHandler):
    def handle_request(self, method, body):
        path = self.url_path
        if path.startswith(ADMIN_PREFIX):
            self._admin(method, path, body)
            return
        self.server.received.append(self.source, "%s %s" % (method, self.path), self.headers.get("Cookie", "-"))
        if path == "/interface/config":
            self.send_simple(200, json.dumps(config_file(self.server.port)), "application/json")
            return
        m = _DELIVER.fullmatch(path)
        if m is not None:
            text = self.server.deliver(int(m.group(1))).replace("{{SCREEN}}", asked_screen(self.path))
            self.send_simple(200, text, "application/json")
            return
        if path.startswith("/report/") or path.startswith("/sdk/report/"):
            self.send_simple(200, "")
            return
        sdk = self.server.sdk_answer(path)
        if sdk is not None:
            self.send_simple(200, json.dumps(sdk, ensure_ascii=False), "application/json")
            return
        self.send_simple(404)

    def _admin(self, method, path, body):
        if method == "DELETE" and path == ADMIN_PREFIX:
            self.server.clear()
            self.send_simple(200, "")
            return
        m = re.fullmatch(re.escape(ADMIN_PREFIX) + r"/([0-8])", path)
        if method == "POST" and m is not None:
            try:
                text = body.decode("utf-8")
            except UnicodeDecodeError:
                self.send_simple(400, "the answer must be UTF-8 text\n")
                return
            every = re.search(r"[?&]every=(\d+)", self.path)
            self.server.set_answer(int(m.group(1)), text, int(every.group(1)) if every else 1)
            self.send_simple(200, "")
            return
        self.send_simple(400, "POST %s/<0-8> with the answer, or DELETE %s\n" % (ADMIN_PREFIX, ADMIN_PREFIX))


class _Server(FaultingServer):
    def __init__(self, ctx, name, handler):
        super().__init__(ctx, name, handler)
        self._lock = threading.Lock()
        self._answers = {}
        self._every = {}  # placement -> (N, deliveries asked so far) of a capped answer
        self.fixtures = os.path.join(ctx.fixtures_dir, "adserver", "deliver")

    def set_answer(self, ap, text, every=1):
        with self._lock:
            self._answers[ap] = text
            self._every.pop(ap, None)
            if every > 1:
                self._every[ap] = [every, 0]

    def clear(self):
        with self._lock:
            self._answers.clear()
            self._every.clear()

    def deliver(self, ap):
        """The answer of a delivery asked of placement `ap` (its frequency cap counted)."""
        with self._lock:
            cap = self._every.get(ap)
            if cap is not None:
                asked = cap[1]
                cap[1] += 1
                if asked % cap[0] != 0:
                    return "[]"
        return self.answer(ap)

    def sdk_answer(self, path):
        return sdk_answer(path, self.answer)

    def answer(self, ap):
        with self._lock:
            if ap in self._answers:
                return self._answers[ap]
        path = os.path.join(self.fixtures, "%d.json" % ap)
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                return f.read()
        return "[]"


def _first_ad(text):
    """The first ad of a delivery answer (a list of ads or of placements with "ad_list"), or {}."""
    try:
        answer = json.loads(text)
    except ValueError:
        return {}
    items = answer if isinstance(answer, list) else [answer]
    for item in items:
        if not isinstance(item, dict):
            continue
        ads = item.get("ad_list", [item])
        for ad in ads if isinstance(ads, list) else []:
            if isinstance(ad, dict) and ad.get("material"):
                return ad
    return {}


def _all_ads(text):
    """Every ad of a delivery answer (a list of ads or of placements with "ad_list")."""
    try:
        answer = json.loads(text)
    except ValueError:
        return []
    out = []
    for item in answer if isinstance(answer, list) else [answer]:
        if not isinstance(item, dict):
            continue
        ads = item.get("ad_list", [item])
        out += [ad for ad in (ads if isinstance(ads, list) else []) if isinstance(ad, dict)]
    return out


def partner_answer(slot, answer_of):
    """The e-commerce partner's ads of one slot, taken from the placements' answers."""
    for ap in range(len(PLACEMENT_KEYS)):
        for ad in _all_ads(answer_of(ap)):
            if ad.get("ad_id_thirdpart") == slot and isinstance(ad.get("partner_ads"), list):
                return {"ads": ad["partner_ads"]}
    return {"ads": []}


def native_answer(placement, answer_of):
    """The interstitial network's native ads of one placement, taken from the placements' answers."""
    for ap in range(len(PLACEMENT_KEYS)):
        for ad in _all_ads(answer_of(ap)):
            if ad.get("ad_id_thirdpart") == placement and ad.get("material"):
                return {"ads": [{"img": ad["material"], "title": ad.get("title", ""), "desc": ad.get("desc", ""),
                                 "landing": ad.get("link", ad.get("click_link", ""))}]}
    return {"ads": []}


def sdk_answer(path, answer_of):
    """What the outside ad networks' SDK stand-ins are told (see src/platform/adsdk): an
    interstitial shows the picture of the online pause placement's first ad, a native ad the
    focus-video placement's first ad; None for any other path."""
    if re.fullmatch(r"/sdk/interstitial/[^/]+", path):
        ad = _first_ad(answer_of(7))
        return {"image": ad.get("material", ""), "landing": ad.get("link", ad.get("click_link", ""))}
    m = re.fullmatch(r"/sdk/nativead/([^/]+)", path)
    if m is not None:
        return native_answer(unquote(m.group(1)), answer_of)
    m = re.fullmatch(r"/sdk/partner/slot/([^/]+)", path)
    if m is not None:
        return partner_answer(unquote(m.group(1)), answer_of)
    if re.fullmatch(r"/sdk/native/[^/]+", path):
        ad = _first_ad(answer_of(3))
        if not ad:
            return {"ads": []}
        content = {"contentimg": ad.get("material", ""), "title": ad.get("title", ""), "desc": ad.get("desc", "")}
        link = ad.get("link", ad.get("click_link", ""))
        return {"ads": [{"content": json.dumps(content, ensure_ascii=False),
                         "interaction": {"landing_type": "in", "landing_url": link}}]}
    return None


class AdServerService(Service):
    name = "adserver"
    takes_faults = True

    def __init__(self):
        self._http = None

    def start(self, ctx):
        self._http = _Server(ctx, self.name, _Handler)
        self._http.received = ctx.received.get("adserver")
        self._http.start_thread()
        return {"adserver": self._http.port}

    def settings(self, ports):
        # The delivery and report URLs reach the client through the
        # configuration file and the ads' monitors, not through settings;
        # the outside ad networks' SDKs ask this server too.
        return [("ad_sdk_host", "127.0.0.1:%d" % ports["adserver"])]

    def stop(self):
        if self._http is not None:
            self._http.stop()
