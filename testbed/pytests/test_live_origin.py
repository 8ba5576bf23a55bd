"""The live origin's channel: a rolling window published on a clock the test
drives, segments deleted as they leave it, and its fault switches.

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import os
import re
import shutil
import tempfile
import unittest

from vmtestbed.context import Context
from vmtestbed.services.live_origin import Channel, make_cycle
from vmtestbed.services.media_server import LIVE_PLAYLIST_FORMS, live_playlist_in_form

HASH = "1a7e0c4a5e00000000000000000000000000c0de"


class LiveOriginChannel(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="liveorigin.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.ctx = Context(state_dir=self.dir, fixtures_dir=self.dir, config={})
        self.addCleanup(self.ctx.received.close)
        self.sources = []
        for i in range(4):  # small stand-ins for the pre-made segments, told apart by content
            path = os.path.join(self.dir, "src_%03d.ts" % i)
            with open(path, "wb") as f:
                f.write(bytes([0x47]) + bytes([i]) * (100 + i))
            self.sources.append(path)
        self.folder = os.path.join(self.dir, "media", "livestream", HASH)
        os.makedirs(self.folder)
        self.channel = Channel(self.ctx, HASH, self.folder, self.sources, 2, 3)
        self.t0 = self.channel.next_due

    def playlist(self):
        with open(os.path.join(self.folder, "index.m3u8"), encoding="utf-8") as f:
            return f.read()

    def listed(self):
        return [int(n) for n in re.findall(r"#EXT-VELMORIN-CHUNKSEQ:(\d+)", self.playlist())]

    def segment_files(self):
        return sorted(n for n in os.listdir(self.folder) if n.endswith(".ts"))

    def test_window_rolls_and_deletes_what_leaves_it(self):
        first = self.channel.next_seq
        self.assertTrue(self.channel.publish_due(self.t0 + 4.5))  # three segments due
        self.assertEqual([first, first + 1, first + 2], self.listed())
        self.assertFalse(self.channel.publish_due(self.t0 + 5.0))  # nothing new
        self.channel.publish_due(self.t0 + 8.0)  # two more: the two oldest leave
        self.assertEqual([first + 2, first + 3, first + 4], self.listed())
        names = self.segment_files()
        self.assertEqual(3, len(names))
        for seq, name in zip(self.listed(), names):
            self.assertTrue(name.endswith("_%d.ts" % seq), name)
        # Every listed entry carries what the kernel needs, and the size is the file's.
        text = self.playlist()
        self.assertIn("#EXT-X-MEDIA-SEQUENCE:%d" % (first + 2), text)
        self.assertIn("#EXT-X-TARGETDURATION:2", text)
        self.assertEqual(3, text.count("#EXT-X-PROGRAM-DATE-TIME:"))
        for record in self.channel.records[-3:]:
            self.assertIn("#EXT-VELMORIN-CHUNKSIZE:%d" % os.path.getsize(record["source"]), text)
            self.assertIn("http://{{MEDIA}}/livestream/%s/%s" % (HASH, record["name"]), text)
            with open(os.path.join(self.folder, record["name"]), "rb") as a, open(record["source"], "rb") as b:
                self.assertEqual(b.read(), a.read())

    def test_vanished_segments_are_listed_without_a_file(self):
        self.channel.publish_due(self.t0)
        self.channel.set_vanish(1)
        self.channel.publish_due(self.t0 + 2)
        gone = self.channel.records[-1]
        self.assertTrue(gone["vanished"])
        self.assertIn(gone["seq"], self.listed())
        self.assertFalse(os.path.exists(os.path.join(self.folder, gone["name"])))
        self.channel.publish_due(self.t0 + 4)
        self.assertFalse(self.channel.records[-1]["vanished"])
        self.assertTrue(os.path.exists(os.path.join(self.folder, self.channel.records[-1]["name"])))

    def test_a_stall_holds_the_playlist_and_numbers_go_on(self):
        self.channel.publish_due(self.t0)
        before = self.listed()
        self.channel.stall(600)
        self.assertFalse(self.channel.publish_due(self.t0 + 10))
        self.assertEqual(before, self.listed())
        self.channel.next_due = self.t0 + 12  # the stall is over
        self.channel.publish_due(self.t0 + 12)
        self.assertEqual(before[-1] + 1, self.listed()[-1])

    def test_a_discontinuity_is_marked_and_jumps_in_the_cycle(self):
        self.channel.publish_due(self.t0 + 2)
        plain = self.channel.records[-1]["source"]
        self.channel.set_discontinuity()
        self.channel.publish_due(self.t0 + 4)
        jumped = self.channel.records[-1]
        self.assertIn("#EXT-X-DISCONTINUITY", self.playlist())
        expected = self.sources[(self.sources.index(plain) + 1 + len(self.sources) // 2) % len(self.sources)]
        self.assertEqual(expected, jumped["source"])
        state = self.channel.state()
        self.assertEqual(jumped["seq"], state["last"])

    def test_a_jump_in_the_numbers_keeps_the_segments_listed_before_it(self):
        self.channel.publish_due(self.t0 + 2)
        before = self.listed()
        self.channel.jump(100)
        self.channel.publish_due(self.t0 + 4)
        self.assertEqual(before[-1] + 101, self.listed()[-1])
        self.assertEqual(before[-1], self.listed()[-2])
        # Only the numbers jump: the pictures go on from the segment before,
        # so a player reading the origin directly sees no gap in its stream.
        for count in (100, 2):  # a whole number of cycles, and not
            self.channel.jump(count)
            self.channel.publish_due(self.channel.next_due)
            last, jumped = self.channel.records[-2], self.channel.records[-1]
            self.assertEqual(last["seq"] + count + 1, jumped["seq"])
            self.assertEqual(self.sources[(self.sources.index(last["source"]) + 1) % len(self.sources)],
                             jumped["source"])

    def test_the_media_server_writes_the_playlist_in_the_form_asked(self):
        self.channel.publish_due(self.t0 + 4)
        text = self.playlist()
        self.assertEqual(text, live_playlist_in_form(text, "service"))
        plain = live_playlist_in_form(text, "plain")
        self.assertNotIn("#EXT-VELMORIN-", plain)
        self.assertEqual(text.count("#EXTINF"), plain.count("#EXTINF"))
        self.assertEqual(text.count("\nhttp://"), plain.count("\nhttp://"))
        fmp4 = live_playlist_in_form(text, "fmp4")
        self.assertNotIn("#EXT-VELMORIN-", fmp4)
        self.assertLess(fmp4.index("#EXT-X-MAP:URI="), fmp4.index("#EXTINF"))
        addresses = [line for line in fmp4.splitlines() if line.startswith("http://")]
        self.assertEqual(text.count("\nhttp://"), len(addresses))
        self.assertTrue(all(a.endswith(".m4s") for a in addresses), addresses)
        self.assertEqual(("service", "plain", "fmp4"), LIVE_PLAYLIST_FORMS)

    def test_a_renumbering_jump_moves_the_media_sequence_and_keeps_the_list_by_position(self):
        self.channel.publish_due(self.t0 + 4)
        before = list(self.channel.records[-3:])
        sources = [r["source"] for r in before]
        self.channel.jump(100, renumber=True)
        listed = self.listed()
        self.assertEqual([r["seq"] for r in before], listed)  # the records themselves were renumbered
        self.assertIn("#EXT-X-MEDIA-SEQUENCE:%d" % listed[0], self.playlist())
        self.assertEqual(list(range(listed[0], listed[0] + 3)), listed)
        for r in self.channel.records[-3:]:
            self.assertTrue(os.path.exists(os.path.join(self.folder, r["name"])), r["name"])
            self.assertTrue(r["name"].endswith("_%d.ts" % r["seq"]))
        self.assertEqual(6, len(self.segment_files()))  # the old names are still served
        self.channel.publish_due(self.channel.next_due)
        self.assertEqual(5, len(self.segment_files()))  # one left the window, under both names
        self.assertEqual(listed[1:] + [listed[-1] + 1], self.listed())
        self.assertEqual(sources[1:], [r["source"] for r in self.channel.records[-3:-1]])

    def test_byte_ranges_list_each_segment_as_its_range_of_one_file(self):
        channel = Channel(self.ctx, HASH, self.folder, self.sources, 2, 3, byte_ranges=True)
        channel.publish_due(channel.next_due + 6)  # four segments, three listed
        text = self.playlist()
        ranges = [(int(n), int(o)) for n, o in re.findall(r"#EXT-X-BYTERANGE:(\d+)@(\d+)\n", text)]
        self.assertEqual(3, len(ranges))
        self.assertEqual(3, text.count("http://{{MEDIA}}/livestream/%s/index.ts" % HASH))
        with open(os.path.join(self.folder, "index.ts"), "rb") as f:
            whole = f.read()
        for record, (length, offset) in zip(channel.records[-3:], ranges):
            with open(record["source"], "rb") as src:
                self.assertEqual(src.read(), whole[offset:offset + length])
        self.assertEqual(ranges[-1][0] + ranges[-1][1], len(whole))
        self.assertEqual(["index.ts"], self.segment_files())


if __name__ == "__main__":
    unittest.main()


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg is not installed")
class LiveOriginCycleCache(unittest.TestCase):
    def test_a_cached_cycle_is_copied_and_a_different_one_made_afresh(self):
        scratch = tempfile.mkdtemp(prefix="livecycle.")
        self.addCleanup(shutil.rmtree, scratch)
        cache = os.path.join(scratch, "cache")
        first = make_cycle(os.path.join(scratch, "a"), 3, 1, "300k", cache)
        self.assertEqual(3, len(first))

        def contents(paths):
            out = []
            for path in paths:
                with open(path, "rb") as f:
                    out.append(f.read())
            return out

        # The next start copies the cycle: no ffmpeg needed, the same bytes.
        path = os.environ["PATH"]
        os.environ["PATH"] = os.path.join(scratch, "nowhere")
        try:
            second = make_cycle(os.path.join(scratch, "b"), 3, 1, "300k", cache)
            self.assertEqual(contents(first), contents(second))
            # Another recipe is not taken from the cache: ffmpeg is missing, so it fails.
            with self.assertRaises(OSError):
                make_cycle(os.path.join(scratch, "c"), 3, 1, "400k", cache)
        finally:
            os.environ["PATH"] = path
        self.assertEqual(1, len(os.listdir(os.path.join(cache, "live_cycle"))))

