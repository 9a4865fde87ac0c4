#!/usr/bin/env python3
"""scripts/demo-fleet as a user runs it: as the README says (its database in a temporary folder, as
root or not), every robot's graph reaches the database and the view while nodes come and go, and
Ctrl-C stops every process it started and removes the folder; with --keep, each robot's last record is
stored and a second run keeps the first one's history beside its own.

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
POSTGRES = os.path.join(SOURCE, "scripts", "postgres-server")
ROBOTS = 2


class Demo:
    """demo-fleet running in the background, its output gathered line by line."""

    def __init__(self, keep=None):
        options = ["--keep", keep] if keep else []
        self.process = subprocess.Popen(
            [SCRIPT, str(ROBOTS), "--listen", "127.0.0.1:0", *options, "--interval", "200", "--build", BUILD],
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
        """Ctrl-C, as a user stops it."""
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=120)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.process.stdout.close()

    def end(self):
        """Stopped, should a test have failed while it ran."""
        if self.process.poll() is None:
            self.interrupt()


def psql(folder, sql):
    """`sql`'s answer from the database of the demo whose folder is `folder`."""
    env = dict(os.environ, PGPASSFILE=os.path.join(folder, "pgpass"))
    run = subprocess.run(["psql", "-X", "-At", "-F", ",", f"host={folder}/pg user=vellumor dbname=postgres", "-c", sql],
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


def demo_processes(folder, domains):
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
        if folder in cmdline or any(f"ROS_DOMAIN_ID={d}".encode() in environ for d in domains):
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


WHOLE = ("SELECT count(*) FROM vellumor.sources s WHERE s.streams = %d AND (SELECT count(*) "
         "FROM vellumor.current_nodes n WHERE n.source = s.source) >= 22")
RESTARTED = "SELECT count(DISTINCT source) FROM vellumor.records WHERE type = 'node_removed'"


def wait_for_fleet(demo, folder, run, restarted):
    """Until every robot's graph of run number `run` is stored whole and, if `restarted`, one of its
    nodes has stopped and come back since."""
    wait_until(lambda: psql(folder, WHOLE % run) == str(ROBOTS) and
               (not restarted or psql(folder, RESTARTED) == str(ROBOTS)), 120,
               "every robot's graph: " + "\n".join(demo.lines))


def stop_server(folder):
    """The demo's database server, should a failed test have left it running."""
    if os.path.isdir(os.path.join(folder, "pg", "data")):
        subprocess.run([POSTGRES, "stop", os.path.join(folder, "pg")], capture_output=True)


class DemoFleetTest(unittest.TestCase):
    def start_demo(self, keep=None):
        demo = Demo(keep)
        self.addCleanup(demo.end)
        demo.wait_for_line(r"Ctrl-C stops everything")
        return demo

    def test_as_the_readme_runs_it(self):
        demo = self.start_demo()
        found = demo.wait_for_line(r'PGPASSFILE=(\S+)/pgpass psql "host=(\S+)/pg user=vellumor dbname=postgres"')
        folder = found.group(1)
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        self.addCleanup(stop_server, folder)
        self.assertEqual(found.group(2), folder)
        # The default temporary folder, closed to others: the one the README's command uses.
        self.assertEqual(os.path.dirname(folder), tempfile.gettempdir())
        self.assertEqual(os.stat(folder).st_mode & 0o077, 0o011 if os.geteuid() == 0 else 0)
        wait_for_fleet(demo, folder, 1, restarted=True)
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
        self.assertEqual(demo_processes(folder, domains), [])
        self.assertFalse(os.path.exists(folder))

    def test_kept_runs_store_every_record_and_add_up(self):
        keep = tempfile.mkdtemp(prefix="vellumor-demo-fleet-test-")
        os.chmod(keep, 0o755)  # as root, the server runs as nobody, who must pass through
        self.addCleanup(shutil.rmtree, keep, ignore_errors=True)
        self.addCleanup(stop_server, keep)
        for run in (1, 2):
            demo = self.start_demo(keep)
            wait_for_fleet(demo, keep, run, restarted=False)
            demo.interrupt()
            self.assertEqual(demo.process.returncode, 0, "\n".join(demo.lines))
            self.assertEqual(demo_processes(keep, demo.domains()), [])

        # Each run is a stream of its own per robot, every record of its files stored.
        subprocess.run([POSTGRES, "resume", os.path.join(keep, "pg")], check=True)
        stored = psql(keep, "SELECT source, records, streams FROM vellumor.sources ORDER BY source")
        counts = recorded(keep)
        self.assertEqual(stored, "\n".join(f"{robot},{n},2" for robot, n in sorted(counts.items())))
        # Each robot's graph at the end: its two dozen nodes, less one that may have been away.
        nodes = psql(keep, "SELECT source, count(*) >= 22 FROM vellumor.current_nodes GROUP BY 1 ORDER BY 1")
        self.assertEqual(nodes, "\n".join(f"{robot},t" for robot in sorted(counts)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
