"""Login-server stand-ins ("login_server" and "login_server2", UDP and TCP on
one port each). The kernel logs in (513) once its NAT type is known, then
sends heartbeats (515) and flux reports (516), buffering and pause reports
(517, 518) and a logout (514). The stand-in answers 641 (login accepted:
extra value, heartbeat interval, miss limit, flux interval), 643 (heartbeat,
optionally with one server message), 644, 645 and 646. Only "login_server"
is named in the kernel's settings; "login_server2" is where the first can
redirect the kernel to (655).

Config {"login_server": {"heartbeat": s, "miss": n, "flux": s, "extra": n}}
sets the login answer (defaults 30, 3, 60, 0). Answer switches (POST
/answers/login_server or /answers/login_server2 on the control port),
matched on "kind" (login, heartbeat, flux, buffering, pause, logout):
  {"redirect": true}   answer a login with 655 pointing at login_server2
  {"silent": true}     answer nothing
  {"relogin": true}    answer, then ask the kernel to log in again (647)
  {"message": {"command": n, "argument": n, "id": n, "text": "..."}}
                       a heartbeat answer carrying that server message
  {"heartbeat": s, "miss": n, "flux": s, "extra": n}  another login answer
with "times": n to limit them. Faults (service "login_server", path
"/<udp|tcp>/<kind>") work as for the other servers.

received/login_server.log, one line per message (fields separated by tabs):
  <ms> <ip:port> <service> <udp|tcp> login peer=<ID> seq=<n> nat=<n> local=<ip:port> mode=<n> client=<n>
  <ms> <ip:port> <service> <udp|tcp> heartbeat peer=<ID> seq=<n> acks=<command:id,...>
  <ms> <ip:port> <service> <udp|tcp> flux peer=<ID> seq=<n> up=<KiB> down=<KiB> n=<locations>
  <ms> <ip:port> <service> <udp|tcp> <buffering|pause> peer=<ID> seq=<n> content=<ID> a=<n> b=<n>
  <ms> <ip:port> <service> <udp|tcp> logout peer=<ID> seq=<n>
  <ms> <ip:port> <service> <udp|tcp> redirect to=<port>
  <ms> <ip:port> <service> <udp|tcp> bad <reason> <hex>
"""

import socket

from .. import lsvheader
from ..answers import AnswerTable
from ..dualport import DualPortServer
from .base import Service

KINDS = {513: "login", 514: "logout", 515: "heartbeat", 516: "flux", 517: "buffering", 518: "pause"}
ANSWERS = {"heartbeat": 643, "flux": 644, "buffering": 645, "pause": 646}
FIELDS = {"kind", "redirect", "silent", "relogin", "message", "heartbeat", "miss", "flux", "extra", "times"}
MINIMUM = {"login": 60, "logout": 36, "heartbeat": 40, "flux": 46, "buffering": 64, "pause": 64}


def parse_answer(obj):
    if not isinstance(obj, dict):
        raise ValueError("an answer rule must be a JSON object")
    unknown = set(obj) - FIELDS
    if unknown:
        raise ValueError("unknown answer fields: %s" % ", ".join(sorted(unknown)))
    if "kind" in obj and obj["kind"] not in KINDS.values():
        raise ValueError("answer field 'kind' must be one of %s" % ", ".join(sorted(KINDS.values())))
    if "message" in obj and not isinstance(obj["message"], dict):
        raise ValueError("answer field 'message' must be an object")
    rule = dict(obj)
    rule["match"] = {"kind": obj["kind"]} if "kind" in obj else {}
    return rule


def message(command, body=b"", version=2):
    total = 16 + len(body)
    m = bytearray(total)
    m[3] = total & 0xFF
    m[4:8] = total.to_bytes(4, "big")
    m[8:10] = command.to_bytes(2, "big")
    m[10:12] = version.to_bytes(2, "big")
    m[16:] = body
    return lsvheader.scramble(bytes(m))


def classify(data):
    covered, m = lsvheader.unscramble(data)
    return KINDS.get(int.from_bytes(m[8:10], "big"), "other") if covered else "other"


def _ip_port(raw_ip, raw_port):
    return "%s:%d" % (socket.inet_ntoa(raw_ip), int.from_bytes(raw_port, "big"))


class LoginServerService(Service):
    name = "login_server"
    config_key = "login_server"
    takes_faults = True
    redirect_target = "login_server2"

    def __init__(self):
        self._server = None
        self._ctx = None
        self._config = {}
        self.answers = AnswerTable(parse_answer)

    def start(self, ctx):
        self._ctx = ctx
        self._config = ctx.config.get(self.config_key, {}) if self.config_key else {}
        if not isinstance(self._config, dict) or set(self._config) - {"heartbeat", "miss", "flux", "extra"}:
            raise ValueError("config %s takes only heartbeat, miss, flux and extra" % self.config_key)
        ctx.answers[self.name] = self.answers
        self._server = DualPortServer(ctx, self.name, "login_server", self._answer, classify,
                                      peek=lsvheader.peek_length)
        self._server.start()
        return {self.name: self._server.port}

    def settings(self, ports):
        return [("login_server_host", "127.0.0.1"), ("login_server_port", str(ports[self.name]))]

    def stop(self):
        if self._server is not None:
            self._server.stop()

    def _login_answer(self, rule):
        def value(key, default):
            return int(rule.get(key, self._config.get(key, default)))
        body = (value("extra", 0).to_bytes(2, "big") + value("heartbeat", 30).to_bytes(2, "big") +
                bytes([value("miss", 3), 0]) + value("flux", 60).to_bytes(2, "big"))
        return message(641, body)

    def _answer(self, transport, source, data):
        covered, m = lsvheader.unscramble(data)
        if covered == 0:
            self._server.log_bad(transport, source, "not a login-server message", data)
            return []
        command = int.from_bytes(m[8:10], "big")
        kind = KINDS.get(command)
        if kind is None or covered < MINIMUM[kind]:
            self._server.log_bad(transport, source, "unknown or short message %d" % command, data)
            return []
        fields = ["peer=%s" % m[16:36].hex().upper(), "seq=%d" % int.from_bytes(m[12:14], "big")]
        if kind == "login":
            fields += ["nat=%d" % m[56], "local=%s" % _ip_port(m[44:48], m[48:50]), "mode=%d" % m[57],
                       "client=%d" % m[58]]
        elif kind == "heartbeat":
            acks = [m[40 + 8 * i:48 + 8 * i] for i in range((covered - 40) // 8)]
            fields.append("acks=" + ",".join("%d:%d" % (int.from_bytes(a[:4], "big"), int.from_bytes(a[4:], "big"))
                                             for a in acks))
        elif kind == "flux":
            fields += ["up=%d" % int.from_bytes(m[36:40], "big"), "down=%d" % int.from_bytes(m[40:44], "big"),
                       "n=%d" % ((covered - 46) // 6)]
        elif kind in ("buffering", "pause"):
            fields += ["content=%s" % m[36:56].hex().upper(), "a=%d" % int.from_bytes(m[56:58], "big"),
                       "b=%d" % int.from_bytes(m[58:60], "big")]
        self._server.received.append(source, self.name, transport, kind, *fields)

        rule = self.answers.take(kind=kind) or {}
        if rule.get("silent") or kind == "logout":
            return []
        replies = []
        if kind == "login":
            if rule.get("redirect"):
                port = int(self._ctx.ports[self.redirect_target])
                self._server.received.append(source, self.name, transport, "redirect", "to=%d" % port)
                return [message(655, bytes([127, 0, 0, 1]) + port.to_bytes(2, "big"))]
            replies.append(self._login_answer(rule))
        elif kind == "heartbeat" and "message" in rule:
            text = str(rule["message"].get("text", "")).encode("utf-8")
            msg = rule["message"]
            body = (int(msg.get("command", 1)).to_bytes(4, "big") + int(msg.get("argument", 0)).to_bytes(4, "big") +
                    int(msg.get("id", 1)).to_bytes(4, "big") + len(text).to_bytes(2, "big") + text)
            replies.append(message(643, body))
        else:
            replies.append(message(ANSWERS[kind]))
        if rule.get("relogin"):
            replies.append(message(647))
        return replies


class SecondLoginServerService(LoginServerService):
    name = "login_server2"
    config_key = None

    def settings(self, ports):
        return []


# --- The user-account server (the web API's "user" host) ---------------------
#
# The web API stand-in hands the user host's account paths here
# (account_answer). Accounts of the password login (request key 40, "up" =
# Base64(name) ":" Base64(password)):
#   demo / demo123        success: token "tok-demo-10001", uid "10001",
#                         uname "演示用户"
#   expired / expired123  retcode "401", "登录已过期，请重新登录" (an expired token)
#   anything else         retcode "403", "用户名或密码错误"
# /v5/user/platform lists the service's own account and one other platform
# ("demo", 演示平台) whose web login is /account/weblogin on the same host;
# that page links to the result address /v5/user/information?token=...
# (uname percent-encoded UTF-8). /account/password is the recovery page;
# /v5/user/feedback answers retcode "200" (a fault rule on the webapi service
# makes it fail). The password never reaches a log of this stand-in: the
# request line of a login is logged with "up" masked.

import base64 as _base64
import json as _json
from urllib.parse import quote as _quote

ACCOUNT_PATHS = ("/v5/user/platform", "/v5/user/login", "/v5/user/feedback", "/v5/user/information",
                 "/account/weblogin", "/account/password")
ACCOUNTS = {
    "demo": ("demo123", {"retcode": "200", "retmsg": "ok", "token": "tok-demo-10001", "uid": "10001",
                         "uname": "演示用户", "uicon": ""}),
    "expired": ("expired123", {"retcode": "401", "retmsg": "登录已过期，请重新登录"}),
}
WRONG_PASSWORD = {"retcode": "403", "retmsg": "用户名或密码错误"}
WEB_LOGIN = {"token": "tok-web-20002", "uname": "网页用户", "plattype": "demo", "uid": "20002", "uicon": ""}


def _b64_text(text):
    try:
        return _base64.b64decode(text.encode("ascii"), validate=True).decode("utf-8")
    except (ValueError, UnicodeError):
        return None


def password_login(up):
    """The answer payload of a password login's "up" value."""
    name, sep, password = (up or "").partition(":")
    name, password = _b64_text(name), _b64_text(password)
    if not sep or name is None or password is None:
        return WRONG_PASSWORD
    account = ACCOUNTS.get(name)
    return dict(account[1]) if account and account[0] == password else WRONG_PASSWORD


def mask_login(target):
    """The request target with the "up" value masked, for logs."""
    head, _, query = target.partition("?")
    if not query:
        return target
    pairs = [("up=***" if p.startswith("up=") else p) for p in query.split("&")]
    return head + "?" + "&".join(pairs)


def _envelope(payload):
    return 200, "application/json; charset=utf-8", _json.dumps({"encrypt": "0", "data": payload},
                                                               ensure_ascii=False).encode("utf-8")


def _page(title, body):
    html = "<html><head><title>%s</title></head><body>%s</body></html>" % (title, body)
    return 200, "text/html; charset=utf-8", html.encode("utf-8")


def account_answer(role, path, query, host):
    """(status, content type, body) for an account path of the user host, else None.
    `query` is the request's (name, value) pairs; `host` its Host header."""
    if role != "user" or not path.startswith(ACCOUNT_PATHS):
        return None
    values = dict(query)
    base = "http://%s" % host
    if path == "/v5/user/platform":
        return _envelope({"retcode": "200", "retmsg": "ok", "platforms": [
            {"type": "velmorin", "name": "Velmorin", "cas": "", "icon1": "", "icon2": ""},
            {"type": "demo", "name": "演示平台", "cas": base + "/account/weblogin?plat=demo", "icon1": "",
             "icon2": ""}]})
    if path == "/v5/user/login":
        if "up" not in values:
            return _page("login", "ok")
        return _envelope(password_login(values.get("up")))
    if path == "/v5/user/feedback":
        return _envelope({"retcode": "200", "retmsg": "ok"})
    if path == "/account/weblogin":
        result = base + "/v5/user/information?" + "&".join(
            "%s=%s" % (k, _quote(v, safe="")) for k, v in WEB_LOGIN.items())
        return _page("演示平台登录", '<a id="login" href="%s">登录演示平台</a>' % result)
    if path == "/account/password":
        return _page("找回密码", "请输入注册邮箱找回密码")
    return _page("information", "ok")  # /v5/user/information: the result page itself
