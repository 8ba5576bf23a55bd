"""What the demo catalogue's answers and pictures look like on the screens that show
them: no picture says what the cell beside or over it writes, no carousel has an empty
slot, and the player's pause ads open their page where the person sees it.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "demo"))
import catalogue  # noqa: E402

# The templates the live page's carousel shows (others are dropped), and how many items
# it shows at once: the middle one and one on each side.
LIVE_CAROUSEL_TEMPLATES = {"lplay", "web"}
LIVE_CAROUSEL_SLOTS = 3


class DemoDrawing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.catalogue = catalogue.build(None, 20, "0" * 40)

    def test_the_live_list_picture_leaves_the_channel_name_to_its_cell(self):
        _w, _h, _colour, title, subtitle = self.catalogue.pictures["s_%s.jpg" % catalogue.LIVE["id"]]
        self.assertNotIn(catalogue.LIVE["name"], title + subtitle)
        self.assertEqual(subtitle, "", "a band at the picture's foot lies under the cell's name")

    def test_channel_tiles_leave_their_lower_edge_to_the_cell(self):
        for name, drawing in self.catalogue.pictures.items():
            if name.startswith(("s_ch", "p_ch", "s_sv", "p_sv")):
                self.assertEqual(drawing[4], "", name)

    def test_the_live_carousel_fills_its_slots(self):
        focus = self.catalogue.payloads["live/v5/live/list.json"]["focus"]
        shown = [f for f in focus if f["template"] in LIVE_CAROUSEL_TEMPLATES]
        self.assertGreaterEqual(len(shown), LIVE_CAROUSEL_SLOTS)

    def test_pause_ads_open_their_page_over_the_player_and_the_icon_fits_the_tab_bar(self):
        answers = catalogue.ad_answers()
        for placement in (7, 8):
            self.assertEqual({ad["open_type"] for ad in answers[placement] if "material" in ad}, {"inner_web"})
        # The icon ad's place in the tab bar is 82 x 56 points: its picture has that shape.
        _ap, _name, width, height, _title = next(p for p in catalogue.AD_PICTURES if p[0] == 1)
        self.assertAlmostEqual(width / height, 82 / 56, places=1)


if __name__ == "__main__":
    unittest.main()
