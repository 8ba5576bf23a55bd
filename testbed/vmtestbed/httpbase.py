"""HTTP server base shared by the HTTP stand-ins: threading, keep-alive and faults.

A stand-in subclasses FaultingHandler and implements handle_request(method,
body); it writes bodies only through write_body() so that a "drop" fault can
cut them. Faults are looked up in the context's FaultTable under the server's
service name before the request reaches the subclass. Every fault applied is
a line of received/faults.log: service, kind, then method and target, so a
test can wait for a faulted request (which its service's own log never sees)
without polling the hit counts.
"""

import logging
import socket
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

# Request bodies beyond this are refused with 413: nothing here needs more.
MAX_REQUEST_BODY = 1 << 20
# Idle keep-alive connections are closed after this many seconds.
IDLE_TIMEOUT_S = 30

# Bytes that are not an HTTP response: a client must report an error.
MALFORMED_ANSWER = b"XTTP/1.1 2OO OK\r\nContent-Length: banana\r\n\r\n\x00\xff garbage"

log = logging.getLogger("vmtestbed.http")


class DroppedConnection(Exception):
    """Raised by write_body() when a "drop" fault's byte budget is spent."""


class FaultingServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, ctx, service_name, handler_class):
        self.ctx = ctx
        self.service_name = service_name
        self.faults_log = ctx.received.get("faults")
        super().__init__(("127.0.0.1", 0), handler_class)
        self._thread = None

    @property
    def port(self):
        return self.server_address[1]

    def start_thread(self):
        self._thread = threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.1},
                                        name="vmtestbed-" + self.service_name, daemon=True)
        self._thread.start()

    def stop(self):
        self.shutdown()
        self.server_close()
        if self._thread is not None:
            self._thread.join(timeout=5)


class FaultingHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "vmtestbed"
    sys_version = ""
    timeout = IDLE_TIMEOUT_S

    def version_string(self):
        return self.server_version

    # --- to be provided by subclasses -------------------------------------
    def handle_request(self, method, body):
        raise NotImplementedError

    def request_body_limit(self):
        """Largest request body this request may carry (413 beyond)."""
        return MAX_REQUEST_BODY

    # --- helpers for subclasses -------------------------------------------
    @property
    def ctx(self):
        return self.server.ctx

    @property
    def source(self):
        return "%s:%d" % self.client_address[:2]

    @property
    def url_path(self):
        return urlsplit(self.path).path

    def write_body(self, data):
        """Writes body bytes, honouring a "drop" fault's budget."""
        if self._body_budget is None:
            self.wfile.write(data)
            return
        chunk = data[: self._body_budget]
        if chunk:
            self.wfile.write(chunk)
        self._body_budget -= len(chunk)
        if len(chunk) < len(data):
            raise DroppedConnection()

    def send_simple(self, code, text=None, content_type="text/plain; charset=utf-8", extra_headers=()):
        """A complete answer with a small body (none for HEAD, and none for
        1xx, 204 and 304, which carry no body: bytes sent after one would be
        read as the start of the next answer on a kept connection)."""
        bodiless = code < 200 or code in (204, 304)
        if bodiless:
            text = b""
        elif text is None:
            text = "%d %s\n" % (code, self.responses.get(code, ("",))[0])
        data = text.encode("utf-8") if isinstance(text, str) else text
        self.send_response(code)
        if not bodiless:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
        for name, value in extra_headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.write_body(data)

    # --- dispatch ---------------------------------------------------------
    def do_GET(self):
        self._dispatch()

    do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = do_GET

    def _dispatch(self):
        self._body_budget = None
        try:
            body = self._read_body()
            if body is None:
                return
            rule = self.ctx.faults.take(self.server.service_name, self.url_path)
            if rule is not None and not self._apply_fault(rule):
                return
            self.handle_request(self.command, body)
            self.wfile.flush()
            if self._body_budget is not None:
                self._close_after_drop()
        except DroppedConnection:
            self._close_after_drop()
        except (BrokenPipeError, ConnectionResetError) as e:
            log.debug("%s: client went away: %s", self.server.service_name, e)
            self.close_connection = True
        except Exception:
            # A handler error must not kill the server thread; the client sees 500.
            log.exception("%s: error handling %s %s", self.server.service_name, self.command, self.path)
            self.close_connection = True
            try:
                self.send_simple(500)
            except OSError:
                pass

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            self.close_connection = True
            self.send_simple(411)
            return None
        length_text = self.headers.get("Content-Length")
        if length_text is None:
            return b""
        try:
            length = int(length_text)
            if length < 0:
                raise ValueError
        except ValueError:
            self.close_connection = True
            self.send_simple(400, "bad Content-Length\n")
            return None
        if length > self.request_body_limit():
            self.close_connection = True
            self.send_simple(413)
            return None
        return self.rfile.read(length)

    def _apply_fault(self, rule):
        """Acts on a fault; True when the request goes on to the handler."""
        log.info("%s: fault %s on %s", self.server.service_name, rule.kind, self.path)
        self.server.faults_log.append(self.source, self.server.service_name, rule.kind,
                                      "%s %s" % (self.command, self.path))
        stop = self.ctx.stop_event
        if rule.kind in ("404", "status"):
            self.send_simple(rule.code)
            return False
        if rule.kind == "delay":
            if stop.wait(rule.ms / 1000.0):
                self.close_connection = True
                return False
            return True
        if rule.kind == "hold":
            if not self.ctx.faults.wait_released(rule, stop):
                self.close_connection = True
                return False
            return True
        if rule.kind == "drop":
            self._body_budget = rule.bytes
            return True
        if rule.kind == "malformed":
            self.wfile.write(MALFORMED_ANSWER)
            self.wfile.flush()
            self._close_after_drop()
            return False
        if rule.kind == "silence":
            self._hold_silently()
            return False
        raise AssertionError("unhandled fault kind " + rule.kind)

    def _hold_silently(self):
        """Keeps the connection open without answering until the client leaves or the testbed stops."""
        self.close_connection = True
        sock = self.connection
        while not self.ctx.stop_event.wait(0.05):
            try:
                if sock.recv(4096, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
                    return
                # Further bytes from the client are read and ignored.
                sock.recv(4096, socket.MSG_DONTWAIT)
            except BlockingIOError:
                continue
            except OSError:
                return

    def _close_after_drop(self):
        self.close_connection = True
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def log_message(self, format, *args):
        log.debug("%s %s: " + format, self.server.service_name, self.source, *args)
