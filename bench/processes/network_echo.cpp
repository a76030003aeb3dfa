// network_echo torvan|enet PORT SECONDS FRAME_MS: the answering end of the
// RPC round-trip comparison (bench/network/rpc_round_trip_bench.cpp), which
// starts it. It answers every request for the given time, running a frame
// every FRAME_MS milliseconds (0: back to back), then exits.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../network/round_trip_sides.h"
#include "platform/platform.h"

namespace {

template <class End>
int serve(End& end, double seconds, double frame_ms) {
    kvr::bench::FrameClock frames(frame_ms);
    const auto until = kvr::bench::Clock::now() + std::chrono::duration_cast<kvr::bench::Clock::duration>(
                                                      std::chrono::duration<double>(seconds));
    while (kvr::bench::Clock::now() < until) {
        end.frame();
        frames.wait();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: network_echo torvan|enet PORT SECONDS FRAME_MS\n");
        return 2;
    }
    kvr::platform::install_linked_roles();
    const std::string kind = argv[1];
    const int port = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const double frame_ms = std::atof(argv[4]);
    if (kind == "enet") {
        kvr::bench::ENetEnd end(port);
        if (!end.ready()) return 1;
        return serve(end, seconds, frame_ms);
    }
    kvr::bench::TorvanEnd end(port);
    return serve(end, seconds, frame_ms);
}
