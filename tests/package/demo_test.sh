#!/usr/bin/env bash
# The last step of the README's first command: scripts/demo starts its graph (on loopback, in a
# domain of its own) and the agent's records of every demo node reach standard output.
#   demo_test.sh <source dir> <build dir>
set -euo pipefail
source=$1
build=$2
records=$(mktemp)
trap 'rm -f "$records"' EXIT
lasting=(talker listener adder caller)

# Reads until each lasting node has been added; the demo ends at the agent's next write. The
# timeout only stops a demo that never shows them. (A shell loop: awk may wait for a full buffer
# of input before it looks at a line.)
BUILD_DIR=$build timeout 120 "$source/scripts/demo" --demo |
  {
    declare -A missing=()
    for node in "${lasting[@]}"; do missing[$node]=1; done
    while IFS= read -r record; do
      printf '%s\n' "$record"
      for node in "${!missing[@]}"; do
        [[ $record == *"\"type\":\"node_added\",\"name\":\"$node\",\"namespace\":\"/demo\""* ]] && unset "missing[$node]"
      done
      if ((${#missing[@]} == 0)); then break; fi
    done
  } >"$records" || true

failures=0
for node in "${lasting[@]}"; do
  grep -q "\"type\":\"node_added\",\"name\":\"$node\",\"namespace\":\"/demo\"" "$records" ||
    { echo "FAIL: no node_added record of /demo/$node" >&2; failures=$((failures + 1)); }
done
((failures == 0)) || { echo "records seen:" >&2; cat "$records" >&2; exit 1; }
