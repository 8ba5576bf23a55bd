"""Static HTTP server over the fixtures folder: the update server now, media servers later.

GET and HEAD of files under the fixtures root, with single byte ranges
("bytes=a-b", "bytes=a-", "bytes=-n") answered 206 with Content-Range, 416
with "Content-Range: bytes */size" when unsatisfiable, and 200 with the whole
file without a Range header. Range sets that are not one valid byte range
(several ranges, another unit, bad syntax) are ignored and the whole file is
served, as HTTP allows. HEAD answers the headers GET would. Paths never leave
the fixtures root (".." segments and symlinks out are 404). Every request is
logged to received/http.log as: method and target, then the Range header or "-",
and to received/http_headers.log as: method and target, then one field
"Name: value" per request header, in the order sent.

Files carry an ETag and Last-Modified; a GET or HEAD with If-None-Match
naming the ETag (or "*"), or else with If-Modified-Since at or after the
file's modification second, answers 304 without a body. Paths under /__http/
are the test routes of httpextras.py (redirects, chunked bodies, cookies and
the multipart upload sink).
"""

import email.utils
import mimetypes
import os
import re
import threading
from urllib.parse import unquote

from .. import httpextras
from ..httpbase import MAX_REQUEST_BODY, FaultingHandler, FaultingServer
from .base import Service

CHUNK = 64 * 1024
_RANGE_SPEC = re.compile(r"(\d*)-(\d*)")

UNSATISFIABLE = "unsatisfiable"

# Types that must not depend on the machine's mime tables: HLS clients check
# them exactly (".ts" would otherwise be guessed as a translation file).
CONTENT_TYPES = {".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/MP2T"}


def content_type(path):
    fixed = CONTENT_TYPES.get(os.path.splitext(path)[1].lower())
    return fixed or mimetypes.guess_type(path)[0] or "application/octet-stream"


def parse_range(header, size):
    """(start, end) inclusive for one satisfiable range, UNSATISFIABLE, or None for the whole file."""
    if header is None:
        return None
    unit, eq, specs = header.strip().partition("=")
    if not eq or unit.strip().lower() != "bytes":
        return None
    parts = specs.split(",")
    if len(parts) != 1:
        return None
    m = _RANGE_SPEC.fullmatch(parts[0].strip())
    if m is None or (m.group(1) == "" and m.group(2) == ""):
        return None
    first, last = m.group(1), m.group(2)
    if first == "":
        suffix = int(last)
        if suffix == 0 or size == 0:
            return UNSATISFIABLE
        return (max(0, size - suffix), size - 1)
    start = int(first)
    if last != "" and int(last) < start:
        return None
    if start >= size:
        return UNSATISFIABLE
    end = size - 1 if last == "" else min(int(last), size - 1)
    return (start, end)


def entity_tag(st):
    """A strong validator that changes whenever the file's size or mtime does."""
    return '"%x-%x"' % (st.st_size, st.st_mtime_ns)


def not_modified(headers, st):
    """Whether a conditional request's copy is current (If-None-Match decides when sent)."""
    if_none_match = headers.get("If-None-Match")
    if if_none_match is not None:
        tags = [t.strip() for t in if_none_match.split(",")]
        tag = entity_tag(st)
        return "*" in tags or tag in tags or ("W/" + tag) in tags
    since = headers.get("If-Modified-Since")
    if since is None:
        return False
    try:
        when = email.utils.parsedate_to_datetime(since)
    except (TypeError, ValueError, IndexError):
        return False
    if when is None or when.tzinfo is None:
        return False
    return int(st.st_mtime) <= int(when.timestamp())


class StaticHandler(FaultingHandler):
    def request_body_limit(self):
        return httpextras.body_limit(self.url_path) or MAX_REQUEST_BODY

    def handle_request(self, method, body):
        target = "%s %s" % (method, self.path)
        self.server.received.append(self.source, target, self.headers.get("Range", "-"))
        self.server.received_headers.append(self.source, target,
                                            *["%s: %s" % (k, v) for k, v in self.headers.items()])
        if self.url_path.startswith(httpextras.PREFIX):
            httpextras.handle(self, method, body)
            return
        if method not in ("GET", "HEAD"):
            self.send_simple(405, extra_headers=[("Allow", "GET, HEAD")])
            return
        path = self.resolve(self.url_path)
        if path is None:
            self.send_simple(404)
            return
        try:
            f = open(path, "rb")
        except OSError:
            self.send_simple(404)
            return
        with f:
            st = os.fstat(f.fileno())
            size = st.st_size
            if not_modified(self.headers, st):
                self.send_response(304)
                self.send_header("ETag", entity_tag(st))
                self.send_header("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True))
                self.end_headers()
                return
            wanted = parse_range(self.headers.get("Range"), size)
            if wanted == UNSATISFIABLE:
                self.send_simple(416, extra_headers=[("Content-Range", "bytes */%d" % size)])
                return
            if wanted is None:
                start, end, code = 0, size - 1, 200
            else:
                (start, end), code = wanted, 206
            length = end - start + 1
            self.send_response(code)
            self.send_header("Content-Type", content_type(path))
            self.send_header("Content-Length", str(length))
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True))
            self.send_header("ETag", entity_tag(st))
            if code == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
            self.end_headers()
            if method == "HEAD":
                return
            f.seek(start)
            left = length
            while left > 0:
                data = f.read(min(CHUNK, left))
                if not data:
                    # The file shrank under us: the announced length cannot be kept.
                    self.close_connection = True
                    return
                self.write_body(data)
                left -= len(data)

    @staticmethod
    def content_type_of(path):
        return content_type(path)

    def resolve(self, url_path):
        """The file for a URL path inside the fixtures root, or None."""
        text = unquote(url_path, errors="surrogateescape")
        if "\x00" in text:
            return None
        parts = [p for p in text.split("/") if p not in ("", ".")]
        if any(p == ".." for p in parts):
            return None
        root = self.server.root
        candidate = os.path.realpath(os.path.join(root, *parts))
        if os.path.commonpath([root, candidate]) != root or not os.path.isfile(candidate):
            return None
        return candidate


class StaticHttpService(Service):
    name = "http"
    takes_faults = True

    def __init__(self):
        self._server = None

    def start(self, ctx):
        self._server = FaultingServer(ctx, self.name, StaticHandler)
        self._server.root = os.path.realpath(ctx.fixtures_dir)
        self._server.received = ctx.received.get("http")
        self._server.received_headers = ctx.received.get("http_headers")
        self._server.uploads_log = ctx.received.get("upload")
        self._server.uploads_dir = os.path.join(ctx.state_dir, "uploads")
        self._server.uploads_lock = threading.Lock()
        self._server.uploads_count = 0
        self._server.start_thread()
        return {"http": self._server.port}

    def settings(self, ports):
        return [("update_host", "127.0.0.1:%d" % ports["http"])]

    def stop(self):
        if self._server is not None:
            self._server.stop()
