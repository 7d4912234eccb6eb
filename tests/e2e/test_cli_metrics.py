"""velkano-cli flash --metrics: the line's metrics file as a site's Prometheus sees it,
through the real node_exporter's textfile collector and promtool, against the log's records;
and each station's state as the file tells it while the run goes on."""
import json
from datetime import datetime
import pathlib
import subprocess
import time
import unittest

from prometheus_tools import NodeExporter, promtool_problems, samples, value
from test_cli_end_to_end import CLI, PhoneTestCase

RESULTS = {"flashed": "flashed", "no-pack": "no_pack", "failed": "failed"}


def read_log(path):
    return [json.loads(line) for line in pathlib.Path(path).read_text().splitlines()]


class Metrics(PhoneTestCase):
    def setUp(self):
        self.dir = self.scratch("velkano-metrics-")
        self.metrics = self.dir / "textfile" / "velkano.prom"
        self.metrics.parent.mkdir()
        self.log = self.dir / "phones.jsonl"

    def assert_promtool_takes(self, text):
        self.assertEqual(promtool_problems(text), [], text)

    def test_two_stations_keeping_going_are_scraped_as_their_log_counts_them(self):
        failing = self.phone("--phones", "3", "--versions", "0x43", "--fault", "no-ack-pack:100@2")
        without_image = self.phone("--phones", "3", "--versions", "0x43,0x20,0x43")
        result = subprocess.run([CLI, "flash", "-p", failing.port, "-p", without_image.port, "--pack", "3",
                                 "--keep-going", "--count", "3", "--log", str(self.log), "--metrics", str(self.metrics)],
                                capture_output=True, text=True, timeout=180)
        failing.stop(timeout=2)
        without_image.stop(timeout=2)
        self.assertEqual(result.returncode, 9, result.stdout + result.stderr)
        self.assertEqual(sorted(p.name for p in self.metrics.parent.iterdir()), ["velkano.prom"], "no temporary left")
        text = self.metrics.read_text()
        self.assert_promtool_takes(text)

        exporter = NodeExporter(self.metrics.parent)
        self.addCleanup(exporter.close)
        scraped = samples(exporter.scrape())
        self.assertEqual(value(scraped, "node_textfile_scrape_error"), 0)
        def ordered(found):
            return sorted((n, sorted(l.items()), v) for n, l, v in found)
        self.assertEqual(ordered(samples(text)), ordered(s for s in scraped if s[0].startswith("velkano_")),
                         "the collector serves the file as it is")

        records = read_log(self.log)
        self.assertEqual(len(records), 6)
        host = records[0]["host"]
        self.assertEqual(value(scraped, "velkano_build_info"), 1)
        for port in (failing.port, without_image.port):
            mine = [r for r in records if r["port"] == port]
            at = {"host": host, "port": port}
            for word, label in RESULTS.items():
                self.assertEqual(value(scraped, "velkano_phones_total", **at, pack="3", result=label),
                                 sum(r["result"] == word for r in mine), (port, label))
            failures = {(r["stage"], str(r["code"])) for r in mine if r["result"] == "failed"}
            self.assertEqual({(l["stage"], l["code"]): v for n, l, v in scraped
                              if n == "velkano_phone_failures_total" and l["port"] == port},
                             {key: sum((r["stage"], str(r["code"])) == key for r in mine) for key in failures})
            flashed = [r["seconds"] for r in mine if r["result"] == "flashed"]
            self.assertEqual(value(scraped, "velkano_phone_seconds_count", **at), len(flashed))
            self.assertAlmostEqual(value(scraped, "velkano_phone_seconds_sum", **at), sum(flashed), delta=0.01)
            for bound in ("5", "10", "+Inf"):
                self.assertEqual(value(scraped, "velkano_phone_seconds_bucket", **at, le=bound),
                                 sum(s <= float(bound) + 0.0005 for s in flashed), bound)
            timed = [r for r in mine if r["rtt_median_ms"] is not None][-1]
            self.assertAlmostEqual(value(scraped, "velkano_link_rtt_median_milliseconds", **at),
                                   timed["rtt_median_ms"], delta=0.001)
            self.assertAlmostEqual(value(scraped, "velkano_link_rtt_p95_milliseconds", **at),
                                   timed["rtt_p95_ms"], delta=0.001)
            last_end = max(datetime.fromisoformat(r["time"]).timestamp() + r["seconds"] for r in mine)
            self.assertAlmostEqual(value(scraped, "velkano_last_phone_end_timestamp_seconds", **at), last_end,
                                   delta=0.01)
            self.assertEqual({l["state"]: v for n, l, v in scraped if n == "velkano_station_state" and l["port"] == port},
                             {"waiting_phone": 0, "flashing": 0, "waiting_port": 0, "ended": 1, "starting": 0,
                              "finishing": 0})
        written = value(scraped, "velkano_metrics_timestamp_seconds")
        self.assertLessEqual(abs(written - time.time()), 300)

    def test_two_flashers_files_in_one_folder_are_scraped_whole_unless_they_share_a_name(self):
        # (the --metrics-name of each flasher, None for the default; do the files collide)
        cases = [((None, None), False), (("line", None), False), (("same", "same"), True)]
        for names, collide in cases:
            with self.subTest(names=names):
                folder = self.scratch("velkano-textfile-")
                files = [folder / "line.prom", folder / "spare.prom"]
                phones = [self.phone("--phones", "1", "--versions", "0x43") for _ in files]
                runs = []
                for phone, file, name in zip(phones, files, names):
                    command = [CLI, "flash", "-p", phone.port, "--pack", "3", "--metrics", str(file)]
                    runs.append(subprocess.Popen(command + (["--metrics-name", name] if name else []),
                                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
                for run in runs:
                    out, err = run.communicate(timeout=120)
                    self.assertEqual(run.returncode, 0, out + err)
                exporter = NodeExporter(folder)
                self.addCleanup(exporter.close)
                scraped = samples(exporter.scrape())
                said = exporter.said()
                # A collision fails neither the scrape nor node_textfile_scrape_error: node_exporter
                # serves the first file's sample of a series, drops the other's and logs why.
                self.assertEqual(value(scraped, "node_textfile_scrape_error"), 0)
                self.assertEqual("was collected before with the same name and label values" in said, collide, said)
                stamps = [l["flasher"] for n, l, v in scraped if n == "velkano_metrics_timestamp_seconds"]
                files_seen = [l for n, l, v in scraped if n == "node_textfile_mtime_seconds"]
                self.assertEqual(len(files_seen), 2)
                expected = ["same"] if collide else sorted(n or f.stem for n, f in zip(names, files))
                self.assertEqual(sorted(stamps), expected, "one timestamp a flasher")
                for phone in phones:
                    phone.stop(timeout=2)
                    self.assertEqual(value(scraped, "velkano_phones_total", port=phone.port, result="flashed"), 1)

    def test_the_state_is_flashing_during_a_phone_waiting_between_phones_and_ended_after(self):
        # A long erase keeps each phone flashing, a late boot ROM keeps the station waiting.
        phone = self.phone("--phones", "2", "--versions", "0x43", "--erase-ms", "2500", "--power-on-ms", "2500")
        cli = subprocess.Popen([CLI, "flash", "-p", phone.port, "--pack", "3", "--count", "2",
                                "--metrics", str(self.metrics)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: cli.poll() is None and cli.kill())
        seen = []  # each state the file showed, in order
        texts = []
        while True:
            running = cli.poll() is None
            if self.metrics.exists():
                text = self.metrics.read_text()
                states = [l["state"] for n, l, v in samples(text) if n == "velkano_station_state" and v == 1]
                if states and (not seen or seen[-1] != states[0]):
                    seen.append(states[0])
                    texts.append(text)
            if not running:
                break
            time.sleep(0.02)
        cli.communicate(timeout=10)
        phone.stop(timeout=2)
        self.assertEqual(cli.returncode, 0)
        # The run's start is "starting" until its first wait, which the file may or may not show.
        shift = ["waiting_phone", "flashing", "waiting_phone", "flashing", "ended"]
        self.assertIn(seen, (shift, ["starting"] + shift))
        for text in texts:
            self.assert_promtool_takes(text)
        between = samples(texts[seen.index("flashing") + 1])  # the wait after the first phone
        self.assertEqual(value(between, "velkano_phones_total", port=phone.port, result="flashed"), 1,
                         "between phones the first is counted")

    def test_a_metrics_file_that_cannot_be_written_is_a_warning_and_the_line_goes_on(self):
        phone = self.phone("--phones", "2", "--versions", "0x43")
        missing = self.dir / "missing" / "velkano.prom"
        result = subprocess.run([CLI, "flash", "-p", phone.port, "--pack", "3", "-n", "2", "--log", str(self.log),
                                 "--metrics", str(missing)], capture_output=True, text=True, timeout=120)
        phone.stop(timeout=2)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([r["result"] for r in read_log(self.log)], ["flashed", "flashed"])
        warnings = [line for line in result.stderr.splitlines() if "metrics" in line]
        self.assertEqual(len(warnings), 1, result.stderr)  # once for its one cause
        self.assertRegex(warnings[0], r"^velkano-cli: warning: cannot write " + str(missing) +
                         r"\.[0-9a-f]{8}\.tmp: No such file or directory \(the metrics file; the run goes on\)$")
        self.assertFalse(missing.parent.exists())


if __name__ == "__main__":
    unittest.main()
