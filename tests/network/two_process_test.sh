#!/usr/bin/env bash
# two_process_test.sh <torvan> <data folder> [loss percent] [client_first]
# Two engines talk over UDP: a server and a client, each on its own data
# folder (with the folder "common" copied into both when there is one), and
# a stranger that sends the server calls without a hand-shake.
# They run inside a private network namespace made here (its loopback
# device only, with 127.0.0.2 added, since the network hands everything
# addressed to 127.0.0.1 to the sending engine itself), so no datagram can
# leave it. With a loss percent the client's socket also drops that share
# of what it sends and delays the rest by 20-80 ms. With client_first the
# client starts first and makes its calls while the server's port is still
# closed (the system answers them "port unreachable"); the server starts once
# the client has made them. Each side's lines must be exactly its expected
# file's.
set -euo pipefail
engine=$1
data=$2
loss=${3:-0}
order=${4:-server_first}

if [[ ${TWO_PROCESS_INSIDE:-} != 1 ]]; then
    if ! unshare -rn true 2>/dev/null; then
        echo "two_process_test: cannot make a network namespace (unshare -rn failed)" >&2
        exit 1
    fi
    TWO_PROCESS_INSIDE=1 exec unshare -rn "$0" "$@"
fi

ip link set lo up
ip addr add 127.0.0.2/32 dev lo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$data/server" "$data/client" "$work/"
# What both sides share, when the test keeps it once.
if [[ -d $data/common ]]; then
    cp -rn "$data/common/." "$work/server/"
    cp -rn "$data/common/." "$work/client/"
fi
if [[ $loss != 0 ]]; then
    sed -i "s|<network settings=\"\\\\data\\\\settings\\\\network.xml\"/>|<network settings=\"\\\\data\\\\settings\\\\network.xml\" simulate_packet_loss=\"$loss\" simulate_latency_min=\"20\" simulate_latency_max=\"80\"/>|" \
        "$work/client/context.xml"
    grep -q simulate_packet_loss "$work/client/context.xml"
fi

run() {
    local side=$1
    mkdir -p "$work/$side.instance"
    # The sides draw nothing (their renderer settings name the memory device);
    # SDL's dummy video driver loads no graphics driver, whose allocations the
    # off-screen driver leaves behind inside the namespace.
    TORVAN_INSTANCE_DIR="$work/$side.instance" ALSOFT_DRIVERS=null SDL_VIDEODRIVER=dummy \
        "$engine" -u -d "$work/$side/" > "$work/$side.out" 2> "$work/$side.err"
}

start_server() {
    run server &
    server=$!
    # The stranger's datagrams and a server-first client's calls want the
    # server's port open. A loaded machine may take long to start an engine:
    # only an end, or a minute, is given up on.
    for _ in $(seq 600); do
        [[ -n $(ss -Huln 'sport = :47001') ]] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -z $(ss -Huln 'sport = :47001') ]]; then
        kill -0 "$server" 2>/dev/null && echo "the server's port 47001 is not open after a minute" ||
            echo "the server ended before it opened its port 47001"
        kill "$server" 2>/dev/null || true
        wait "$server" || true
        echo "--- server"
        cat "$work/server.out" "$work/server.err"
        exit 1
    fi
    # The stranger (unless the data folder says "no_stranger"): datagram 1 holding an unreliable "join" of "mallory", then
    # datagram 2 holding the same call as a reliable one; nothing answers the
    # server's pings.
    if [[ ! -e $data/no_stranger ]]; then
        printf '\x01\x00\x04\x00\x07mallory' > /dev/udp/127.0.0.2/47001
        printf '\x02\x00\x01\x01\x00\x05\x00\x07mallory' > /dev/udp/127.0.0.2/47001
    fi
}

if [[ $order == client_first ]]; then
    run client &
    client=$!
    # It binds its port in the step that makes its calls, which leave with
    # its first frame; the server takes seconds to start after that.
    for _ in $(seq 600); do
        [[ -n $(ss -Huln 'sport = :47002') ]] && break
        kill -0 "$client" 2>/dev/null || break
        sleep 0.1
    done
    start_server
else
    start_server
    run client &
    client=$!
fi
status=0
wait "$client" || { echo "the client ended with $?"; status=1; }
wait "$server" || { echo "the server ended with $?"; status=1; }
for side in server client; do
    echo "--- $side"
    cat "$work/$side.out"
    grep -v '^ALSA lib\|^AL lib' "$work/$side.err" || true
    if ! diff -u "$data/$side.expected" "$work/$side.out"; then
        echo "the $side printed other lines than $data/$side.expected"
        status=1
    fi
done
exit $status
