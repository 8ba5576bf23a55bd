"""The demo catalogue's search answers for what a person has typed so far: a part
of a name ("守", "河落") is answered with the suggestions and the items whose names
hold it, as a search service would, not with the whole catalogue.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
import catalogue  # noqa: E402


class DemoSearchParts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.payloads = catalogue.build(None, 20, "0" * 40).payloads

    def answer(self, kind, text):
        return self.payloads.get("search/v5/search/%s/q=%s.json" % (kind, text))

    def test_parts_of_names_find_only_their_items(self):
        media = {m["name"] for m in catalogue.MEDIA}
        videos = {v["name"] for v in catalogue.VIDEOS}
        cases = [("守", ["守灯人"]), ("河落", ["长河落日"]), ("河", ["长河落日", "星河夜航"])]
        for text, names in cases:
            with self.subTest(text=text):
                self.assertIsNotNone(self.answer("suggestions", text), text)
                self.assertEqual(sorted(self.answer("suggestions", text)["keys"]), sorted(names))
                found = [m["name"] for m in self.answer("media", text)["medias"]]
                self.assertEqual(sorted(found), sorted(n for n in names if n in media))
                self.assertEqual(self.answer("media", text)["total"], len(found))
                shorts = [v["name"] for v in self.answer("video", text)["videos"]]
                self.assertEqual(sorted(shorts), sorted(n for n in names if n in videos))

    def test_whole_names_and_the_fixed_keywords_keep_their_answers(self):
        first = catalogue.MEDIA[0]
        self.assertEqual([m["name"] for m in self.answer("media", first["name"])["medias"]], [first["name"]])
        self.assertEqual(len(self.answer("media", "abc")["medias"]), len(catalogue.MEDIA))
        self.assertEqual(self.answer("suggestions", "a")["keys"], ["守灯人", "长河落日"])


if __name__ == "__main__":
    unittest.main()
