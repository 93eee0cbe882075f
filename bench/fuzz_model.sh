#!/usr/bin/env bash
# Fuzzes the model loader for SECONDS (default 60) from the seed corpus and prints the number of
# executions and of findings (crashes, hangs, out-of-memory); findings are kept in build/fuzz-findings.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${FUZZ_BUILD_DIR:-build/fuzz}"
if [[ -z "${FUZZ_BUILD_DIR:-}" ]]; then
  cmake --preset fuzz >/dev/null
fi
cmake --build "$build" --target fuzz_model >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
findings="$root/build/fuzz-findings"
mkdir -p "$findings"
log="$work/fuzz.log"
status=0
"$build/bin/fuzz_model" -dict=fuzz/glb.dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work" fuzz/corpus >"$log" 2>&1 || status=$?
executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
found=0
for artifact in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
  [[ -e "$artifact" ]] || continue
  cp "$artifact" "$findings/"
  found=$((found + 1))
done
echo "seconds: $seconds"
echo "executions: ${executions:-unknown}"
echo "findings: $found"
if [[ $found -ne 0 || $status -ne 0 ]]; then
  grep -m 5 -E "ERROR|SUMMARY|runtime error" "$log" || true
  exit 1
fi
