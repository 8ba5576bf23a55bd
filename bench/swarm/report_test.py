#!/usr/bin/env python3
"""The swarm bench's report: a fetcher timed at 0 s voids the run's mean
and its ratios instead of pulling them down."""
import contextlib
import importlib.util
import io
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("swarm_bench", os.path.join(HERE, "run_bench.py"))
bench = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(bench)

SIZE = 104_857_600


def run(times, all_done):
    return {"times": times, "all": all_done, "equal": len(times), "cpu": [0.5] * (len(times) + 1),
            "progress": {i: 1000 for i in times}}


def printed(r, ref=None):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        bench.report("run", r, SIZE, ref)
    return out.getvalue()


class ReportTest(unittest.TestCase):
    def test_a_fetcher_timed_at_zero_voids_mean_and_ratios(self):
        # The staggered aria2c run that once read a mean of 1.6 s: one
        # fetcher's file was whole at its start, the others took 12.8 s.
        anchor = run({1: 12.8, 2: 0.0, 3: 12.8, 4: 12.8}, 18.8)
        kernels = run({1: 2.2, 2: 2.3, 3: 2.2, 4: 2.2}, 7.4)
        cases = [
            ("anchor timed at 0", kernels, anchor, "k2 of the anchor timed at 0 s"),
            ("run timed at 0", anchor, kernels, "k2 of this run timed at 0 s"),
        ]
        for name, r, ref, said in cases:
            with self.subTest(name):
                text = printed(r, ref)
                self.assertIn("ratios void: " + said, text)
                self.assertNotIn("ratio ", text.replace("ratios void", ""))
        self.assertIsNone(bench.mean_time(anchor))
        text = printed(anchor)
        self.assertIn("own time, mean: -", text)
        self.assertIn("k2 0 s (whole at its start: not timed)", text)
        self.assertNotIn("1000‰", text)

    def test_true_times_keep_their_ratios(self):
        anchor = run({1: 2.0, 2: 2.1, 3: 2.0, 4: 2.1}, 7.5)
        kernels = run({1: 2.2, 2: 2.3, 3: 2.2, 4: 2.3}, 7.4)
        self.assertAlmostEqual(bench.mean_time(kernels), 2.25)
        text = printed(kernels, anchor)
        self.assertIn("ratio 0.99 all done, 1.10 own time", text)
        self.assertNotIn("void", text)
        # A fetcher that never finished shows how far it got.
        self.assertIn("k1 640‰", printed(run({1: None}, None) | {"progress": {1: 640}}))


if __name__ == "__main__":
    unittest.main()
