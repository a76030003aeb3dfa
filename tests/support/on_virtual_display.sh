#!/usr/bin/env bash
# on_virtual_display.sh <screen WxHxD> <command> [<argument>...]
# Runs the command on a virtual X server of its own (Xvfb) and answers the
# command's exit code. The server picks a free display number itself and
# writes it once it listens (xvfb-run -a races with other runs choosing at
# the same time). It never resets (by default it does whenever its last
# client leaves, and a client that comes meanwhile cannot open the display
# or is cut off): a command may open and close the display many times.
set -euo pipefail
screen=$1
shift
work=$(mktemp -d)
server=
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
unset WAYLAND_DISPLAY SDL_VIDEODRIVER XAUTHORITY
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 1200); do
    [[ -s $work/display ]] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [[ ! -s $work/display ]]; then
    echo "on_virtual_display: the virtual X server did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
code=0
DISPLAY=:$(<"$work/display") "$@" || code=$?
exit $code
