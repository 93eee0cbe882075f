#!/usr/bin/env bash
# The show's start-up step by step under Xvfb, with SDL's audio written to /dev/null.
# Usage: run.sh [BIN_DIR] [--runs N] [--warmup W] [--in-process]
#   BIN_DIR holds startup_bench and the model beside it (default build/release/bin).
#   Each run is a fresh process (default 9 runs, after W = 1 discarded warm-up run);
#   --in-process instead makes N fresh set-ups one after another in a single process.
set -euo pipefail

bin_dir=build/release/bin
runs=9
warmup=1
in_process=false
while (($#)); do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --in-process) in_process=true; shift ;;
    -h | --help) sed -n '2,6p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) bin_dir=$1; shift ;;
    esac
done
bench=$(cd "$bin_dir" && pwd)/startup_bench
[[ -x $bench ]] || { echo "missing $bench: build the startup_bench target first" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and names it on the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

for ((run = 0; run < warmup; run++)); do
    "$bench" --raw >/dev/null
done
if $in_process; then
    "$bench" --runs "$runs"
else
    : >"$work/records"
    for ((run = 0; run < runs; run++)); do
        "$bench" --raw >>"$work/records"
    done
    "$bench" --summarise "$work/records" "a fresh process each, after $warmup discarded"
fi
