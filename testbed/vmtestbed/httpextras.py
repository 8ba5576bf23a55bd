"""The static HTTP server's test routes under /__http/: what an HTTP client must
cope with beyond plain files.

  GET|HEAD /__http/redirect?code=N&to=TARGET[&header=NAME]
      answers N (300 to 399) with the header NAME (default "Location") set to
      TARGET exactly as given, so relative and absolute targets both reach
      the client, and a short text body.
  GET|HEAD /__http/chunked/<fixture path>[?chunk=N][&trailer=1]
      the fixture file, 200, "Transfer-Encoding: chunked" in chunks of N
      bytes (1 to 1 MiB, default 16 KiB) and no Content-Length; trailer=1
      adds the trailer "X-Content-MD5: <md5 of the body>" (announced by a
      "Trailer" header). No ranges: a server that does not know the length.
  GET|HEAD /__http/cookie[?NAME=VALUE...][&path=P][&max_age=S]
      200; one "Set-Cookie: NAME=VALUE; Path=P" (P default "/") per pair,
      with "; Max-Age=S" when given (0 deletes); the body is the request's
      Cookie header, or "-" when it had none.
  POST /__http/upload/<anything>
      the multipart/form-data sink: each part is parsed; file parts are
      stored under <state-dir>/uploads/<n>-<file name>. Bodies up to
      UPLOAD_MAX. Every part is a line of received/upload.log:
        POST <target>\tfile\t<name>\t<file name>\t<content type>\t<size>\t<md5>
        POST <target>\tfield\t<name>\t<value>
      and a body that is not multipart answers 400 and logs
        POST <target>\tbad\t<reason>

Conditional GETs of plain files (If-None-Match with the file's ETag, or
If-Modified-Since at or after its Last-Modified) answer 304 without a body;
that part lives in static_http.py with the file serving it belongs to.
"""

import hashlib
import os
import re
from urllib.parse import parse_qsl, urlsplit

PREFIX = "/__http/"
# Large enough for the upload tests and the benchmark's parts; kept in memory.
UPLOAD_MAX = 64 << 20
DEFAULT_CHUNK = 16 * 1024
MAX_CHUNK = 1 << 20

_BOUNDARY = re.compile(r'boundary=(?:"([^"]+)"|([^;\s]+))', re.IGNORECASE)
_DISPOSITION_PARAM = re.compile(r';\s*([A-Za-z0-9_*-]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^;]*))')
_SAFE_NAME = re.compile(r"[^A-Za-z0-9._ -]")


class BadRequest(Exception):
    pass


def body_limit(url_path):
    """Request body cap for a path: uploads may be large, everything else is small."""
    return UPLOAD_MAX if url_path.startswith(PREFIX + "upload/") else None


def handle(handler, method, body):
    """Answers a /__http/ request; `handler` is the StaticHandler."""
    parts = urlsplit(handler.path)
    route = parts.path[len(PREFIX):]
    query = parse_qsl(parts.query, keep_blank_values=True)
    try:
        if route == "redirect":
            _only(handler, method, ("GET", "HEAD"))
            _redirect(handler, dict(query))
        elif route.startswith("chunked/"):
            _only(handler, method, ("GET", "HEAD"))
            _chunked(handler, method, route[len("chunked/"):], dict(query))
        elif route == "cookie":
            _only(handler, method, ("GET", "HEAD"))
            _cookie(handler, query)
        elif route.startswith("upload/"):
            _only(handler, method, ("POST",))
            _upload(handler, body)
        else:
            handler.send_simple(404)
    except _Answered:
        pass
    except BadRequest as e:
        handler.send_simple(400, "%s\n" % e)


class _Answered(Exception):
    """The request has been answered already (a refused method)."""


def _only(handler, method, allowed):
    if method not in allowed:
        handler.send_simple(405, extra_headers=[("Allow", ", ".join(allowed))])
        raise _Answered()


def _redirect(handler, query):
    try:
        code = int(query.get("code", "302"))
    except ValueError:
        raise BadRequest("code is not a number") from None
    if not 300 <= code <= 399:
        raise BadRequest("code must be 300 to 399")
    target = query.get("to")
    if target is None:
        raise BadRequest("missing to=")
    name = query.get("header", "Location")
    if not re.fullmatch(r"[A-Za-z0-9-]+", name):
        raise BadRequest("bad header name")
    handler.send_simple(code, "redirect to %s\n" % target, extra_headers=[(name, target)])


def _chunked(handler, method, rel_path, query):
    try:
        chunk = int(query.get("chunk", DEFAULT_CHUNK))
    except ValueError:
        raise BadRequest("chunk is not a number") from None
    if not 1 <= chunk <= MAX_CHUNK:
        raise BadRequest("chunk must be 1 to %d" % MAX_CHUNK)
    trailer = query.get("trailer") == "1"
    path = handler.resolve("/" + rel_path)
    if path is None:
        handler.send_simple(404)
        return
    with open(path, "rb") as f:
        data = f.read()
    handler.send_response(200)
    handler.send_header("Content-Type", handler.content_type_of(path))
    handler.send_header("Transfer-Encoding", "chunked")
    if trailer:
        handler.send_header("Trailer", "X-Content-MD5")
    handler.end_headers()
    if method == "HEAD":
        return
    for start in range(0, len(data), chunk):
        piece = data[start:start + chunk]
        handler.write_body(b"%x\r\n" % len(piece) + piece + b"\r\n")
    end = b"0\r\n"
    if trailer:
        end += b"X-Content-MD5: " + hashlib.md5(data).hexdigest().encode("ascii") + b"\r\n"
    handler.write_body(end + b"\r\n")


def _cookie(handler, query):
    settings = {"path": "/", "max_age": None}
    pairs = []
    for name, value in query:
        if name in settings:
            settings[name] = value
        else:
            pairs.append((name, value))
    cookies = []
    for name, value in pairs:
        if not re.fullmatch(r"[A-Za-z0-9_.-]+", name) or re.search(r"[;\s,]", value):
            raise BadRequest("bad cookie %r" % name)
        text = "%s=%s; Path=%s" % (name, value, settings["path"])
        if settings["max_age"] is not None:
            text += "; Max-Age=%d" % _int(settings["max_age"], "max_age")
        cookies.append(("Set-Cookie", text))
    handler.send_simple(200, "%s\n" % handler.headers.get("Cookie", "-"), extra_headers=cookies)


def _int(text, what):
    try:
        return int(text)
    except ValueError:
        raise BadRequest("%s is not a number" % what) from None


def _upload(handler, body):
    target = "%s %s" % (handler.command, handler.path)
    log = handler.server.uploads_log
    try:
        parts = parse_multipart(handler.headers.get("Content-Type", ""), body)
    except BadRequest as e:
        log.append(handler.source, target, "bad", str(e))
        raise
    folder = handler.server.uploads_dir
    os.makedirs(folder, exist_ok=True)
    for part in parts:
        if part["filename"] is None:
            log.append(handler.source, target, "field", part["name"], part["data"])
            continue
        with handler.server.uploads_lock:
            handler.server.uploads_count += 1
            seq = handler.server.uploads_count
        safe = _SAFE_NAME.sub("_", os.path.basename(part["filename"].replace("\\", "/"))) or "part"
        with open(os.path.join(folder, "%d-%s" % (seq, safe)), "wb") as f:
            f.write(part["data"])
        log.append(handler.source, target, "file", part["name"], part["filename"], part["content_type"],
                   str(len(part["data"])), hashlib.md5(part["data"]).hexdigest())
    handler.send_simple(200, "stored %d parts\n" % len(parts))


def parse_multipart(content_type, body):
    """The parts of a multipart/form-data body: dicts of name, filename (None
    for a plain field), content_type and data. Raises BadRequest."""
    if not content_type.lower().startswith("multipart/form-data"):
        raise BadRequest("not multipart/form-data")
    m = _BOUNDARY.search(content_type)
    if m is None:
        raise BadRequest("no boundary")
    delimiter = b"--" + (m.group(1) or m.group(2)).encode("latin-1")
    if not body.startswith(delimiter):
        raise BadRequest("body does not start with the boundary")
    parts = []
    pos = 0
    while True:
        pos += len(delimiter)
        if body[pos:pos + 2] == b"--":
            return parts
        if body[pos:pos + 2] != b"\r\n":
            raise BadRequest("boundary not followed by a line end")
        pos += 2
        head_end = body.find(b"\r\n\r\n", pos)
        if head_end < 0:
            raise BadRequest("part headers do not end")
        headers = _part_headers(body[pos:head_end])
        pos = head_end + 4
        end = body.find(b"\r\n" + delimiter, pos)
        if end < 0:
            raise BadRequest("part does not end with the boundary")
        disposition = headers.get("content-disposition", "")
        if not disposition.lower().startswith("form-data"):
            raise BadRequest("part is not form-data")
        params = {}
        for key, quoted, plain in _DISPOSITION_PARAM.findall(disposition):
            params[key.lower()] = quoted.replace('\\"', '"') if quoted else plain.strip()
        if "name" not in params:
            raise BadRequest("part without a name")
        parts.append({
            "name": params["name"],
            "filename": params.get("filename"),
            "content_type": headers.get("content-type", "text/plain"),
            "data": body[pos:end],
        })
        pos = end + 2


def _part_headers(block):
    headers = {}
    for line in block.split(b"\r\n"):
        name, colon, value = line.decode("utf-8", "surrogateescape").partition(":")
        if not colon:
            raise BadRequest("bad part header line")
        headers[name.strip().lower()] = value.strip()
    return headers
