#!/usr/bin/env bash
# The real program under a virtual X display: start it with a MIDI file, edit, save under a new
# name with keys, quit, and check the saved file and the settings file. Skips (77) without the
# X tools. Usage: end_to_end_test.sh PROGRAM
set -euo pipefail
program="$1"
for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/test installs it)"
        exit 77
    fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tavo-e2e.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime" TAVO_NO_LOGO=1 TAVO_MIDI_OUTPUT=loopback TAVO_PRINT_STARTUP_TIME=1
# With strict string checks ASan reports libxkbcommon-x11's strndup of a keymap name that ends
# its X reply buffer, while Qt connects to the display and before any of our code runs.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}"; fi
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan_qt.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# A two-note Standard MIDI File: format 0, one track, 120 ticks a quarter, key 60 for the first
# beat and key 72 for a beat 40 beats later (at 20 s, far beyond the first screen).
#   MThd 00000006 0000 0001 0078 | MTrk 00000015 | 00 90 3C 64 | 78 80 3C 00 | A5 40 90 48 64 |
#   78 80 48 00 | 00 FF 2F 00
printf 'MThd\0\0\0\006\0\0\0\001\0\170MTrk\0\0\0\025\0\220\074\144\170\200\074\0\245\100\220\110\144\170\200\110\0\0\377\057\0' > "$work/song.mid"
[ "$(wc -c < "$work/song.mid")" -eq 43 ]
cp "$work/song.mid" "$work/song.orig"
# The loopback output's log: one line per call, "seq time handle device kind message result".
export TAVO_MIDI_LOG="$work/midi.log"

cat > "$work/session.sh" <<'SESSION'
set -euo pipefail
"$PROGRAM" "$WORK/song.mid" > "$WORK/program.log" 2>&1 &
pid=$!
fail() { echo "FAIL: $*"; cat "$WORK/program.log"; kill "$pid" 2>/dev/null || true; exit 1; }
# Waits for a top-level window whose name matches, prints its id.
wait_window() {
    local i
    for i in $(seq 1 300); do
        if id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)" && [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
main="$(wait_window '^Tavo MIDI Editor')" || fail "the main window did not show"
# The command line is opened at the first show: either the file is in a window (the program
# then reports its document windows) or a box says why it could not open.
outcome=""
for i in $(seq 1 300); do
    if error="$(xdotool search --onlyvisible --name '^Error opening file$' 2>/dev/null | head -1)" && [ -n "$error" ]; then
        outcome=error
        break
    fi
    if grep -q '^document windows: [1-9]' "$WORK/program.log"; then
        outcome=opened
        break
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    sleep 0.1
done
[ -n "$outcome" ] || fail "the file neither opened nor failed"
if [ "$outcome" = error ]; then
    # The editor window is not part of this build yet: the file cannot open in a window.
    echo "NOTE: no editor window in this build; covering start, open and quit only"
    xdotool windowfocus --sync "$error" key Return
    edited=0
else
    xdotool windowfocus --sync "$main"
    # Space in a new window plays the screen only: key 60 sounds, the note at 20 s does not, and
    # the port closes at the end of the screen.
    xdotool key space
    for i in $(seq 1 100); do grep -q ' close ' "$WORK/midi.log" 2>/dev/null && break; sleep 0.1; done
    grep -q ' close ' "$WORK/midi.log" || fail "Space did not play and end"
    grep -q ' short 643C90 ' "$WORK/midi.log" || fail "Space did not play the note on the screen"
    grep -q ' short 644890 ' "$WORK/midi.log" && fail "Space played a note beyond the screen"
    # With every note selected, the Operations menu's E opens the MIDI properties, not Note
    # Properties.
    xdotool key ctrl+a key alt+r key e
    props="$(wait_window ' properties$')" || fail "Alt+R, E did not open the MIDI properties"
    xdotool search --onlyvisible --name '^Note Properties$' >/dev/null 2>&1 && fail "E opened Note Properties"
    xdotool windowfocus --sync "$props" key Escape
    for i in $(seq 1 50); do xdotool search --onlyvisible --name ' properties$' >/dev/null 2>&1 || break; sleep 0.1; done
    xdotool windowfocus --sync "$main"
    # Select every note and mute them (a change), then save: a document from a MIDI file is
    # saved under a new name through the save dialog.
    xdotool key ctrl+a key m key ctrl+s
    dialog="$(wait_window '^Save')" || fail "no save dialog"
    xdotool windowfocus --sync "$dialog"
    xdotool key ctrl+a type --delay 20 "$WORK/saved"
    xdotool key Return
    for i in $(seq 1 50); do [ -f "$WORK/saved.vqe" ] && break; sleep 0.1; done
    edited=1
fi
xdotool windowfocus --sync "$main" key ctrl+q
for i in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
wait "$pid" || fail "the program ended with status $?"
echo "$edited" > "$WORK/edited"
SESSION

# Other test runs may start their own displays at the same moment: start the search for a free
# display at a random number, and try again when the server could not start or the program
# could not reach it.
for attempt in 1 2 3; do
    status=0
    PROGRAM="$program" WORK="$work" xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x800x24" \
        bash "$work/session.sh" > "$work/session.out" 2> "$work/xvfb.err" || status=$?
    if [ "$status" -ne 0 ] && [ "$attempt" -lt 3 ] &&
        grep -qE "Xvfb failed to start|could not connect to display" "$work/xvfb.err" "$work/session.out"; then
        sleep 1
        continue
    fi
    cat "$work/session.out"
    cat "$work/xvfb.err" >&2
    [ "$status" -eq 0 ] || exit "$status"
    break
done

ini="$XDG_CONFIG_HOME/Cantabel/Tavo MIDI Editor 1.32.ini"
[ -f "$ini" ] || { echo "FAIL: no settings file"; exit 1; }
grep -q '^Options=' "$ini" || { echo "FAIL: no Options in the settings file"; exit 1; }
grep -q '^geometry=' "$ini" || { echo "FAIL: no window placement in the settings file"; exit 1; }
if [ "$(cat "$work/edited")" = 1 ]; then
    [ "$(head -c 7 "$work/saved.vqe")" = "hNEData" ] || { echo "FAIL: saved.vqe is not a document"; exit 1; }
    cmp -s "$work/song.mid" "$work/song.orig" || { echo "FAIL: the MIDI file changed"; exit 1; }
fi
echo "PASS"
