#!/usr/bin/env python3
"""scripts/demo-fleet as a user runs it: every robot's graph reaches the database and the view while
nodes come and go; Ctrl-C stops every process it started, with each robot's last record stored; a
second run keeps the first one's history beside its own.

  demo_fleet_test.py <source dir> <build dir>
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

SOURCE, BUILD = sys.argv[1], sys.argv[2]
SCRIPT = os.path.join(SOURCE, "scripts", "demo-fleet")
DECODE = os.path.join(BUILD, "tools", "vellumor-decode", "vellumor-decode")
POSTGRES = os.path.join(SOURCE, "tests", "store", "postgres-server")
ROBOTS = 2


class Demo:
    """demo-fleet running in the background, its output gathered line by line."""

    def __init__(self, keep):
        self.process = subprocess.Popen(
            [SCRIPT, str(ROBOTS), "--listen", "127.0.0.1:0", "--keep", keep, "--interval", "200", "--build", BUILD],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def wait_for_line(self, pattern, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for line in self.lines:
                found = re.search(pattern, line)
                if found:
                    return found
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError(f"no line like {pattern!r}:\n" + "\n".join(self.lines))

    def domains(self):
        return [int(m.group(1)) for m in (re.search(r"in ROS domain (\d+)", l) for l in self.lines) if m]

    def interrupt(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=120)
        self.process.stdout.close()

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def psql(keep, sql):
    env = dict(os.environ, PGPASSFILE=os.path.join(keep, "pgpass"))
    run = subprocess.run(["psql", "-X", "-At", "-F", ",", f"host={keep}/pg user=vellumor dbname=postgres", "-c", sql],
                         capture_output=True, text=True, env=env)
    return run.stdout.strip() if run.returncode == 0 else None


def wait_until(check, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.5)
    raise AssertionError("timed out waiting for " + what)


def get_json(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return json.load(answer)


def demo_processes(keep, domains):
    """Processes of the demo still running: those naming its folder, or in one of its ROS domains."""
    left = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
        except OSError:
            continue
        if keep in cmdline or any(f"ROS_DOMAIN_ID={d}".encode() in environ for d in domains):
            left.append(f"{pid}: {cmdline}")
    return left


def recorded(keep):
    """Records in each robot's files, by robot."""
    counts = {}
    for name in sorted(os.listdir(keep)):
        if name.endswith(".bin"):
            robot = name.split("-")[0]
            run = subprocess.run([DECODE, os.path.join(keep, name)], capture_output=True, check=True)
            counts[robot] = counts.get(robot, 0) + run.stdout.count(b"\n")
    return counts


class DemoFleetTest(unittest.TestCase):
    def setUp(self):
        self.keep = tempfile.mkdtemp(prefix="vellumor-demo-fleet-test-")
        os.chmod(self.keep, 0o755)

    def tearDown(self):
        if os.path.isdir(os.path.join(self.keep, "pg", "data")):
            subprocess.run([POSTGRES, "stop", os.path.join(self.keep, "pg")], capture_output=True)
        shutil.rmtree(self.keep, ignore_errors=True)

    def run_demo(self, run):
        """demo-fleet's run number `run`, once every robot's graph of this run is stored whole and, in
        the first, one of its nodes has stopped and come back since."""
        demo = Demo(self.keep)
        whole = ("SELECT count(*) FROM vellumor.sources s WHERE s.streams = %d AND (SELECT count(*) "
                 "FROM vellumor.current_nodes n WHERE n.source = s.source) >= 22" % run)
        restarted = "SELECT count(DISTINCT source) FROM vellumor.records WHERE type = 'node_removed'"
        try:
            demo.wait_for_line(r"Ctrl-C stops everything")
            wait_until(lambda: psql(self.keep, whole) == str(ROBOTS) and
                       (run > 1 or psql(self.keep, restarted) == str(ROBOTS)), 120,
                       "every robot's graph: " + "\n".join(demo.lines))
        except BaseException:
            demo.kill()
            raise
        return demo

    def test_the_fleet_is_stored_whole_and_stops_whole(self):
        demo = self.run_demo(1)
        domains = demo.domains()
        self.assertEqual(len(domains), ROBOTS)
        # The view on the database: every robot, and a robot's graph with its own nodes.
        address = demo.wait_for_line(r"vellumor-view: open (http://\S+)").group(1)
        sources = get_json(address + "api/sources")["sources"]
        self.assertEqual([s["name"] for s in sources], [f"robot{k}" for k in range(1, ROBOTS + 1)])
        graph = get_json(address + "api/graph?source=robot2")["graph"]
        self.assertIn("/robot2", {node["namespace"] for node in graph["nodes"]})
        demo.interrupt()
        self.assertEqual(demo.process.returncode, 0, "\n".join(demo.lines))
        self.assertEqual(demo_processes(self.keep, domains), [])

        # A second run: a new stream per robot beside the first.
        demo = self.run_demo(2)
        demo.interrupt()
        self.assertEqual(demo.process.returncode, 0, "\n".join(demo.lines))

        subprocess.run([POSTGRES, "resume", os.path.join(self.keep, "pg")], check=True)
        stored = psql(self.keep, "SELECT source, records, streams FROM vellumor.sources ORDER BY source")
        counts = recorded(self.keep)
        self.assertEqual(stored, "\n".join(f"{robot},{n},2" for robot, n in sorted(counts.items())))
        # Each robot's graph at the end: its two dozen nodes, less one that may have been away.
        nodes = psql(self.keep, "SELECT source, count(*) >= 22 FROM vellumor.current_nodes GROUP BY 1 ORDER BY 1")
        self.assertEqual(nodes, "\n".join(f"{robot},t" for robot in sorted(counts)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
