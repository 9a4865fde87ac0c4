#!/usr/bin/env bash
# `cmake --install` into a scratch prefix gives the layout ROS 2 tools and users expect:
# the programs on PATH and in lib/<package> (ros2 run), the launch file and package.xml in
# share/<package>, the resource-index marker, the docs and the man pages.
#   install_tree_test.sh <build dir>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for program in bin/vellumor-bin bin/vellumor-decode bin/vellumor-check \
               lib/vellumor/vellumor-bin lib/vellumor/vellumor-decode lib/vellumor/graph-peer; do
  [[ -f $prefix/$program && -x $prefix/$program ]] || fail "$program is not an installed program"
done
# The viewer, where this build has it.
if [[ -x $build/tools/vellumor-view/vellumor-view ]]; then
  for program in bin/vellumor-view lib/vellumor/vellumor-view; do
    [[ -x $prefix/$program ]] || fail "$program is not an installed program"
  done
fi
[[ ! -e $prefix/bin/graph-peer ]] || fail "graph-peer is on PATH; it belongs in lib/vellumor only"
for file in share/vellumor/package.xml share/vellumor/launch/vellumor.launch.py \
            share/ament_index/resource_index/packages/vellumor \
            share/doc/vellumor/README.md share/doc/vellumor/LICENSE share/doc/vellumor/binary-format.md; do
  [[ -f $prefix/$file ]] || fail "$file is missing"
done

# The program ros2 run starts is the agent itself, and runs from the install tree.
version=$("$prefix/lib/vellumor/vellumor-bin" --version) || fail "lib/vellumor/vellumor-bin --version failed"
[[ $version == "vellumor-bin "* ]] || fail "lib/vellumor/vellumor-bin --version printed '$version'"

if command -v python3 >/dev/null; then
  python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read(), sys.argv[1])' \
    "$prefix/share/vellumor/launch/vellumor.launch.py" || fail "the launch file does not parse"
else
  echo "python3 is missing: the launch file is not parsed" >&2
fi

# Man pages, when help2man was there at build time: made from --help, so every option is in them.
if grep -q '^HELP2MAN:FILEPATH=/' "$build/CMakeCache.txt"; then
  page=$prefix/share/man/man1/vellumor-bin.1
  if [[ -f $page ]]; then
    for option in --node --interval --format --help --version; do
      grep -qe "${option//-/\\\\-}" "$page" || fail "vellumor-bin.1 lacks $option"
    done
    grep -q '^\.SH "EXIT STATUS"' "$page" || fail "vellumor-bin.1 lacks its EXIT STATUS section"
  else
    fail "share/man/man1/vellumor-bin.1 is missing"
  fi
  [[ -f $prefix/share/man/man1/vellumor-decode.1 ]] || fail "share/man/man1/vellumor-decode.1 is missing"
  [[ -f $prefix/share/man/man1/vellumor-check.1 ]] || fail "share/man/man1/vellumor-check.1 is missing"
fi

((failures == 0)) && echo "install tree: ok"
exit $((failures > 0))
