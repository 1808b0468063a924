#!/usr/bin/env bash
# The real desktop program on the demo project, as an operator starts and ends it: torvik
# opens the project beside it and shows its window, the tray icon's menu offers Exit, the
# question is answered Yes, and the program ends with exit code 0 and one run log.
# Runs under tests/gui_support/run-under-xvfb with a tray host (TORVIK_GUI_TRAY=1).
set -euo pipefail

: "${TORVIK_BINARY_DIR:?}" "${TORVIK_SOURCE_DIR:?}" "${TORVIK_SCREENSHOT_DIR:?}"
fail() { echo "FAIL: $*" >&2; [ -f "$work/out.txt" ] && cat "$work/out.txt" >&2; exit 1; }

# The program folder: a link to the program (the same file system, so that the program finds
# its folder here), the web root and the demo project as the folder's first project file.
mkdir -p "$TORVIK_BINARY_DIR/gui-test-work"
work=$(mktemp -d "$TORVIK_BINARY_DIR/gui-test-work/torvik-XXXXXX")
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
ln "$TORVIK_BINARY_DIR/main/torvik" "$work/torvik"
cp -r "$TORVIK_SOURCE_DIR/www" "$work/www"
cp "$TORVIK_SOURCE_DIR/examples/demo.o2w" "$work/demo.o2w"
mkdir -p "$TORVIK_SCREENSHOT_DIR"

"$work/torvik" --port 0 >"$work/out.txt" 2>&1 &
pid=$!
timeout 20 xdotool search --sync --onlyvisible --name '^Torvik - ' >/dev/null ||
  fail "no window titled 'Torvik - ...' appeared"
sleep 1.5  # the first event lines and the item count
import -window root "$TORVIK_SCREENSHOT_DIR/torvik_program.png"

# The tray host lays icons out from its right end, each as high as the host.
tray=$(xdotool search --class trayer | tail -n1)
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH - HEIGHT / 2)) $((Y + HEIGHT / 2)) click 3
sleep 0.5
import -window root "$TORVIK_SCREENSHOT_DIR/torvik_program_tray_menu.png"
xdotool key Up Return  # the menu's last entry: Exit
sleep 0.5
import -window root "$TORVIK_SCREENSHOT_DIR/torvik_program_quit_question.png"
xdotool key Return  # Yes

for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "torvik still runs after Exit was confirmed"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "torvik ended with exit code $status"

logs=("$work"/*.log)
[ "${#logs[@]}" -eq 1 ] && [ -f "${logs[0]}" ] || fail "expected one run log, found: ${logs[*]}"
text=$(iconv -f UTF-16LE -t UTF-8 "${logs[0]}")
grep -q "Load '$work/demo.o2w' successfully!" <<<"$text" || fail "run log lacks the load line"
grep -q ',Quit Application normally!' <<<"$text" || fail "run log lacks the closing line"
echo "torvik ended with exit code 0 and wrote ${logs[0]##*/}"
