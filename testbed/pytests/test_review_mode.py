"""The review status the web API stand-in answers: the fixture's, or the
review-mode switch's ("1" under review, "0" published), with an answer
switch still winning.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import http.client
import json
import os
import tempfile
import unittest

from vmtestbed.context import Context
from vmtestbed.services.webapi import WebApiService

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "vmtestbed", "fixtures")
CONFIG_HOST = "pconf.vmtestbed.invalid"
TIMEOUT_S = 30


class ReviewMode(unittest.TestCase):
    def status(self, webapi_config):
        with tempfile.TemporaryDirectory() as state:
            ctx = Context(state_dir=state, fixtures_dir=FIXTURES, config={"webapi": webapi_config})
            service = WebApiService()
            port = service.start(ctx)["webapi"]
            try:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT_S)
                conn.request("GET", "/v5/config/quillmoor?v=2.0.9.2", headers={"Host": CONFIG_HOST})
                answer = json.loads(conn.getresponse().read())
                conn.close()
                return answer
            finally:
                service.stop()

    def test_switch_sets_the_status_and_keeps_the_rest(self):
        fixture = self.status({})
        self.assertEqual("1", fixture["quillmoor"])  # the bundled fixture is under review
        for mode, expected in ((True, "1"), (False, "0")):
            with self.subTest(review_mode=mode):
                answer = self.status({"review_mode": mode})
                self.assertEqual(expected, answer["quillmoor"])
                self.assertEqual(fixture["channel"], answer["channel"])

    def test_an_answer_switch_wins_and_bad_values_are_refused(self):
        rule = {"path": "/v5/config/quillmoor", "mode": "top", "payload": {"quillmoor": "0"}}
        self.assertEqual({"quillmoor": "0"}, self.status({"review_mode": True, "answers": [rule]}))
        with self.assertRaises(ValueError):
            self.status({"review_mode": "yes"})


if __name__ == "__main__":
    unittest.main()
