"""Media servers and the media-server locator, over the folder <state>/media.

Locator: GET /query/v1/mp4/<HASH>.json (HASH 40 hex digits)
  - media/locator/<HASH>.json when it exists, served as it stands (tests put
    bad or empty answers there);
  - else, when media/play/<hash in lower case>/ exists, the answer naming this
    server: {"return":"succ","playlist":[{"urls":["http://127.0.0.1:<port>/play/<hash>"]}]};
  - else {"return":"error"}.
Small-video media: GET /play/<hash>/<name> with Range, served from
  media/play/<hash>/<name> as the static server does (206 + Content-Range).
Live: GET /livestream/<hash>.m3u8?... answers media/livestream/<hash>/index.m3u8
  (200, the query is logged but not applied) with "{{MEDIA}}" replaced by
  "127.0.0.1:<port>"; segments (*.ts anywhere under media/) are served with
  Range and "Content-Disposition: attachment; filename="<file name>"".
Every request is logged to received/media.log: method and target, then the
Range header or "-". Faults apply as for the static server (service name
"media_server").
"""

import json
import os
import re

from ..httpbase import FaultingServer
from .base import Service
from .static_http import StaticHandler

_LOCATOR = re.compile(r"/query/v1/mp4/([0-9A-Fa-f]{40})\.json")
_LIVE = re.compile(r"/livestream/([0-9A-Fa-f]{40})\.m3u8")


class MediaHandler(StaticHandler):
    def handle_request(self, method, body):
        target = "%s %s" % (method, self.path)
        self.server.media_log.append(self.source, target, self.headers.get("Range", "-"))
        self._disposition = None
        path = self.url_path
        m = _LOCATOR.fullmatch(path)
        if m:
            self._locator(m.group(1))
            return
        m = _LIVE.fullmatch(path)
        if m:
            self._playlist(m.group(1).lower())
            return
        if path.endswith(".ts"):
            self._disposition = 'attachment; filename="%s"' % os.path.basename(path)
        self._serve_static(method)

    def _serve_static(self, method):
        # The static handler's GET/HEAD with Range, over the media folder.
        received, headers = self.server.received, self.server.received_headers
        self.server.received, self.server.received_headers = _Sink(), _Sink()
        try:
            StaticHandler.handle_request(self, method, b"")
        finally:
            self.server.received, self.server.received_headers = received, headers

    def end_headers(self):
        if getattr(self, "_disposition", None):
            self.send_header("Content-Disposition", self._disposition)
            self._disposition = None
        super().end_headers()

    def _locator(self, hash_hex):
        root = self.server.root
        fixed = os.path.join(root, "locator", hash_hex.upper() + ".json")
        if os.path.isfile(fixed):
            with open(fixed, "rb") as f:
                self.send_simple(200, f.read(), content_type="application/json")
            return
        if os.path.isdir(os.path.join(root, "play", hash_hex.lower())):
            url = "http://127.0.0.1:%d/play/%s" % (self.server.port, hash_hex.lower())
            answer = {"return": "succ", "playlist": [{"urls": [url]}]}
        else:
            answer = {"return": "error"}
        self.send_simple(200, json.dumps(answer), content_type="application/json")

    def _playlist(self, hash_hex):
        path = os.path.join(self.server.root, "livestream", hash_hex, "index.m3u8")
        try:
            with open(path, "r", encoding="utf-8") as f:
                text = f.read()
        except OSError:
            self.send_simple(404)
            return
        text = text.replace("{{MEDIA}}", "127.0.0.1:%d" % self.server.port)
        self.send_simple(200, text, content_type="application/vnd.apple.mpegurl")


class _Sink:
    def append(self, *args):
        pass


class MediaServerService(Service):
    name = "media_server"
    takes_faults = True

    def __init__(self):
        self._server = None

    def start(self, ctx):
        root = os.path.join(ctx.state_dir, "media")
        os.makedirs(root, exist_ok=True)
        self._server = FaultingServer(ctx, self.name, MediaHandler)
        self._server.root = os.path.realpath(root)
        self._server.media_log = ctx.received.get("media")
        self._server.received = _Sink()
        self._server.received_headers = _Sink()
        self._server.start_thread()
        return {"media_server": self._server.port}

    def settings(self, ports):
        host = "127.0.0.1:%d" % ports["media_server"]
        return [("tuner_locator_host_1", host), ("tuner_locator_host_2", host), ("tuner_live_locator_host", host)]

    def stop(self):
        if self._server is not None:
            self._server.stop()
