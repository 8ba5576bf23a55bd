"""The main web site host of the web API stand-in: the help pages the
application opens in its web view, and the settings that point it there.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import http.client
import os
import socket
import tempfile
import unittest

from vmtestbed.context import Context
from vmtestbed.faults import parse_rule_text
from vmtestbed.services.webapi import WEB_SITE_HOST, WebApiService

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "vmtestbed", "fixtures")
TIMEOUT_S = 30


class WebSite(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.TemporaryDirectory()
        self.ctx = Context(state_dir=self.state.name, fixtures_dir=FIXTURES, config={})
        self.service = WebApiService()
        self.port = self.service.start(self.ctx)["webapi"]

    def tearDown(self):
        self.service.stop()
        self.state.cleanup()

    def get(self, method, path, host=WEB_SITE_HOST):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT_S)
        conn.request(method, path, headers={"Host": host})
        response = conn.getresponse()
        body = response.read()
        conn.close()
        return response.status, response.getheader("Content-Type"), body

    def test_post_pages_answer_html_and_other_paths_do_not(self):
        cases = [
            ("GET", "/post/2151403", 200),
            ("GET", "/post/7/", 200),
            ("HEAD", "/post/2151403", 200),
            ("GET", "/post/abc", 404),
            ("GET", "/", 404),
            ("POST", "/post/2151403", 405),
        ]
        for method, path, status in cases:
            with self.subTest(method=method, path=path):
                got, kind, body = self.get(method, path)
                self.assertEqual(status, got)
                if status == 200:
                    self.assertTrue(kind.startswith("text/html"))
                    if method == "GET":
                        self.assertIn("常见问题", body.decode("utf-8"))
                    else:
                        self.assertEqual(b"", body)
        # The port and Host header form "host:80" reaches the same page.
        self.assertEqual(200, self.get("GET", "/post/2151403", WEB_SITE_HOST + ":80")[0])

    def test_the_questions_page_names_what_the_screens_show(self):
        # A reader looks for the entries by the names the application's
        # screens give them; the page's own number is not for the reader.
        page = self.get("GET", "/post/2151403")[2].decode("utf-8")
        for name in ("问题反馈", "下载管理", "基础设置", "清除图片缓存"):
            with self.subTest(name=name):
                self.assertIn("“%s”" % name, page)
        for stray in ("我的下载", "“清除缓存”", "帖子", "2151403"):
            with self.subTest(stray=stray):
                self.assertNotIn(stray, page)

    def test_settings_point_the_share_host_here(self):
        settings = dict(self.service.settings({"webapi": self.port}))
        self.assertEqual(WEB_SITE_HOST, settings["share_web_host"])
        self.assertIn("%s:80:127.0.0.1:%d" % (WEB_SITE_HOST, self.port), settings["api_connect_to"].split(","))

    def test_a_bodiless_fault_status_sends_no_body(self):
        # 1xx, 204 and 304 carry no body: bytes sent after one are read as the
        # start of the next answer by a client that keeps the connection.
        for code in (204, 304):
            with self.subTest(code=code):
                self.ctx.faults.set(parse_rule_text("webapi:/post/1=status:%d*1" % code))
                with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT_S) as sock:
                    sock.sendall(b"GET /post/1 HTTP/1.1\r\nHost: " + WEB_SITE_HOST.encode() +
                                 b"\r\nConnection: close\r\n\r\n")
                    answer = b""
                    while True:
                        chunk = sock.recv(65536)
                        if not chunk:
                            break
                        answer += chunk
                head, sep, rest = answer.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 %d" % code), answer)
                self.assertEqual(b"\r\n\r\n", sep)
                self.assertEqual(b"", rest)
                self.assertNotIn(b"content-length", head.lower())


if __name__ == "__main__":
    unittest.main()
