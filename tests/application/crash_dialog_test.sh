#!/usr/bin/env bash
# crash_dialog_test.sh <torvan>
# On a display (a virtual X server of 1280 x 720 made here), an engine whose
# start fails says why on standard error, then shows its crash dialog: the
# dialog lies on the screen, whole, however long the report's lines and
# wherever the main window stands, and a SIGTERM ends the dialog and then
# the engine (exit 1: the run had failed). Needs Xvfb and xwininfo.
set -euo pipefail
engine=$1

if [[ ${CRASH_DIALOG_INSIDE:-} != 1 ]]; then
    work=$(mktemp -d)
    server=
    trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
    export CRASH_DIALOG_INSIDE=1 CRASH_DIALOG_WORK=$work TORVAN_INSTANCE_DIR=$work ALSOFT_DRIVERS=null
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER XAUTHORITY
    # The server picks a free display number itself and writes it once it
    # listens (xvfb-run -a races with other runs choosing at the same time).
    # It never resets: by default it does whenever its last client leaves,
    # and a client that comes meanwhile (the engine, while a poll below
    # leaves) cannot open the display or is cut off, and the engine ends
    # without its dialog.
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    server=$!
    for _ in $(seq 1200); do
        [[ -s $work/display ]] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if [[ ! -s $work/display ]]; then
        echo "crash_dialog_test: the virtual X server did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    DISPLAY=:$(<"$work/display") "$0" "$@"
    exit
fi

work=$CRASH_DIALOG_WORK
cd "$work"
# A data folder whose context.xml is no XML, with a name longer than the
# screen is wide (a folder that is not there is no crash: it gets no dialog).
broken=$work/$(printf 'a_folder_with_a_broken_context_%.0s/' {1..6})
mkdir -p "$broken"
printf 'not XML at all\n' >"$broken/context.xml"
"$engine" -d "$broken" 2>"$work/stderr" &
engine_pid=$!

# What the test saw, when it fails: the engine's standard error, the
# windows on the screen and the X server's log.
seen() {
    echo "--- the engine's standard error:" >&2
    cat "$work/stderr" >&2
    echo "--- the windows on the screen:" >&2
    xwininfo -root -tree >&2 2>&1 || echo "(xwininfo cannot reach the X server)" >&2
    echo "--- the X server's log:" >&2
    cat "$work/xvfb.log" >&2
}

# A loaded machine may take long to get the engine that far: only its end,
# or two minutes, is given up on.
geometry=
for _ in $(seq 1200); do
    if geometry=$(xwininfo -name Crash 2>/dev/null); then break; fi
    if ! kill -0 "$engine_pid" 2>/dev/null; then
        code=0
        wait "$engine_pid" || code=$?
        echo "crash_dialog_test: the engine ended (exit code $code) without a dialog" >&2
        seen
        exit 1
    fi
    sleep 0.1
done
if [[ -z $geometry ]]; then
    echo "crash_dialog_test: no window \"Crash\" within 120 s" >&2
    seen
    kill -KILL "$engine_pid"
    exit 1
fi
failed=0
width=$(sed -n 's/^ *Width: //p' <<<"$geometry")
height=$(sed -n 's/^ *Height: //p' <<<"$geometry")
left=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$geometry")
top=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$geometry")
if ((left < 0 || top < 0 || left + width > 1280 || top + height > 720)); then
    echo "crash_dialog_test: the dialog ($width x $height at $left, $top) leaves the 1280 x 720 screen" >&2
    failed=1
fi
if ! grep -q "Could not load context.xml" "$work/stderr"; then
    echo "crash_dialog_test: the message did not reach standard error before the dialog" >&2
    seen
    failed=1
fi

# The dialog goes (it would wait for its user for good otherwise); the
# engine then shuts down as after any failed run (which takes a while under
# the sanitizers on a busy machine).
kill -TERM "$engine_pid"
for _ in $(seq 1200); do
    xwininfo -name Crash >/dev/null 2>&1 || break
    sleep 0.1
done
if xwininfo -name Crash >/dev/null 2>&1; then
    echo "crash_dialog_test: the dialog outlived its SIGTERM by 120 s" >&2
    seen
    kill -KILL "$engine_pid"
    exit 1
fi
for _ in $(seq 1200); do
    kill -0 "$engine_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$engine_pid" 2>/dev/null; then
    echo "crash_dialog_test: the engine outlived its SIGTERM by 120 s" >&2
    kill -KILL "$engine_pid"
    exit 1
fi
code=0
wait "$engine_pid" || code=$?
if ((code != 1)); then
    echo "crash_dialog_test: the engine exited with $code, not 1" >&2
    failed=1
fi
exit $failed
