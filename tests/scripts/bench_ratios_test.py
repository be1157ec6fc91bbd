#!/usr/bin/env python3
"""scripts/bench-ratios on small results: the figure it reads for each kind of row, and a results
file cut short in the middle of a program's output."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "bench-ratios")


def row(name, real_time, **extra):
    return {"name": name, "run_name": name, "run_type": "iteration", "real_time": real_time,
            "cpu_time": real_time, "time_unit": "ms", "iterations": 5, **extra}


class BenchRatios(unittest.TestCase):
    def run_script(self, files, peers, *options):
        with tempfile.TemporaryDirectory() as d:
            for name, text in files.items():
                with open(os.path.join(d, name), "w") as f:
                    f.write(text)
            with open(os.path.join(d, "peers.tsv"), "w") as f:
                f.write("# pairs\n" + "".join("\t".join(p) + "\n" for p in peers))
            r = subprocess.run([sys.executable, SCRIPT, *options, "--peers", os.path.join(d, "peers.tsv"), d],
                               capture_output=True, text=True)
            return r.returncode, r.stdout

    def line(self, out, start):
        found = [l for l in out.splitlines() if l.startswith(start)]
        self.assertEqual(len(found), 1, out)
        return found[0].split()

    def test_reads_medians_and_cpu_time(self):
        results = {"a.json": json.dumps({"benchmarks": [
            # A pair's rows: their mean (real_time) is far from their median.
            row("ours_pair/manual_time", 90.0, median_ms=10.0, cpu_ms=8.0),
            row("peer_pair/manual_time", 100.0, median_ms=40.0, cpu_ms=30.0),
            # Repetitions: their median aggregate, not the mean.
            {**row("ours_reps", 99.0), "run_type": "aggregate", "aggregate_name": "mean"},
            {**row("ours_reps", 6.0), "run_type": "aggregate", "aggregate_name": "median"},
            # One run: the mean, marked.
            row("peer_one", 3.0),
            # A counter that is nothing on both sides.
            row("ours_rest", 1.0, idle=0.0),
            row("peer_rest", 1.0, idle=0.0),
        ]})}
        status, out = self.run_script(results, [("a", "ours_pair", "peer_pair"), ("a", "ours_reps", "peer_one"),
                                                ("a", "ours_rest:idle", "peer_rest:idle")])
        self.assertEqual(status, 0, out)
        self.assertEqual(self.line(out, "ours_pair"), ["ours_pair", "10", "ms", "40", "ms", "0.25", "8", "ms", "30", "ms"])
        fields = self.line(out, "ours_reps")
        self.assertEqual(fields[1:7], ["6", "ms", "3", "ms", "(mean)", "2.00"])
        self.assertEqual(self.line(out, "ours_rest")[2:5], ["0", "0", "1.00"])

    def test_a_cpu_time_pair_shows_the_wall_ratio_and_processors(self):
        results = {"a.json": json.dumps({"benchmarks": [
            row("ours_export/manual_time", 50.0, median_ms=50.0, cpu_ms=360.0, processors=8.0),
            row("peer_export/manual_time", 300.0, median_ms=300.0, cpu_ms=290.0),
        ]})}
        status, out = self.run_script(results, [("a", "ours_export:cpu_ms", "peer_export:cpu_ms")])
        self.assertEqual(status, 0, out)
        self.assertEqual(self.line(out, "ours_export [cpu_ms]")[2:5], ["360", "290", "1.24"])
        wall = self.line(out, "  wall (ours on 8 processors)")
        self.assertEqual(wall[-5:], ["50", "ms", "300", "ms", "0.17"])

    def test_a_file_cut_short_loses_only_what_is_missing(self):
        whole = json.dumps({"context": {}, "benchmarks": [row("ours", 1.0, median_ms=1.0),
                                                          row("peer", 2.0, median_ms=2.0),
                                                          row("ours_late", 1.0, median_ms=1.0)]})
        cut = whole[:whole.index('{"name": "ours_late"') + 12]
        later = json.dumps({"benchmarks": [row("ours", 3.0, median_ms=3.0), row("peer", 6.0, median_ms=6.0)]})
        peers = [("a", "ours", "peer"), ("a", "ours_late", "peer"), ("b", "ours", "peer")]
        status, out = self.run_script({"a.json": cut, "b.json": later}, peers)
        self.assertEqual(status, 1, out)
        self.assertIn("a.json is cut short", out)
        self.assertIn("using its 2 complete rows", out)
        self.assertIn("a ours_late: not in the results", out)
        ratios = [l.split()[5] for l in out.splitlines() if l.startswith("ours ")]
        self.assertEqual(ratios, ["0.50", "0.50"], out)

    def test_failed_rows_fail_the_run_unless_expected(self):
        results = {"a.json": json.dumps({"benchmarks": [
            row("ours", 1.0), {**row("BM_Peer", 0.0), "error_occurred": True, "error_message": "not installed"}]})}
        status, out = self.run_script(results, [("a", "ours", "BM_Peer")])
        self.assertEqual(status, 1, out)
        self.assertIn("a BM_Peer: not installed", out)
        status, out = self.run_script(results, [("a", "ours", "BM_Peer")], "--expect-error", "^BM_Peer")
        self.assertEqual(status, 0, out)
        self.assertIn("(expected)", out)


if __name__ == "__main__":
    unittest.main()
