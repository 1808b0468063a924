#!/usr/bin/env bash
# Idle CPU of the desktop program on the demo project: torvik runs with the simulation server
# updating its 48 items every second and the web service listening; after it has settled,
# its CPU time over ten seconds is read from /proc and given as a share of one core.
#   tests/gui_support/run-under-xvfb bench/ui/idle_cpu.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
settle=${TORVIK_IDLE_SETTLE_S:-5}
window=${TORVIK_IDLE_WINDOW_S:-10}

work=$(mktemp -d "$PWD/$build/idle-cpu-XXXXXX")
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
ln "$build/main/torvik" "$work/torvik"
cp -r www "$work/www"
cp examples/demo.o2w "$work/demo.o2w"

"$work/torvik" --port 0 >"$work/out.txt" 2>&1 &
pid=$!
timeout 20 xdotool search --sync --onlyvisible --name '^Torvik - ' >/dev/null
sleep "$settle"

ticks() {  # utime + stime of the process, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$pid/stat"
}
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$window"
after=$(ticks)
kill -TERM "$pid"
wait "$pid" || true
pid=
awk -v t=$((after - before)) -v hz="$hz" -v s="$window" \
  'BEGIN { printf "torvik idle on the demo project: %.2f%% of one core (%d ticks in %d s)\n", 100 * t / hz / s, t, s }'
