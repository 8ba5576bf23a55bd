"""FTP stand-in for the kernel's log upload server and the application's
debug-file report server.

One account (config "ftp": {"user": ..., "password": ...}); the user defaults
to the kernel's default account name and, without a configured password,
any password is accepted. The writable root is <state-dir>/ftp/ with the
remote directories "clog_ios" (kernel logs) and "user_report" (debug files)
made in advance. received/ftp.log gets a line per
login and per stored file:
  <ms>\t<ip:port>\tftp\tlogin\t<user>          (or login-failed)
  <ms>\t<ip:port>\tftp\tstored\t<path under the root>\t<size>   (or incomplete)
"""

import logging
import os
import sys
import threading

# pyftpdlib loads pyOpenSSL, and with it the whole cryptography package, only
# for its FTP-over-TLS handler, which this plain-FTP server never uses; that
# import alone was about a third of every testbed start. It is refused while
# pyftpdlib loads (its TLS classes are then left out) and allowed again after.
_openssl_absent = "OpenSSL" not in sys.modules
if _openssl_absent:
    sys.modules["OpenSSL"] = None
try:
    from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.ioloop import IOLoop
    from pyftpdlib.servers import FTPServer
finally:
    if _openssl_absent:
        del sys.modules["OpenSSL"]

from .base import Service

log = logging.getLogger("vmtestbed.ftp")

DEFAULT_USER = "velmorin_ios"
REMOTE_DIRS = ("clog_ios", "user_report")


class _AnyPasswordAuthorizer(DummyAuthorizer):
    """Checks the password only when one is configured."""

    def __init__(self, password):
        super().__init__()
        self._password = password

    def validate_authentication(self, username, password, handler):
        if not self.has_user(username) or (self._password is not None and password != self._password):
            raise AuthenticationFailed("Authentication failed.")


class _Handler(FTPHandler):
    received = None  # set on the per-server subclass

    def _source(self):
        return "%s:%s" % (self.remote_ip, self.remote_port)

    def _relative(self, file):
        return os.path.relpath(file, self.authorizer.get_home_dir(self.username))

    def on_login(self, username):
        self.received.append(self._source(), "ftp", "login", username)

    def on_login_failed(self, username, password):
        self.received.append(self._source(), "ftp", "login-failed", username)

    def on_file_received(self, file):
        self.received.append(self._source(), "ftp", "stored", self._relative(file), str(os.path.getsize(file)))

    def on_incomplete_file_received(self, file):
        size = os.path.getsize(file) if os.path.exists(file) else 0
        self.received.append(self._source(), "ftp", "incomplete", self._relative(file), str(size))


class LogFtpService(Service):
    name = "ftp"
    config_key = "ftp"

    def __init__(self):
        self._server = None
        self._thread = None
        self._stop = threading.Event()
        self.user = DEFAULT_USER

    def start(self, ctx):
        conf = ctx.config.get(self.config_key) or {}
        if not isinstance(conf, dict) or set(conf) - {"user", "password"}:
            raise ValueError('config "ftp" takes an object with "user" and "password"')
        self.user = conf.get("user", DEFAULT_USER)
        password = conf.get("password")
        if not isinstance(self.user, str) or not self.user or not (password is None or isinstance(password, str)):
            raise ValueError('config "ftp": "user" and "password" must be text')

        root = os.path.join(ctx.state_dir, "ftp")
        for d in REMOTE_DIRS:
            os.makedirs(os.path.join(root, d), exist_ok=True)
        authorizer = _AnyPasswordAuthorizer(password)
        authorizer.add_user(self.user, "", root, perm="elradfmwMT")
        handler = type("LogFtpHandler", (_Handler,), {
            "authorizer": authorizer,
            "received": ctx.received.get("ftp"),
            "banner": "vmtestbed log upload ready.",
            "permit_foreign_addresses": False,
            # The library stalls a refused login for 3 s against guessing; tests need no such brake.
            "auth_failed_timeout": 0,
        })
        self._server = FTPServer(("127.0.0.1", 0), handler, ioloop=IOLoop())
        self._thread = threading.Thread(target=self._run, name="vmtestbed-ftp", daemon=True)
        self._thread.start()
        return {"ftp": self._server.address[1]}

    def _run(self):
        # The FTP library's loop is not thread-safe: it is polled and closed on this thread only.
        try:
            while not self._stop.is_set():
                self._server.ioloop.loop(0.1, blocking=False)
        except Exception:
            log.exception("ftp: server loop failed")
        finally:
            self._server.close_all()

    def settings(self, ports):
        return [
            ("log_ftp_host", "127.0.0.1"),
            ("log_ftp_port", str(ports["ftp"])),
            ("log_ftp_user", self.user),
            # Debug files of the feedback screen go to the same server and account.
            ("report_ftp_host", "127.0.0.1:%d" % ports["ftp"]),
            ("report_ftp_user", self.user),
        ]

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(timeout=5)
        elif self._server is not None:
            self._server.close_all()
