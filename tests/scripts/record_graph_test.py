#!/usr/bin/env python3
"""scripts/record-graph as tests and benchmarks use it: a fleet spread over several peers and changed
between `---` lines shows the change in distinct cycles, and `--- SECONDS` that much later; both
formats; a peer's error and Ctrl-C leave no file and no process.

  record_graph_test.py <source dir> <build dir>
"""
import glob
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE, BUILD = sys.argv[1], sys.argv[2]
SCRIPT = os.path.join(SOURCE, "scripts", "record-graph")
FLEET = os.path.join(SOURCE, "tools", "graph-peer", "robot_fleet.py")
DECODE = os.path.join(BUILD, "tools", "vellumor-decode", "vellumor-decode")


def fleet_commands(robots):
    return subprocess.run([sys.executable, FLEET, "--robots", str(robots)], check=True, capture_output=True,
                          text=True).stdout.splitlines()


def running_in_group(pgid):
    """The processes of group pgid still running (zombies have ended)."""
    listing = subprocess.run(["ps", "-o", "stat=,args=", "-g", str(pgid)], capture_output=True, text=True).stdout
    return [line for line in listing.splitlines() if line.strip() and not line.strip().startswith("Z")]


class RecordGraphTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.folder.name, "graph.rec")

    def tearDown(self):
        self.folder.cleanup()

    def start(self, *options):
        # A session of its own: whatever record-graph leaves running would still be in its group.
        return subprocess.Popen([SCRIPT, "--build", BUILD, *options, self.out], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)

    def record(self, lines, *options):
        process = self.start(*options)
        out, err = process.communicate("\n".join(lines) + "\n", timeout=500)
        return process, err

    def assert_left_nothing(self, process):
        self.assertEqual(running_in_group(process.pid), [], "record-graph left processes running")
        self.assertEqual(os.listdir(self.folder.name), [], "a file was left")

    def test_a_change_after_a_wait_lands_in_later_cycles(self):
        fleet = fleet_commands(1)
        amcl = next(line for line in fleet if line.startswith("node /robot1/amcl "))
        # Small peers, so that the fleet spreads over several and `del` must find amcl's.
        process, err = self.record(fleet + ["---", "del /robot1/amcl", "---", amcl], "--peer-entities", "600")
        self.assertEqual(process.returncode, 0, err)
        cycles = {}
        with open(self.out) as recording:
            for line in recording:
                record = json.loads(line)
                cycles.setdefault(record["ts"], []).append(record)
        order = sorted(cycles)

        def cycles_with(kind):
            return [order.index(ts) for ts, records in cycles.items()
                    if any(r["type"] == kind and r["namespace"] == "/robot1" and r["name"] == "amcl"
                           for r in records)]

        # node_added also carries a node's later changes: one may come in several cycles.
        added, removed = cycles_with("node_added"), cycles_with("node_removed")
        self.assertEqual(len(removed), 1)
        self.assertLess(min(added), removed[0])
        self.assertGreater(max(added), removed[0])
        # Every node of the fleet was recorded before the change.
        first = {(r["namespace"], r["name"]) for ts in order[:removed[0]] for r in cycles[ts]
                 if r["type"] == "node_added"}
        for line in fleet:
            namespace, _, name = line.split()[1].rpartition("/")
            self.assertIn((namespace or "/", name), first)
        self.assert_left_nothing_but_out()

    def assert_left_nothing_but_out(self):
        self.assertEqual(os.listdir(self.folder.name), ["graph.rec"])

    def test_a_wait_with_seconds_puts_that_much_quiet_between_the_parts(self):
        process, err = self.record(["node /a/talker pub /chatter std_msgs/msg/String", "--- 2.5",
                                    "node /b/listener sub /chatter std_msgs/msg/String"])
        self.assertEqual(process.returncode, 0, err)
        with open(self.out) as recording:
            records = [json.loads(line) for line in recording]
        listener = [r["ts"] for r in records if r.get("name") == "listener"]
        before = [r["ts"] for r in records if r["ts"] < min(listener)]
        self.assertGreaterEqual(min(listener) - max(before), 2500)
        self.assert_left_nothing_but_out()

    def test_bitcode_recording_decodes_to_the_graph(self):
        process, err = self.record(["node /a/talker pub /chatter std_msgs/msg/String",
                                    "node /b/listener sub /chatter std_msgs/msg/String best_effort",
                                    "---", "del /b/listener sub /chatter"], "--format", "bitcode")
        self.assertEqual(process.returncode, 0, err)
        graph = json.loads(subprocess.run([DECODE, "--at", "end", self.out], check=True,
                                          capture_output=True).stdout)
        nodes = {(n["namespace"], n["name"]): n["properties"] for n in graph["nodes"]}
        self.assertEqual(nodes[("/a", "talker")]["publishers"], {"/chatter": "std_msgs/msg/String"})
        self.assertEqual(nodes[("/b", "listener")]["subscribers"], {})
        self.assert_left_nothing_but_out()

    def test_a_peer_error_fails_and_leaves_nothing(self):
        process, err = self.record(["node /a/talker pub /chatter std_msgs/msg/String", "del /nobody"])
        self.assertEqual(process.returncode, 1)
        self.assertIn("line 2: del /nobody: graph-peer answered 'error: no node /nobody'", err)
        self.assert_left_nothing(process)

    def test_ctrl_c_stops_everything_and_leaves_nothing(self):
        process = self.start()
        process.stdin.write("node /a/talker pub /chatter std_msgs/msg/String\n")
        process.stdin.flush()
        # Mid-recording: the agent has written into its temporary file; input is still open.
        deadline = time.monotonic() + 120
        while not any(os.path.getsize(path) > 0 for path in glob.glob(os.path.join(self.folder.name, ".*"))):
            self.assertLess(time.monotonic(), deadline, "nothing recorded")
            time.sleep(0.1)
        process.send_signal(signal.SIGINT)  # to record-graph alone: it must stop its children itself
        _, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 130, err)
        self.assert_left_nothing(process)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
