#!/usr/bin/env bash
# two_engines_test.sh <torvan> <matchmaking service> <data folder>
# Two engines meet through the stand-in matchmaking service: a host opens a
# staging room that reports its keys, a guest lists it, reaches it through a
# NAT negotiation, joins, both are ready, the host starts the game and the
# guest calls it over the network at the address the start names. They run
# inside a private network namespace made here (its loopback device only),
# where the service listens on every address and lists every game as
# behind a router; the host reaches it at 127.0.0.2 and the guest at
# 127.0.0.3, so each is seen at an address of its own. Each side's lines
# must be exactly its expected file's.
set -euo pipefail
engine=$1
service=$2
data=$3

if [[ ${TWO_ENGINES_INSIDE:-} != 1 ]]; then
    if ! unshare -rn true 2>/dev/null; then
        echo "two_engines_test: cannot make a network namespace (unshare -rn failed)" >&2
        exit 1
    fi
    TWO_ENGINES_INSIDE=1 exec unshare -rn "$0" "$@"
fi

ip link set lo up
ip addr add 127.0.0.2/32 dev lo
ip addr add 127.0.0.3/32 dev lo

work=$(mktemp -d)
service_pid=
cleanup() {
    [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$data/host" "$data/guest" "$work/"

"$service" --address 0.0.0.0 --port 29930 --behind-nat --port-file "$work/service.port" > "$work/service.out" 2>&1 &
service_pid=$!
# The service writes its port file once it listens; a loaded machine may
# take long to get there.
for _ in $(seq 1200); do
    [[ -s $work/service.port ]] && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.05
done
if [[ ! -s $work/service.port ]]; then
    kill -0 "$service_pid" 2>/dev/null && echo "the matchmaking service wrote no port file in a minute" ||
        echo "the matchmaking service ended before it listened"
    cat "$work/service.out"
    exit 1
fi

run() {
    local side=$1 address=$2
    mkdir -p "$work/$side.instance"
    TORVAN_MATCHMAKING_SERVICE=$address TORVAN_INSTANCE_DIR="$work/$side.instance" ALSOFT_DRIVERS=null \
        SDL_VIDEODRIVER=dummy "$engine" -u -d "$work/$side/" > "$work/$side.out" 2> "$work/$side.err"
}

run host 127.0.0.2:29930 &
host=$!
run guest 127.0.0.3:29930 &
guest=$!
status=0
wait "$guest" || { echo "the guest ended with $?"; status=1; }
wait "$host" || { echo "the host ended with $?"; status=1; }
for side in host guest; do
    echo "--- $side"
    cat "$work/$side.out"
    grep -v '^ALSA lib\|^AL lib' "$work/$side.err" || true
    if ! diff -u "$data/$side.expected" "$work/$side.out"; then
        echo "the $side printed other lines than $data/$side.expected"
        status=1
    fi
done
exit $status
