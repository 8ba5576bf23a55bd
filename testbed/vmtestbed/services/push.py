"""Push server stand-in: device-token registration ("/api/regist.php") and
the message fetch ("/v2/push/loadmsg").

One HTTP server (ports.json key "push"; faults under that name). Every GET is
logged to received/push.log:
  <ms>\t<ip:port>\tGET <target>
  GET /api/regist.php  answers "succ" when "devicetoken" is present and not
                       empty, else "fail" (config "push": {"register": TEXT}
                       replaces the answer text)
  GET /v2/push/loadmsg answers the JSON message of its "msgid": the built-in
                       messages below, merged with config
                       "push": {"messages": {"<msgid>": {...}}}; an unknown id
                       answers {"retcode": "404", "retmsg": "no message"};
                       a message given as a JSON text is sent as it stands
                       (for malformed replies)
  anything else        404
"""

import json
import logging
from urllib.parse import parse_qs, urlsplit

from ..httpbase import FaultingHandler, FaultingServer
from .base import Service

log = logging.getLogger("vmtestbed.push")

# One message per kind the client opens, and some it refuses.
MESSAGES = {
    "101": {"retcode": "200", "msgid": "101", "mtype": "media", "id": "123", "title": "Media 123"},
    "102": {"retcode": "200", "msgid": "102", "mtype": "video", "id": "456", "title": "Video 456"},
    "103": {"retcode": "200", "msgid": "103", "mtype": "lplay", "id": "cctv5", "title": "CCTV-5"},
    "104": {"retcode": "200", "msgid": "104", "mtype": "web", "url": "http://web.vmtestbed.invalid/page"},
    "105": {"retcode": "200", "msgid": "105", "mtype": "vtopic", "id": "789"},
    "106": {"retcode": "200", "msgid": "106", "mtype": "lplay", "id": "cctv5"},
    "107": {"retcode": "500", "msgid": "107", "mtype": "media", "id": "123"},
    "108": "not json",
}


class _Handler(FaultingHandler):
    def handle_request(self, method, body):
        self.server.log.append(self.source, "%s %s" % (method, self.path))
        query = parse_qs(urlsplit(self.path).query, keep_blank_values=True)
        if method == "GET" and self.url_path == "/api/regist.php":
            token = query.get("devicetoken", [""])[0]
            answer = self.server.register_answer
            if answer is None:
                answer = "succ" if token else "fail"
            self.send_simple(200, answer)
            return
        if method == "GET" and self.url_path == "/v2/push/loadmsg":
            message = self.server.messages.get(query.get("msgid", [""])[0],
                                               {"retcode": "404", "retmsg": "no message"})
            text = message if isinstance(message, str) else json.dumps(message, ensure_ascii=False)
            self.send_simple(200, text, content_type="application/json; charset=utf-8")
            return
        self.send_simple(404)


class PushService(Service):
    name = "push"
    config_key = "push"
    takes_faults = True

    def __init__(self):
        self._http = None

    def start(self, ctx):
        conf = ctx.config.get(self.config_key) or {}
        if not isinstance(conf, dict) or set(conf) - {"messages", "register"}:
            raise ValueError('config "push" takes an object with "messages" and "register"')
        messages = dict(MESSAGES)
        extra = conf.get("messages", {})
        if not isinstance(extra, dict):
            raise ValueError('config "push": "messages" must be an object of msgid -> message')
        messages.update({str(k): v for k, v in extra.items()})
        register = conf.get("register")
        if register is not None and not isinstance(register, str):
            raise ValueError('config "push": "register" must be text')
        self._http = FaultingServer(ctx, self.name, _Handler)
        self._http.log = ctx.received.get("push")
        self._http.messages = messages
        self._http.register_answer = register
        self._http.start_thread()
        return {"push": self._http.port}

    def settings(self, ports):
        return [("push_host", "127.0.0.1:%d" % ports["push"])]

    def stop(self):
        if self._http is not None:
            self._http.stop()
