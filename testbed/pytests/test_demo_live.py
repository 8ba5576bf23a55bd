"""The demo's live channel as published by the demo service: its segments are
a short cycle played over and over, and the channel's timestamps must run on
across the cycle's restart as a live encoder's do (the kernel's playlist for
the player carries no discontinuity tag, so a jump back would stop the
picture for a whole cycle).

Run: cd testbed && python3 -m unittest discover -s pytests -t .
"""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from vmtestbed.services import demo

SECONDS = 1
CYCLE = 3


def start_time(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return float(json.loads(out)["format"]["start_time"])


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"), "ffmpeg is not installed")
class DemoLiveTimestamps(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="demo-live.")
        self.addCleanup(shutil.rmtree, self.folder)
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=64x36:rate=10",
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(CYCLE * SECONDS),
                        "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-keyint_min", "10",
                        "-sc_threshold", "0", "-c:a", "aac", "-f", "hls", "-hls_time", str(SECONDS),
                        "-hls_list_size", "0", "-hls_segment_filename",
                        os.path.join(self.folder, "seg_%03d.ts"), os.path.join(self.folder, "src.m3u8")],
                       check=True, capture_output=True)
        self.live = {"channel": "demo", "segment_seconds": SECONDS,
                     "segments": ["seg_%03d.ts" % i for i in range(CYCLE)]}

    def test_timestamps_run_on_across_the_cycles_restart(self):
        # Lap 1000 ends and lap 1001 begins inside the window published at `at`.
        first = 1000 * CYCLE + 1
        at = (first + demo.WINDOW) * SECONDS
        text = demo.playlist(self.folder, "ab" * 20, self.live, at)
        names = [line.rsplit("/", 1)[1] for line in text.splitlines() if line.startswith("http")]
        self.assertEqual(len(names), demo.WINDOW)
        starts = [start_time(os.path.join(self.folder, n)) for n in names]
        for before, after in zip(starts, starts[1:]):
            self.assertAlmostEqual(after - before, SECONDS, delta=0.2, msg="segment starts %s" % starts)
        self.assertNotIn("#EXT-X-DISCONTINUITY", text)

    def test_shifting_wraps_the_33_bit_clock_and_keeps_other_packets(self):
        source = os.path.join(self.folder, "seg_000.ts")
        with open(source, "rb") as f:
            data = f.read()
        shifted = demo.shift_ts(data, demo.CLOCK_WRAP - 90000)  # one second back, through the wrap
        self.assertEqual(len(shifted), len(data))
        self.assertEqual(demo.shift_ts(shifted, 90000), data)


if __name__ == "__main__":
    unittest.main()
