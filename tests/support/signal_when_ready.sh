#!/usr/bin/env bash
# signal_when_ready.sh <signal> <ready> <program> [<argument>...]
# Runs the program and sends it the signal (INT, TERM...) once it is ready
# for it, which <ready> says: file=PATH, once the program has made that
# file (removed first), or printed=REGEX, once its standard error holds a
# line that matches. A loaded machine may take long to get a program that
# far, so the signal follows what the program did, never a time. Passes the
# program's output through (standard output, then standard error) and
# answers its exit code, 128 + n when signal n ended it. A program that ends
# before it was ready, or is not within five minutes, is said on standard
# error (and answers 125 for the second).
set -uo pipefail
signal=$1
ready=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $ready in
    file=*) marker=${ready#file=}; rm -f "$marker" ;;
    printed=*) pattern=${ready#printed=} ;;
    *) echo "signal_when_ready: <ready> is file=PATH or printed=REGEX, not $ready" >&2; exit 2 ;;
esac
is_ready() {
    if [[ $ready == file=* ]]; then [[ -e $marker ]]; else grep -Eq -- "$pattern" "$work/err"; fi
}

"$@" >"$work/out" 2>"$work/err" &
program=$!
said=
for _ in $(seq 3000); do
    if is_ready; then
        kill -s "$signal" "$program" 2>/dev/null
        said=signalled
        break
    fi
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
if [[ -z $said ]] && kill -0 "$program" 2>/dev/null; then
    kill -s KILL "$program"
    said=stuck
fi
code=0
wait "$program" || code=$?
cat "$work/out"
cat "$work/err" >&2
case $said in
    stuck) echo "signal_when_ready: $1 was not ready for $signal within five minutes ($ready)" >&2; exit 125 ;;
    "") echo "signal_when_ready: $1 ended (code $code) before it was ready for $signal ($ready)" >&2 ;;
esac
exit $code
