#!/bin/bash
# Runs one compile or link command and appends "cpu-seconds wall-seconds output" to the log
# given first (TAVIK_COST_LOG builds, cmake/build_cost.sh).
log=$1
shift
out=""
prev=""
for a in "$@"; do
  [ "$prev" = "-o" ] && out=$a
  prev=$a
done
start=$(date +%s%N)
"$@"
rc=$?
end=$(date +%s%N)
# The second line of `times` is the children's user and system time ("0m4.120s 0m0.310s");
# `times` must run in this shell, not in a pipeline's subshell.
tmp=$(mktemp)
times > "$tmp"
tail -n 1 "$tmp" | awk -v wall=$(((end - start) / 1000000)) -v out="$out" '
  function secs(x) { split(x, p, "m"); return p[1] * 60 + p[2] }
  { printf "%.2f %.2f %s\n", secs($1) + secs($2), wall / 1000, out }' >> "$log"
rm -f "$tmp"
exit $rc
