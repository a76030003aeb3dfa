// The network subsystem: the network object ("Network" to scripts) and its
// frame step.
//
// Stage network makes the network, has it read the network settings file
// the context names and sets up the socket's traffic simulation (all zero:
// none); it is offered as "Network". A network that cannot open its socket
// stops the start with the socket's error. Phases: the network's update,
// then, at the frame's end, the reference-counted objects (packets) that
// nobody kept. Stopping the stage lets go of the receivers and the calls
// waiting for one (script values), then deletes the network. Main thread
// only.
#pragma once

#include <memory>
#include <string>

#include "script/subsystem.h"

namespace kvr {

class Network;
class Subsystems;

class NetworkSubsystem final : public Subsystem {
public:
    struct Simulation {
        float latency_min_ms = 0.0f;
        float latency_max_ms = 0.0f;
        float loss_percent = 0.0f;
        bool out_of_order = false;
    };

    explicit NetworkSubsystem(Subsystems& subsystems);
    ~NetworkSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // The steps of the stage, for tests that start only some.
    void make_network();
    // An empty settings file name reads nothing (no RPC messages).
    void configure(const std::string& settings_file, const Simulation& simulation);
    void release_script_values();
    void release();

    // Null before the stage (or after stop).
    Network* network() const { return network_.get(); }

private:
    Subsystems& subsystems_;
    std::unique_ptr<Network> network_;
};

}  // namespace kvr
