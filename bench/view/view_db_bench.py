#!/usr/bin/env python3
"""Helpers of bench/view/view-db-bench.

  view_db_bench.py history RECORDED OUT CYCLES [SEED]
      A long history of a recorded graph (JSON lines from scripts/record-graph): its graph whole
      in the first cycle, then CYCLES cycles 800 ms apart in which two nodes leave and the two
      that left the cycle before come back, each with the topics it touches stated again (as the
      agent writes them when their endpoint lists change), but for those of more than 100 endpoints
      (/rosout, /parameter_events: a megabyte each in a 25-robot graph, which would make the history
      gigabytes).

  view_db_bench.py jumps URL SOURCE JUMPS [SEED]
      Times vellumor-view --db's answers for SOURCE: the first status (the index of its cycles
      read from the database), then JUMPS jumps to random cycles asked as the page asks them
      (the whole graph, and the change from the cycle shown before), then JUMPS steps of one cycle
      forward, as a dragged slider asks them. Prints median, p99, max.
"""
import http.client
import json
import os
import random
import statistics
import sys
import time
import urllib.parse


def endpoints(topic):
    properties = topic["properties"]
    return len(properties["publishers"]) + len(properties["subscribers"])


def history(recorded, out, cycles, seed=1):
    entries = {}
    for line in open(recorded, encoding="utf-8"):
        record = json.loads(line)
        kind = record["type"].split("_")[0]
        key = (kind, record.get("namespace", ""), record.get("name", ""))
        if record["type"].endswith("_added"):
            entries[key] = record
        elif record["type"].endswith("_removed"):
            entries.pop(key, None)
    nodes = [k for k in entries if k[0] == "node"]
    touches = {}
    for key in nodes:
        props = entries[key]["properties"]
        touches[key] = [("topic", "", t) for part in ("publishers", "subscribers") for t in props[part]
                        if ("topic", "", t) in entries and endpoints(entries[("topic", "", t)]) <= 100]
    rng = random.Random(seed)
    ts = 1797330108000
    with open(out, "w", encoding="utf-8") as f:
        def write(record):
            f.write(json.dumps(dict(record, ts=ts), separators=(",", ":")) + "\n")
        for record in entries.values():
            write(record)
        gone = []
        for _ in range(cycles):
            ts += 800
            back, gone = gone, rng.sample([k for k in nodes if k not in gone], 2)
            for key in gone:
                write({"type": "node_removed", "name": key[2], "namespace": key[1]})
            for key in back:
                write(entries[key])
            for key in gone + back:
                for topic in touches[key]:
                    write(entries[topic])


def jumps(url, source, count, seed=1):
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port)
    quoted = urllib.parse.quote(source)

    def get(path):
        started = time.perf_counter()
        connection.request("GET", path)
        response = connection.getresponse()
        body = response.read()
        took = (time.perf_counter() - started) * 1000  # to the last byte, before parsing it here
        if response.status != 200:
            sys.exit(f"{path}: {response.status} {body[:200]!r}")
        return json.loads(body), took, len(body)

    status, first, _ = get(f"/api/status?source={quoted}")
    cycles = status["cycles"]
    rng = random.Random(seed)
    whole, delta, sizes = [], [], []
    for _ in range(count):
        cycle = rng.randrange(cycles)
        _, took, size = get(f"/api/graph?source={quoted}&cycle={cycle}")
        whole.append(took)
        sizes.append(size)
        target = rng.randrange(cycles)
        _, took, _ = get(f"/api/graph?source={quoted}&cycle={target}&since={cycle}")
        delta.append(took)

    # The slider dragged: one cycle forward at a time, from a random cycle.
    steps = []
    cycle = rng.randrange(max(1, cycles - count))
    get(f"/api/graph?source={quoted}&cycle={cycle}")
    for _ in range(min(count, cycles - 1 - cycle)):
        _, took, _ = get(f"/api/graph?source={quoted}&cycle={cycle + 1}&since={cycle}")
        steps.append(took)
        cycle += 1

    def figures(values):
        values = sorted(values)
        p99 = values[min(len(values) - 1, int(len(values) * 0.99))]
        return f"median {statistics.median(values):.0f} ms, p99 {p99:.0f} ms, max {values[-1]:.0f} ms"

    load = os.getloadavg()[0]
    print(f"{source}: {cycles} cycles, {status['records']} records; first status (index read) {first:.0f} ms;"
          f" load {load:.1f} at the end")
    print(f"  jump, whole graph ({statistics.median(sizes) / 1e3:.0f} kB): {figures(whole)}")
    print(f"  jump from the cycle shown (delta): {figures(delta)}")
    if steps:
        print(f"  one cycle forward (delta): {figures(steps)}")


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "history":
        history(sys.argv[2], sys.argv[3], int(sys.argv[4]), *(int(a) for a in sys.argv[5:6]))
    elif len(sys.argv) >= 5 and sys.argv[1] == "jumps":
        jumps(sys.argv[2], sys.argv[3], int(sys.argv[4]), *(int(a) for a in sys.argv[5:6]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
