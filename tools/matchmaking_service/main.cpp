// torvan-matchmaking-service [--address A] [--port N] [--port-file F]
//                            [--behind-nat] [--verbose]
// Our stand-in for the matchmaking service (matchmaking_service.h), until
// SIGINT or SIGTERM. --port 0 lets the system pick the port, which
// --port-file writes down once the service listens (a port file that
// cannot be written ends it with code 1).
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "matchmaking_service.h"
#include "platform/platform.h"

namespace {

std::atomic<bool> stop{false};

void request_stop(int) { stop.store(true); }

int usage() {
    std::fputs("usage: torvan-matchmaking-service [--address A] [--port N] [--port-file F] [--behind-nat] "
               "[--verbose]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    kvr::platform::install_linked_roles();
    kvr::tools::MatchmakingService::Options options;
    std::string port_file;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--address" && has_value) {
            options.address = argv[++i];
        } else if (argument == "--port" && has_value) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return usage();
            options.port = static_cast<std::uint16_t>(port);
        } else if (argument == "--port-file" && has_value) {
            port_file = argv[++i];
        } else if (argument == "--behind-nat") {
            options.behind_nat = true;
        } else if (argument == "--verbose") {
            options.verbose = true;
        } else {
            return usage();
        }
    }
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    try {
        kvr::tools::MatchmakingService service(options);
        service.start();
        if (!port_file.empty()) {
            // Whole or not at all for whoever waits for it; a service whose
            // port nobody can learn is of no use, so it ends.
            const std::string partial = port_file + ".partial";
            errno = 0;
            std::ofstream file(partial);
            file << service.port() << '\n';
            file.close();
            const bool written = !file.fail() && std::rename(partial.c_str(), port_file.c_str()) == 0;
            if (!written) {
                const int reason = errno;
                std::remove(partial.c_str());
                std::fprintf(stderr, "[MatchmakingService] Cannot write the port file %s: %s\n",
                             port_file.c_str(), reason != 0 ? std::strerror(reason) : "the write failed");
                return 1;
            }
        }
        if (options.verbose) std::printf("[MatchmakingService] Serving on %s:%u\n", options.address.c_str(), service.port());
        std::fflush(stdout);
        service.run(stop);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
