"""The demo catalogue's search index and the search stand-in's matching: a part of a
title ("守", "河落"), a person, pinyin or its initials finds only its items, and what
a person has typed so far is answered as a search service would, not with the
whole catalogue.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "demo"))
sys.path.insert(0, os.path.join(HERE, ".."))
import catalogue  # noqa: E402
from vmtestbed.services import webapi_search  # noqa: E402


class DemoSearch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.payloads = catalogue.build(None, 20, "0" * 40).payloads
        cls.index = cls.payloads["search_index.json"]

    def answer(self, kind, text, pg="1"):
        path = {"media": "/v5/search/media", "video": "/v5/search/video", "suggestions": "/v5/search/suggestions"}
        return webapi_search.answer(self.index, path[kind], [("pg", pg), ("q", text)])

    def test_keywords_find_only_their_items(self):
        media = {m["name"] for m in catalogue.MEDIA}
        cases = [("守", ["守灯人", "麦田守望"]), ("河落", ["长河落日"]), ("星河", ["星河夜航"]), ("xinghe", ["星河夜航"]),
                 ("Xing He", ["星河夜航"]), ("xhyh", ["星河夜航"]), ("hy", ["星河夜航", "江湖夜雨", "画一只猫", "最后一班渡轮"]), ("沈青", ["守灯人", "灯塔十二夜"]), ("灯塔", ["灯塔十二夜"]),
                 ("猫咪", ["猫咪的一天", "猫咪追光点"]), ("雾港疑云", ["雾港疑云"]),
                 ("不存在的片名😀abc", []), ("", []), ("  ", []), ("ing", [])]
        for text, names in cases:
            with self.subTest(text=text):
                found = [m["name"] for m in self.answer("media", text)["medias"]]
                shorts = [v["name"] for v in self.answer("video", text)["videos"]]
                self.assertEqual(sorted(found + shorts), sorted(names))
                self.assertEqual(self.answer("media", text)["total"], len(found))
                self.assertEqual(sorted(self.answer("suggestions", text)["keys"]), sorted(names))
                self.assertTrue(set(found) <= media | {"雾港疑云", "麦田守望", "灯塔十二夜", "江湖夜雨", "最后一班渡轮"})

    def test_long_lists_come_in_pages_and_suggestions_are_few(self):
        size, most = webapi_search.PAGE_SIZE, webapi_search.MAX_SUGGESTIONS
        webapi_search.PAGE_SIZE, webapi_search.MAX_SUGGESTIONS = 2, 2
        try:
            everything = [e["name"] for e in self.index["media"] if webapi_search.matches(e, "林晚舟")]
            self.assertGreater(len(everything), 4)
            pages = [[m["name"] for m in self.answer("media", "林晚舟", str(pg))["medias"]] for pg in (1, 2, 3, 99)]
            self.assertEqual(pages[0] + pages[1] + pages[2], everything[:6])
            self.assertEqual(pages[3], [])
            self.assertEqual(self.answer("media", "林晚舟", "x")["medias"], self.answer("media", "林晚舟")["medias"])
            self.assertEqual(len(self.answer("suggestions", "林晚舟")["keys"]), 2)
        finally:
            webapi_search.PAGE_SIZE, webapi_search.MAX_SUGGESTIONS = size, most

    def test_the_fixed_test_keywords_keep_their_answers(self):
        # "abc" and its first letters have answer files of their own (the application's
        # search tests type them): the stand-in serves those before the index.
        self.assertEqual(len(self.payloads["search/v5/search/media/q=abc.json"]["medias"]), len(catalogue.MEDIA))
        self.assertEqual(self.payloads["search/v5/search/suggestions/q=a.json"]["keys"], ["守灯人", "长河落日"])

    def test_no_index_no_answer(self):
        self.assertIsNone(webapi_search.answer(None, "/v5/search/media", [("q", "x")]))
        self.assertIsNone(webapi_search.answer(self.index, "/v5/search/hotword", [("q", "x")]))


if __name__ == "__main__":
    unittest.main()
