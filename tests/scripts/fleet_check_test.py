#!/usr/bin/env python3
"""vellumor-check on the 10-robot fleet recorded with scripts/record-graph: the healthy fleet has no
error and no warning; `robot_fleet.py --faults` shows exactly its faults. Every endpoint without a
counterpart it reports (dangling, info) is one the fleet's commands describe.

  fleet_check_test.py <source dir> <build dir>
"""
import importlib.machinery
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD = sys.argv[1], sys.argv[2]
FLEET = os.path.join(SOURCE, "tools", "graph-peer", "robot_fleet.py")
CHECK = os.path.join(BUILD, "tools", "vellumor-check", "vellumor-check")
ROBOTS = 10


def load_record_graph():
    """scripts/record-graph's reading of graph-peer commands, so the test expands names as it does."""
    path = os.path.join(SOURCE, "scripts", "record-graph")
    loader = importlib.machinery.SourceFileLoader("record_graph", path)
    spec = importlib.util.spec_from_loader("record_graph", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


RECORD_GRAPH = load_record_graph()


def fleet_lines(*options):
    return subprocess.run([sys.executable, FLEET, "--robots", str(ROBOTS), *options], check=True,
                          capture_output=True, text=True).stdout.splitlines()


def record(lines, out):
    run = subprocess.run([os.path.join(SOURCE, "scripts", "record-graph"), "--build", BUILD, out],
                         input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=900)
    if run.returncode != 0:
        raise AssertionError("record-graph failed: " + run.stderr)


def infrastructure_or_hidden(topic):
    last = topic.rsplit("/", 1)[-1]
    return (topic in ("/rosout", "/parameter_events") or last in ("tf_static", "transition_event")
            or "/_action/" in topic or "/_" in topic)


def one_sided_topics(lines):
    """The topics the commands leave with publishers only or subscriptions only (what the graph
    holds at the end: `del` removes a node), apart from infrastructure and hidden names."""
    nodes = {}
    for line in lines:
        words = line.split()
        if not words or words[0] == "---":
            continue
        node = RECORD_GRAPH.fully_qualified(words[1])
        if words[0] == "node":
            nodes[node] = RECORD_GRAPH.endpoint_items(words[2:], node)
        elif words[0] == "del" and len(words) == 2:
            nodes.pop(node)
        else:
            raise AssertionError("unexpected command " + line)
    publishers, subscriptions = set(), set()
    for items in nodes.values():
        for role, name in items:
            (publishers if role == "pub" else subscriptions if role == "sub" else set()).add(name)
    return {topic for topic in publishers ^ subscriptions if not infrastructure_or_hidden(topic)}


def check(recording, *options):
    return subprocess.run([CHECK, *options, recording], capture_output=True, text=True, timeout=300)


def standing(recording):
    """The problems standing at the end, by (severity, code, subject), from the --events lines."""
    run = check(recording, "--events")
    if run.returncode not in (0, 1):
        raise AssertionError("vellumor-check --events failed: " + run.stderr)
    problems = {}
    for line in run.stdout.splitlines():
        event = json.loads(line)
        key = (event["severity"], event["code"], event["subject"])
        if event["event"] == "begin":
            problems[key] = event["detail"]
        else:
            del problems[key]
    return problems


def show(table):
    """The table without its info lines, for whoever reads the test's output."""
    print("".join(line for line in table.splitlines(True) if not line.startswith("info ")))


def of_severity(problems, severity):
    return {(code, subject) for (level, code, subject) in problems if level == severity}


class FleetCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.faulty_lines = fleet_lines("--faults")
        # The healthy fleet, then the faulty one's late operator after its wait: the recording goes on
        # past the grace, so that whatever the healthy fleet shows has had the time to begin.
        cls.healthy_lines = fleet_lines() + cls.faulty_lines[-2:]
        assert cls.healthy_lines[-2].startswith("--- ") and "_ros2cli" in cls.healthy_lines[-1]
        cls.healthy = os.path.join(cls.folder.name, "healthy.rec")
        cls.faulty = os.path.join(cls.folder.name, "faulty.rec")
        record(cls.healthy_lines, cls.healthy)
        record(cls.faulty_lines, cls.faulty)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def assert_dangling_as_commanded(self, problems, lines):
        dangling = {subject for code, subject in of_severity(problems, "info") if code == "dangling"}
        self.assertEqual(of_severity(problems, "info"), {("dangling", topic) for topic in dangling})
        self.assertEqual(dangling, one_sided_topics(lines))

    def test_the_healthy_fleet_has_no_error_and_no_warning(self):
        problems = standing(self.healthy)
        self.assertNotEqual(problems, {}, "nothing at all: did the recording outlast the grace?")
        self.assertEqual(of_severity(problems, "error"), set())
        self.assertEqual(of_severity(problems, "warning"), set())
        self.assert_dangling_as_commanded(problems, self.healthy_lines)
        table = check(self.healthy)
        self.assertEqual(table.returncode, 0, table.stdout + table.stderr)
        show(table.stdout)

    def test_the_faulty_fleet_shows_exactly_its_faults(self):
        problems = standing(self.faulty)
        self.assertEqual(of_severity(problems, "error"), {
            ("qos_incompatible", "/robot3/scan -> /robot3/amcl"),  # best effort scan, reliable amcl
            ("node_gone", "/robot7/controller_server"),
        })
        self.assertEqual(of_severity(problems, "warning"), {
            ("near_miss", "/robot5/cmd_vel_smothed ~ /robot5/cmd_vel_smoothed"),  # the remap typo
            ("many_servers", "/robot8/map_server/map"),  # the second map server
            # The controller served it; bt_navigator still calls it.
            ("no_server", "/robot7/follow_path"),
        })
        qos = problems[("error", "qos_incompatible", "/robot3/scan -> /robot3/amcl")]
        self.assertIn("/robot3/lidar_driver (reliability best effort \u2192 reliable)", qos["message"])
        servers = problems[("warning", "many_servers", "/robot8/map_server/map")]
        self.assertEqual(sorted(servers["servers"]), ["/robot8/map_server", "/robot8/map_server_backup"])
        # The typo leaves both topics one-sided, and the leave takes the controller's topics along.
        self.assert_dangling_as_commanded(problems, self.faulty_lines)
        table = check(self.faulty)
        self.assertEqual(table.returncode, 1, table.stdout + table.stderr)
        show(table.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
