"""The user-account stand-in behind the web API's user host: password logins
(success, wrong password, expired token), the platform list without a
fixture, the web login's pages and result address, feedback, and logs that
never hold the password.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import base64
import http.client
import json
import os
import tempfile
import unittest
from urllib.parse import parse_qsl, urlencode, urlsplit

from vmtestbed.context import Context
from vmtestbed.services import login_server
from vmtestbed.services.webapi import WebApiService

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "vmtestbed", "fixtures")
USER_HOST = "puser.vmtestbed.invalid"
TIMEOUT_S = 30


def up(name, password):
    b64 = lambda t: base64.b64encode(t.encode("utf-8")).decode("ascii")
    return b64(name) + ":" + b64(password)


class PasswordLogins(unittest.TestCase):
    def test_accounts_answer_by_name_and_password(self):
        cases = [
            (up("demo", "demo123"), "200", "演示用户"),
            (up("demo", "wrong"), "403", None),
            (up("expired", "expired123"), "401", None),
            (up("nobody", "demo123"), "403", None),
            ("not-base64!:x", "403", None),
            ("", "403", None),
        ]
        for value, retcode, uname in cases:
            with self.subTest(value=value):
                answer = login_server.password_login(value)
                self.assertEqual(retcode, answer["retcode"])
                self.assertEqual(uname, answer.get("uname"))
                self.assertTrue(answer["retmsg"])

    def test_masking_hides_only_the_credentials(self):
        self.assertEqual("/v5/user/login?up=***&plattype=velmorin",
                         login_server.mask_login("/v5/user/login?up=ZGVtbw==:eA==&plattype=velmorin"))
        self.assertEqual("/v5/user/login", login_server.mask_login("/v5/user/login"))

    def test_other_hosts_and_paths_are_not_answered(self):
        self.assertIsNone(login_server.account_answer("media", "/v5/user/login", [], USER_HOST))
        self.assertIsNone(login_server.account_answer("user", "/v5/user/mediacomment", [], USER_HOST))


class ThroughTheWebApi(unittest.TestCase):
    """The stand-in as the application reaches it: the web API's port with the user host's name."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        empty = os.path.join(self.dir.name, "fixtures", "webapi")
        os.makedirs(empty)
        self.ctx = Context(state_dir=self.dir.name, fixtures_dir=FIXTURES, config={"webapi": {"fixtures": empty}})
        self.service = WebApiService()
        self.port = self.service.start(self.ctx)["webapi"]

    def tearDown(self):
        self.service.stop()
        self.dir.cleanup()

    def request(self, method, target, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT_S)
        headers = {"Host": USER_HOST}
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        conn.request(method, target, body=body, headers=headers)
        response = conn.getresponse()
        data = response.read()
        conn.close()
        return response.status, response.getheader("Content-Type"), data

    def test_login_platforms_web_login_and_feedback(self):
        status, _, data = self.request("GET", "/v5/user/login?" + urlencode({"up": up("demo", "demo123"),
                                                                             "plattype": "velmorin"}))
        self.assertEqual(200, status)
        payload = json.loads(data)["data"]
        self.assertEqual(("200", "tok-demo-10001", "演示用户"), (payload["retcode"], payload["token"], payload["uname"]))

        _, _, data = self.request("GET", "/v5/user/platform?fudid=x")
        platforms = json.loads(data)["data"]["platforms"]
        self.assertEqual(["velmorin", "demo"], [p["type"] for p in platforms])
        cas = urlsplit(platforms[1]["cas"])
        self.assertEqual(USER_HOST, cas.netloc)

        status, kind, page = self.request("GET", cas.path + "?" + cas.query)
        self.assertEqual((200, "text/html; charset=utf-8"), (status, kind))
        link = page.decode("utf-8").split('href="')[1].split('"')[0]
        result = urlsplit(link)
        self.assertEqual((USER_HOST, "/v5/user/information"), (result.netloc, result.path))
        values = dict(parse_qsl(result.query))
        self.assertEqual(("tok-web-20002", "网页用户"), (values["token"], values["uname"]))

        body = urlencode({"question": "画面卡顿", "contact": "a@b.com"})
        status, _, data = self.request("POST", "/v5/user/feedback", body)
        self.assertEqual((200, "200"), (status, json.loads(data)["data"]["retcode"]))

        log = self.ctx.received.get("webapi").path
        with open(log, encoding="utf-8") as f:
            text = f.read()
        self.assertNotIn(up("demo", "demo123").split(":")[1], text)
        self.assertIn("up=***", text)
        self.assertIn("question=", text)


if __name__ == "__main__":
    unittest.main()
