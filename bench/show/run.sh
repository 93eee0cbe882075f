#!/usr/bin/env bash
# Whole-show figures on lavapipe under Xvfb at 1280 x 720, measured side by side in one run.
# Usage: run.sh [BIN_DIR] [--rounds N] [--seconds S] [--soak MINUTES] [--only fps|cpu|heap|rss]
#   BIN_DIR holds show, show_floor, show_offscreen and the preloaded counters (default build/release/bin).
#   The programs alternate (floor, show, offscreen, floor, ...) so machine noise hits them alike.
#   --soak sets how long the resident-memory run lasts (default 1 minute).
set -euo pipefail

bin_dir=build/release/bin
rounds=3
run_seconds=10
warmup_seconds=3
soak_minutes=1
only=all
while (($#)); do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) run_seconds=$2; shift 2 ;;
    --soak) soak_minutes=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -h | --help) sed -n '2,6p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) bin_dir=$1; shift ;;
    esac
done
bin_dir=$(cd "$bin_dir" && pwd)
for file in show present_counter.so; do
    [[ -e $bin_dir/$file ]] || { echo "missing $bin_dir/$file: build the targets first" >&2; exit 1; }
done

WIDTH=1280
HEIGHT=720
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and names it on the descriptor it is given.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s $work/display ]] && break
        sleep 0.1
    done
    [[ -s $work/display ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    export DISPLAY=:$(head -n1 "$work/display")
}

# --- reading the counters -------------------------------------------------------------------------

# The 64-bit slot INDEX of a counter file (0 when the program has not written it yet).
slot() {
    local value
    value=$(od -An -t u8 -j $((8 * $2)) -N 8 "$1" 2>/dev/null | tr -d ' ')
    echo "${value:-0}"
}

# utime + stime of the main thread, in clock ticks.
main_thread_ticks() {
    awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/task/$1/stat"
}

rss_kb() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

now() { date +%s.%N; }

# --- running the programs -------------------------------------------------------------------------

# launch NAME [PRELOAD...]: starts a windowed program at 1280 x 720 with its presents counted.
launch() {
    local name=$1
    shift
    local preload=$bin_dir/present_counter.so
    for extra in "$@"; do preload+=:$extra; done
    : >"$work/presents"
    env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
        SHOW_BENCH_PRESENTS="$work/presents" SHOW_BENCH_ALLOCS="$work/allocs" \
        LD_PRELOAD="$preload" "$bin_dir/$name" >"$work/$name.out" 2>"$work/$name.err" &
    app_pid=$!
    local window
    window=$(timeout 60 xdotool search --sync --pid "$app_pid" 2>/dev/null | head -n1) ||
        { echo "$name opened no window" >&2; cat "$work/$name.err" >&2; exit 1; }
    xdotool windowsize "$window" "$WIDTH" "$HEIGHT"
    app_window=$window
    # Frames count only once the program draws at the new size.
    wait_for_presents 1
}

wait_for_presents() {
    for _ in $(seq 600); do
        (($(slot "$work/presents" 0) >= $1)) && return 0
        kill -0 "$app_pid" 2>/dev/null || { echo "the program stopped" >&2; exit 1; }
        sleep 0.1
    done
    echo "no presents" >&2
    exit 1
}

# Escape ends the show and the floor alike; a program that does not go is killed.
stop_app() {
    xdotool key --window "$app_window" Escape 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

# --- resident memory ------------------------------------------------------------------------------

measure_rss() {
    echo "== resident memory of the show over $soak_minutes minute(s), sampled each minute"
    local start presents0 presents1 t0 t1
    launch show
    start=$(now)
    printf '%8s %12s %10s\n' minute "VmRSS kB" fps
    presents0=$(slot "$work/presents" 0)
    t0=$start
    local first=
    local last=
    for ((minute = 1; minute <= soak_minutes; minute++)); do
        sleep "$(awk -v s="$start" -v m="$minute" -v n="$(now)" 'BEGIN { d = s + 60 * m - n; print (d > 0 ? d : 0) }')"
        kill -0 "$app_pid" 2>/dev/null || { echo "the show stopped after $minute minute(s)" >&2; exit 1; }
        local rss
        rss=$(rss_kb "$app_pid")
        presents1=$(slot "$work/presents" 0)
        t1=$(now)
        printf '%8d %12d %10.1f\n' "$minute" "$rss" "$(awk -v f=$((presents1 - presents0)) -v a="$t0" -v b="$t1" 'BEGIN { print f / (b - a) }')"
        presents0=$presents1
        t0=$t1
        [[ -z $first ]] && first=$rss
        last=$rss
    done
    stop_app
    echo "VmRSS after 1 minute: $first kB"
    if ((soak_minutes > 1)); then
        echo "VmRSS after $soak_minutes minutes: $last kB (change $((last - first)) kB since minute 1)"
    fi
}

start_xvfb
case $only in
all) measure_rss ;;
rss) measure_rss ;;
*) echo "unknown phase $only" >&2; exit 2 ;;
esac
