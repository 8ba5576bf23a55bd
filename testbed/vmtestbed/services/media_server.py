"""Media servers and the media-server locator, over the folder <state>/media.

Layout of <state>/media:
  play/<hash>/<name>        a film's data file (<hash>: 40 lower-case hex digits,
                            the info hash of its metafile)
  play/<hash>/<hash>.vmp    the film's metafile (bencoded, single file, pieces
                            of 262,144 bytes); both made by
                            `python3 -m vmtestbed.mkfilm SOURCE <state>/media`
                            (mkfilm.py says exactly what the metafile holds)
  livestream/<hash>/index.m3u8 and its segments: a live channel
  locator/<HASH>.json       optional fixed locator answer for one hash
A folder play/<hash>/ without a metafile is still served over HTTP (a small
video); only the media-server dialect (media_dialect.py) needs the metafile.

Locator: GET /query/v1/mp4/<HASH>.json (HASH 40 hex digits)
  - media/locator/<HASH>.json when it exists, served as it stands (tests put
    bad or empty answers there);
  - else, when media/play/<hash in lower case>/ exists (a film), "succ" with
    one playlist entry whose "urls" name both media servers:
      {"return":"succ","playlist":[{"urls":["http://127.0.0.1:<media_server>/play/<hash>",
                                            "tcp://127.0.0.1:<media_dialect>/play/<hash>"]}]}
    the locator mode (control service: POST /control/locator {"mode": M})
    keeps "both" (the default), only the "http" URL or only the "dialect" one;
  - else, when media/livestream/<hash>/ exists (a live channel), "succ"
    naming http://127.0.0.1:<media_server>/livestream/<hash> (live is served
    over HTTP only, whatever the mode);
  - else {"return":"error"}.
Metafile: GET /play/<hash>/<hash>.vmp answers the film's metafile (the URL a
task gives as its metafile URL), and so does its backup name
/play/<hash>/<hash>.gif; the data file: GET /play/<hash>/<name>.
Small-video media: GET /play/<hash>/<name> with Range, served from
  media/play/<hash>/<name> as the static server does (206 + Content-Range).
Live: GET /livestream/<hash>.m3u8?... answers media/livestream/<hash>/index.m3u8
  (200, the query is logged but not applied) with "{{MEDIA}}" replaced by
  "127.0.0.1:<port>"; segments (*.ts anywhere under media/) are served with
  Range and "Content-Disposition: attachment; filename="<file name>"".
  The playlist form (control service: POST /control/live_playlist {"form": F})
  stands in for origins the kernel cannot follow: "service" (the default)
  serves the playlist as published; "plain" leaves out the service's own
  "#EXT-VELMORIN-" tags (chunk number and size), as a standard HLS packager
  writes it; "fmp4" lists fragmented MP4: an "#EXT-X-MAP" init section and
  ".m4s" segment names (those files do not exist).
Dialect: a connection that does not open with an HTTP request line (its
first 4 bytes are not capital letters or spaces) is served in the kernel's
media-server dialect by media_dialect.py's code: same films, log
(received/media_dialect.log) and faults (service "media_dialect"); media.log
gets "dialect -" for it. The kernel speaks the dialect to every media server
the locator names for an on-demand task, whatever the URL's scheme.
Every request is logged to received/media.log: method and target, then the
Range header or "-". Faults apply as for the static server (service name
"media_server").
"""

import json
import os
import re
import socket
import time

from ..httpbase import FaultingServer
from .base import Service
from .media_dialect import MediaDialectService
from .static_http import StaticHandler

_LOCATOR = re.compile(r"/query/v1/mp4/([0-9A-Fa-f]{40})\.json")
_LIVE = re.compile(r"/livestream/([0-9A-Fa-f]{40})\.m3u8")
_BACKUP_METAFILE = re.compile(r"/play/([0-9a-f]{40})/\1\.gif")


# The first bytes of an HTTP request: a method (capital letters) and a space.
_HTTP_START = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ ")
# How long a new connection may take to send the 4 bytes that tell its kind.
_FIRST_BYTES_S = 10.0


def speaks_http(sock):
    """Whether an accepted connection opens with an HTTP request line (else
    it is taken as the media-server dialect, whose first header byte 3 is 0).
    Reads nothing: the bytes are only peeked at."""
    deadline = time.monotonic() + _FIRST_BYTES_S
    first = b""
    while len(first) < 4 and time.monotonic() < deadline:
        try:
            first = sock.recv(4, socket.MSG_PEEK)
        except socket.timeout:
            continue
        except OSError:
            return True
        if not first:
            return True  # closed: the HTTP side has nothing to answer either
        if len(first) < 4:
            time.sleep(0.01)
    return all(b in _HTTP_START for b in first)


class MediaHandler(StaticHandler):
    def handle(self):
        # One port, both ways of speaking to a media server: the kernel's
        # on-demand tasks speak the dialect to every media server the locator
        # names, small videos and live channels speak HTTP.
        if not speaks_http(self.request):
            self.server.media_log.append(self.source, "dialect", "-")
            self.server.dialect.serve_connection(self.request, self.client_address)
            self.close_connection = True
            return
        super().handle()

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

    def resolve(self, url_path):
        # The backup name of a metafile (".gif" for ".vmp") serves the metafile
        # itself, unless a file of that name exists.
        found = StaticHandler.resolve(self, url_path)
        if found is None and _BACKUP_METAFILE.fullmatch(url_path):
            found = StaticHandler.resolve(self, url_path[:-len(".gif")] + ".vmp")
        return found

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
        answer = locator_answer(root, hash_hex, self.server.ctx.ports, locator_mode(self.server.ctx))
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
        text = live_playlist_in_form(text, getattr(self.server.ctx, "live_playlist_form", "service"))
        self.send_simple(200, text, content_type="application/vnd.apple.mpegurl")


LIVE_PLAYLIST_FORMS = ("service", "plain", "fmp4")


def live_playlist_in_form(text, form):
    """A published live playlist rewritten in one of LIVE_PLAYLIST_FORMS."""
    if form == "service":
        return text
    lines = [line for line in text.split("\n") if not line.startswith("#EXT-VELMORIN-")]
    if form == "fmp4":
        first = next((i for i, line in enumerate(lines) if line.startswith(("#EXTINF", "#EXT-X-PROGRAM"))),
                     len(lines))
        lines.insert(first, '#EXT-X-MAP:URI="init.mp4"')
        lines = [line[:-len(".ts")] + ".m4s" if line.startswith("http") and line.endswith(".ts") else line
                 for line in lines]
    return "\n".join(lines)


LOCATOR_MODES = ("both", "http", "dialect")


def locator_mode(ctx):
    return getattr(ctx, "locator_mode", "both")


def locator_answer(root, hash_hex, ports, mode="both"):
    """The locator's JSON answer for a hash (no fixed answer in locator/)."""
    hash_hex = hash_hex.lower()
    urls = []
    if os.path.isdir(os.path.join(root, "play", hash_hex)):
        if mode in ("both", "http"):
            urls.append("http://127.0.0.1:%d/play/%s" % (ports["media_server"], hash_hex))
        if mode in ("both", "dialect") and "media_dialect" in ports:
            urls.append("tcp://127.0.0.1:%d/play/%s" % (ports["media_dialect"], hash_hex))
    elif os.path.isdir(os.path.join(root, "livestream", hash_hex)):
        urls.append("http://127.0.0.1:%d/livestream/%s" % (ports["media_server"], hash_hex))
    if not urls:
        return {"return": "error"}
    return {"return": "succ", "playlist": [{"urls": urls}]}


class _Sink:
    def append(self, *args):
        pass


class MediaServerService(Service):
    name = "media_server"
    takes_faults = True

    def __init__(self):
        self._server = None
        self._dialect = None

    def start(self, ctx):
        root = os.path.join(ctx.state_dir, "media")
        os.makedirs(root, exist_ok=True)
        self._server = FaultingServer(ctx, self.name, MediaHandler)
        self._server.root = os.path.realpath(root)
        self._server.media_log = ctx.received.get("media")
        self._server.received = _Sink()
        self._server.received_headers = _Sink()
        self._dialect = MediaDialectService()
        self._dialect.attach(ctx)
        self._server.dialect = self._dialect
        self._server.start_thread()
        return {"media_server": self._server.port}

    def settings(self, ports):
        host = "127.0.0.1:%d" % ports["media_server"]
        return [("tuner_locator_host_1", host), ("tuner_locator_host_2", host), ("tuner_live_locator_host", host)]

    def stop(self):
        if self._dialect is not None:
            self._dialect.stopping.set()
        if self._server is not None:
            self._server.stop()
