#!/usr/bin/env bash
# Whole-show figures on lavapipe under Xvfb at 1280 x 720, measured side by side in one run.
# Usage: run.sh [BIN_DIR] [--rounds N] [--seconds S] [--warmup W] [--soak MINUTES] [--only fps|heap|heaptrack|rss]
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
    --warmup) warmup_seconds=$2; shift 2 ;;
    --soak) soak_minutes=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -h | --help) sed -n '2,6p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) bin_dir=$1; shift ;;
    esac
done
bin_dir=$(cd "$bin_dir" && pwd)
for file in show show_floor show_offscreen present_counter.so alloc_counter.so; do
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

# Escape ends the show and the floor alike; a program still there after SECONDS (default 10) is killed.
stop_app() {
    xdotool key --window "$app_window" Escape 2>/dev/null || true
    for _ in $(seq $((10 * ${1:-10}))); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

# --- sampling ------------------------------------------------------------------------------------

ticks_per_second=$(getconf CLK_TCK)

# One line: wall time, presents, main-thread ticks, whole-process ticks, allocations (all, own), submits,
# and the main thread's time on a CPU in nanoseconds from schedstat (finer than the ticks).
sample() {
    local process
    process=$(awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$app_pid/stat")
    echo "$(now) $(slot "$work/presents" 0) $(main_thread_ticks "$app_pid") $process" \
        "$(slot "$work/allocs" 0) $(slot "$work/allocs" 1) $(slot "$work/allocs" 3)" \
        "$(awk '{ print $1 }' "/proc/$app_pid/task/$app_pid/schedstat")"
}

# Runs NAME (a windowed program) with PRELOADS, lets it warm up, and prints the difference of two
# samples run_seconds apart.
measure_window() {
    local name=$1
    shift
    launch "$name" "$@"
    sleep "$warmup_seconds"
    local before after
    before=$(sample)
    sleep "$run_seconds"
    after=$(sample)
    local geometry
    geometry=$(xdotool getwindowgeometry "$app_window" | awk '/Geometry/ { print $2 }')
    stop_app
    [[ $geometry == "${WIDTH}x${HEIGHT}" ]] || { echo "$name drew at $geometry, not ${WIDTH}x${HEIGHT}" >&2; exit 1; }
    paste -d' ' <(tr ' ' '\n' <<<"$before") <(tr ' ' '\n' <<<"$after") | awk '{ printf "%s ", $2 - $1 } END { print "" }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# --- frame rates and the application thread ------------------------------------------------------

measure_rates() {
    echo "== frame rates at ${WIDTH}x${HEIGHT}: $rounds rounds of floor, show, offscreen; ${run_seconds}s each after ${warmup_seconds}s"
    printf '%5s %10s %10s %10s %11s %14s %11s %12s\n' round "floor fps" "show fps" "offscr fps" show/floor \
        "show/offscr ft" "main cpu %" "proc cpu s/fr"
    : >"$work/rounds"
    for ((round = 1; round <= rounds; round++)); do
        local floor show offscreen
        floor=($(measure_window show_floor))
        show=($(measure_window show))
        offscreen=($("$bin_dir/show_offscreen" --seconds "$run_seconds" --warmup "$warmup_seconds" 2>/dev/null))
        # offscreen prints: frames N seconds S fps F thread_cpu_seconds C
        awk -v round="$round" -v tck="$ticks_per_second" \
            -v ft="${floor[0]}" -v fp="${floor[1]}" -v fn="${floor[7]}" \
            -v st="${show[0]}" -v sp="${show[1]}" -v sm="${show[2]}" -v sa="${show[3]}" -v sn="${show[7]}" \
            -v of="${offscreen[5]}" -v oc="${offscreen[7]}" -v os="${offscreen[3]}" -v on="${offscreen[1]}" '
            BEGIN {
                floor_fps = fp / ft; show_fps = sp / st
                main_share = sm / tck / st
                printf "%5d %10.2f %10.2f %10.2f %11.3f %14.3f %11.2f %12.3f\n", round, floor_fps, show_fps, of,
                    show_fps / floor_fps, of / show_fps, 100 * main_share, sa / tck / sp
                print floor_fps, show_fps, of, show_fps / floor_fps, of / show_fps, main_share,
                    sm / tck / sp, 1 / show_fps, oc / on, os / on, sn / 1e9 / st, fn / 1e9 / ft > "/dev/stderr"
            }' 2>>"$work/rounds"
    done
    local column
    column() { awk -v c="$1" '{ print $c }' "$work/rounds" | median; }
    echo "medians over $rounds rounds:"
    echo "  floor $(column 1) fps, show $(column 2) fps, offscreen $(column 3) fps"
    echo "  show fps / floor fps:                          $(column 4)"
    echo "  show frame time / offscreen frame time:        $(column 5)   (goal 1.1 or less)"
    awk -v share="$(column 6)" -v cpu="$(column 7)" -v ft="$(column 8)" 'BEGIN {
        printf "  show main thread CPU per frame: %.2f ms of a %.1f ms frame = %.2f%%   (goal below 2%%)\n",
            1000 * cpu, 1000 * ft, 100 * share }'
    awk -v share="$(column 11)" 'BEGIN {
        printf "  the same from schedstat (nanoseconds on a CPU): %.2f%%\n", 100 * share }'
    awk -v share="$(column 12)" 'BEGIN { printf "  floor main thread (schedstat): %.2f%% of its frame time\n", 100 * share }'
    awk -v cpu="$(column 9)" -v ft="$(column 10)" 'BEGIN {
        printf "  offscreen main thread CPU per frame: %.2f ms of a %.1f ms frame = %.2f%%\n",
            1000 * cpu, 1000 * ft, 100 * cpu / ft }'
}

# --- heap allocations ----------------------------------------------------------------------------

allocation_breakdown() {
    # Per-object counts by immediate caller, from the two snapshots taken by the caller of this.
    local frames=$1
    paste -d' ' <(od -An -v -t u8 -w8 "$work/allocs.before" | tr -d ' ') \
        <(od -An -v -t u8 -w8 "$work/allocs.after" | tr -d ' ') |
        awk -v frames="$frames" -v names="$work/allocs.names" '
            BEGIN { while ((getline line < names) > 0) { split(line, f, " "); name[f[1]] = f[2] } }
            NR > 4 && $2 > $1 { object = NR - 5; label = (object in name) ? name[object] : "(unknown caller)"
                                sub(/.*\//, "", label); printf "      %-36s %9.2f\n", label, ($2 - $1) / frames }' |
        sort -k2 -g -r | head -n 8
}

measure_heap() {
    echo "== heap allocations per frame in steady state (${run_seconds}s after ${warmup_seconds}s)"
    for name in show show_floor; do
        launch "$name" "$bin_dir/alloc_counter.so"
        sleep "$warmup_seconds"
        local before after
        before=($(sample))
        cp "$work/allocs" "$work/allocs.before"
        sleep "$run_seconds"
        after=($(sample))
        cp "$work/allocs" "$work/allocs.after"
        stop_app
        local frames=$((after[1] - before[1]))
        awk -v n="$name" -v f="$frames" -v all=$((after[4] - before[4])) -v own=$((after[5] - before[5])) 'BEGIN {
            printf "  %-14s %6d frames: %9.2f allocations per frame in all, %.3f from our own code\n", n, f, all / f, own / f }'
        echo "    by immediate caller, per frame:"
        allocation_breakdown "$frames"
    done
    # The offscreen program presents nothing: its frames are its submissions.
    env SHOW_BENCH_ALLOCS="$work/allocs" LD_PRELOAD="$bin_dir/alloc_counter.so" \
        "$bin_dir/show_offscreen" --seconds $((run_seconds + 2 * warmup_seconds)) --warmup 0 >/dev/null 2>&1 &
    app_pid=$!
    sleep "$warmup_seconds"
    local before after
    before=($(slot "$work/allocs" 3) $(slot "$work/allocs" 0) $(slot "$work/allocs" 1))
    cp "$work/allocs" "$work/allocs.before"
    sleep "$run_seconds"
    after=($(slot "$work/allocs" 3) $(slot "$work/allocs" 0) $(slot "$work/allocs" 1))
    cp "$work/allocs" "$work/allocs.after"
    wait "$app_pid" || true
    app_pid=
    local frames=$((after[0] - before[0]))
    awk -v f="$frames" -v all=$((after[1] - before[1])) -v own=$((after[2] - before[2])) 'BEGIN {
        printf "  %-14s %6d frames: %9.2f allocations per frame in all, %.3f from our own code\n", "show_offscreen", f, all / f, own / f }'
    echo "    by immediate caller, per frame:"
    allocation_breakdown "$frames"
}

# --- heap allocations as heaptrack sees them ------------------------------------------------------

# The show under heaptrack for the same time: which of our functions allocate, per presented frame.
measure_heaptrack() {
    echo "== allocations from our own code by function, under heaptrack (whole run)"
    if ! command -v heaptrack >/dev/null || ! command -v heaptrack_print >/dev/null; then
        echo "  heaptrack is not installed (apt-get install heaptrack): skipped"
        return
    fi
    : >"$work/presents"
    env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
        SHOW_BENCH_PRESENTS="$work/presents" LD_PRELOAD="$bin_dir/present_counter.so" \
        heaptrack -o "$work/heap" "$bin_dir/show" >"$work/heaptrack.out" 2>&1 &
    app_pid=$!
    app_window=$(timeout 120 xdotool search --sync --name '^show$' 2>/dev/null | head -n1) ||
        { echo "the show opened no window under heaptrack" >&2; exit 1; }
    xdotool windowsize "$app_window" "$WIDTH" "$HEIGHT"
    wait_for_presents 1
    sleep $((warmup_seconds + run_seconds))
    # heaptrack's script waits for the show, then writes its data.
    stop_app 120
    local frames
    frames=$(slot "$work/presents" 0)
    local data
    data=$(ls "$work"/heap*.zst 2>/dev/null | head -n1)
    [[ -n $data ]] || { echo "heaptrack wrote no data" >&2; cat "$work/heaptrack.out" >&2; exit 1; }
    echo "  $frames frames presented; functions of the show that allocate, with calls per presented frame:"
    heaptrack_print -f "$data" -l 0 -p 0 -a 1 -T 0 -s 0 -n 100000 2>/dev/null |
        awk -v show="$bin_dir/show" -v frames="$frames" '
            /calls to allocation functions with/ { calls = $1; getline where; getline object
                if (object == "  in " show) { sub(/^ +/, "", where); printf "    %10d calls  %8.3f per frame  %s\n", calls, calls / frames, where } }' |
        sort -k1 -g -r | head -n 6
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
all) measure_rates; measure_heap; measure_heaptrack; measure_rss ;;
fps) measure_rates ;;
heap) measure_heap; measure_heaptrack ;;
heaptrack) measure_heaptrack ;;
rss) measure_rss ;;
*) echo "unknown phase $only" >&2; exit 2 ;;
esac
