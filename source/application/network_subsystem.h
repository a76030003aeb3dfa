// The application's network subsystem: the network object ("Network" to
// scripts) and its frame step.
//
// start makes the network right after the sound device; configure has it
// read the network settings file of the context and set up the socket's
// traffic simulation (all zero: none), once the objects that share its
// settings exist. update is the network's frame step, then the end of the
// frame's reference-counted objects (packets) that nobody kept.
// release_script_values lets go of the receivers and the calls waiting for
// one, which the application does while the script runtime exists; release
// deletes the network (the destructor runs it when nobody did). A network
// that cannot open its socket stops the start with the socket's error.
// Main thread only.
#pragma once

#include <memory>
#include <string>

namespace kvr {
class Network;
}  // namespace kvr

class NetworkSubsystem {
public:
    struct Simulation {
        float latency_min_ms = 0.0f;
        float latency_max_ms = 0.0f;
        float loss_percent = 0.0f;
        bool out_of_order = false;
    };

    NetworkSubsystem();
    ~NetworkSubsystem();
    NetworkSubsystem(const NetworkSubsystem&) = delete;
    NetworkSubsystem& operator=(const NetworkSubsystem&) = delete;

    void start();
    // An empty settings file name reads nothing (no RPC messages).
    void configure(const std::string& settings_file, const Simulation& simulation);
    void update();
    void release_script_values();
    void release();

    // Null before start (or after release).
    kvr::Network* network() const { return network_.get(); }

private:
    std::unique_ptr<kvr::Network> network_;
};
