"""The agent server's refusal switch: which rules it takes, and the record it
sends back to the requester.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import unittest

from vmtestbed.services.agent_server import parse_answer, refusal


class Refusal(unittest.TestCase):
    def test_only_failure_results_are_taken(self):
        for value, taken in ((2, True), (5, True), (0xFFFFFFFF, True), (0, False), (1, False),
                             (-3, False), (1 << 32, False), ("2", False), (True, False)):
            with self.subTest(value=value):
                rule = {"kind": "relay", "refuse": value}
                if taken:
                    self.assertEqual(value, parse_answer(rule)["refuse"])
                else:
                    self.assertRaises(ValueError, parse_answer, rule)

    def test_the_record_comes_back_as_the_targets_failed_answer(self):
        record = bytearray(93)
        record[0] = 177
        record[5:9] = (1).to_bytes(4, "big")
        record[9:29] = b"S" * 20
        record[58:62] = (1).to_bytes(4, "big")
        record[62:66] = (0x01020304).to_bytes(4, "big")
        record[66:86] = b"R" * 20
        back = refusal(bytes(record), 5)
        self.assertEqual(93, len(back))
        self.assertEqual(b"R" * 20, back[9:29])
        self.assertEqual(b"S" * 20, back[66:86])
        self.assertEqual(5, int.from_bytes(back[1:5], "big"))
        self.assertEqual(2, int.from_bytes(back[58:62], "big"))
        # Everything else as it was: the session number, the addresses.
        same = [i for i in range(93) if not (1 <= i < 5 or 9 <= i < 29 or 58 <= i < 62 or 66 <= i < 86)]
        self.assertEqual([record[i] for i in same], [back[i] for i in same])


if __name__ == "__main__":
    unittest.main()
