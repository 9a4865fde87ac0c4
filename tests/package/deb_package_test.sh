#!/usr/bin/env bash
# CPack's .deb: its dependencies are Debian package names, and the programs unpacked from it
# (dpkg -x, no installation) run: version, decoding, and the agent's own records on a private
# loopback domain decoded by the packaged vellumor-decode.
#   deb_package_test.sh <build dir> <source dir>
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; exit 1; }
debs=("$scratch"/out/vellumor_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || { echo "FAIL: no single .deb in $scratch/out" >&2; exit 1; }
deb=${debs[0]}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libddsc libutf8proc; do
  grep -q "\b$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# Every entry is a Debian package name, possibly with a version: no file or CMake target names.
while read -r entry; do
  [[ $entry =~ ^[a-z0-9][a-z0-9+.-]+(\ \([<>=]+\ [^\)]+\))?$ ]] || fail "'$entry' is not a Debian dependency"
done < <(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ *$//')

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/vellumor-bin usr/bin/vellumor-decode usr/lib/vellumor/vellumor-bin \
            usr/share/vellumor/launch/vellumor.launch.py usr/share/doc/vellumor/README.md; do
  [[ -e $root/$file ]] || fail "$file is not in the package"
done

version=$("$root/usr/bin/vellumor-bin" --version) || fail "vellumor-bin --version failed"
[[ $version == "vellumor-bin "* ]] || fail "vellumor-bin --version printed '$version'"
empty=$("$root/usr/bin/vellumor-decode" </dev/null) || fail "vellumor-decode of an empty stream failed"
[[ -z $empty ]] || fail "vellumor-decode of an empty stream printed '$empty'"

# The packaged agent on a domain of its own, kept on loopback; its first records hold its own node.
export CYCLONEDDS_URI="file://$source_dir/scripts/cyclonedds-loopback.xml"
ROS_DOMAIN_ID=$("$source_dir/scripts/cyclonedds-domain")
export ROS_DOMAIN_ID
timeout -s INT 5 "$root/usr/bin/vellumor-bin" -f bitcode -i 100 --node /packaged/_test >"$scratch/records.bin" || true
"$root/usr/bin/vellumor-decode" "$scratch/records.bin" >"$scratch/records.json" ||
  fail "vellumor-decode failed on the packaged agent's records"
grep -q '"type":"node_added","name":"packaged","namespace":"/_test"' "$scratch/records.json" ||
  fail "the packaged agent's records lack its own node: $(head -c 500 "$scratch/records.json")"

((failures == 0)) && echo "deb package: ok ($(basename "$deb"), $(stat -c %s "$deb") bytes)"
exit $((failures > 0))
