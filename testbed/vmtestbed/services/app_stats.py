"""Application statistics and log server: the "/ecom_mobile/..." report GETs,
the partner start report ("/api/start_report") and the log server's
multipart upload ("/app/index.php?type=ub|crash&...").

One HTTP server (ports.json key "app_stats"; faults under that name):
  GET  any path        logged to received/app_stats.log, answered 200 empty:
                       <ms>\t<ip:port>\tGET <target>
  POST /app/index.php  the multipart body's "file" part is stored under
                       <state>/uploads/<type>/<file name> (plain names only)
                       and logged to received/log_upload.log:
                       <ms>\t<ip:port>\tupload\t<target>\t<file name>\t<size>
                       answered 200 "ok"; a body without such a part is
                       logged as "upload-refused" and answered 400.
"""

import logging
import os
import re
from urllib.parse import parse_qs, urlsplit

from ..httpbase import FaultingHandler, FaultingServer
from .base import Service

log = logging.getLogger("vmtestbed.app_stats")

_SAFE_NAME = re.compile(r"^[A-Za-z0-9._-]+$")


def parse_multipart(content_type, body):
    """The parts of a multipart/form-data body as [(headers dict, data)]; [] when it is not one."""
    match = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not match or not content_type.lower().startswith("multipart/form-data"):
        return []
    delimiter = b"--" + match.group(1).encode("latin-1")
    parts = []
    for chunk in body.split(delimiter)[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, sep, data = chunk.partition(b"\r\n\r\n")
        if not sep:
            continue
        if data.endswith(b"\r\n"):
            data = data[:-2]
        headers = {}
        for line in head.decode("latin-1").split("\r\n"):
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        parts.append((headers, data))
    return parts


def disposition_value(disposition, key):
    match = re.search(r'%s="([^"]*)"' % key, disposition or "")
    return match.group(1) if match else None


class _Handler(FaultingHandler):
    def handle_request(self, method, body):
        if method == "POST" and self.url_path == "/app/index.php":
            self._upload(body)
            return
        self.server.stats.append(self.source, "%s %s" % (method, self.path))
        self.send_simple(200, "")

    def _upload(self, body):
        kind = parse_qs(urlsplit(self.path).query).get("type", ["unknown"])[0]
        for headers, data in parse_multipart(self.headers.get("Content-Type"), body):
            disposition = headers.get("content-disposition", "")
            if disposition_value(disposition, "name") != "file":
                continue
            name = disposition_value(disposition, "filename") or ""
            if not _SAFE_NAME.match(name) or not _SAFE_NAME.match(kind) or name in (".", ".."):
                break
            folder = os.path.join(self.server.uploads, kind)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
            self.server.uploads_log.append(self.source, "upload", self.path, name, str(len(data)))
            self.send_simple(200, "ok")
            return
        self.server.uploads_log.append(self.source, "upload-refused", self.path, "", str(len(body)))
        self.send_simple(400, "no file part\n")


class AppStatsService(Service):
    name = "app_stats"
    takes_faults = True

    def __init__(self):
        self._http = None

    def start(self, ctx):
        self._http = FaultingServer(ctx, self.name, _Handler)
        self._http.stats = ctx.received.get("app_stats")
        self._http.uploads_log = ctx.received.get("log_upload")
        self._http.uploads = os.path.join(ctx.state_dir, "uploads")
        self._http.start_thread()
        return {"app_stats": self._http.port}

    def settings(self, ports):
        host = "127.0.0.1:%d" % ports["app_stats"]
        return [("app_stat_host", host), ("partner_report_host", host), ("log_upload_host", host)]

    def stop(self):
        if self._http is not None:
            self._http.stop()
