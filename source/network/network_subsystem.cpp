#include "network/network_subsystem.h"

#include "application/context/context_settings.h"
#include "network/network.h"
#include "network/reference_counted.h"
#include "network/rpc_dispatcher.h"
#include "script/global_libraries.h"
#include "script/subsystems.h"

namespace kvr {

NetworkSubsystem::NetworkSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

NetworkSubsystem::~NetworkSubsystem() { release(); }

void NetworkSubsystem::start(Stage stage) {
    if (stage != Stage::network) return;
    const ContextSettings& context = ContextSettings::instance();
    make_network();
    // Said here with its place, and not again by the network's loader.
    const bool missing = context.names_nothing(context.network_settings(), "Network",
                                               "names no network settings file; no RPC messages exist");
    const Simulation simulation{context.simulate_latency_min(), context.simulate_latency_max(),
                                context.simulate_packet_loss(), context.simulate_out_of_order()};
    bool configured = false;
    context.load_optional(context.network_settings(), "Network", "no RPC messages exist", [&] {
        configure(missing ? std::string() : context.network_settings(), simulation);
        configured = true;
    });
    if (!configured) configure(std::string(), simulation);
    subsystems_.libraries().offer("Network", *network_);
}

void NetworkSubsystem::stop(Stage stage) {
    if (stage == Stage::network) release();
}

void NetworkSubsystem::step(Phase phase, Frame& frame) {
    if (phase == Phase::network) {
        if (network_) {
            network_->game_paused = frame.paused;
            network_->update();
        }
    } else if (phase == Phase::deferred_release) {
        ReferenceCounted::release_all(ReferenceCounted::deferred_release_list());
    }
}

void NetworkSubsystem::make_network() { network_ = std::make_unique<Network>(); }

void NetworkSubsystem::configure(const std::string& settings_file, const Simulation& simulation) {
    if (!network_) return;
    if (!settings_file.empty()) network_->load_settings(settings_file);
    network_->configure_simulation(simulation.latency_min_ms, simulation.latency_max_ms, simulation.loss_percent,
                                   simulation.out_of_order);
}

void NetworkSubsystem::release_script_values() {
    if (!network_) return;
    network_->receiver = {};
    RPCDispatcher& dispatcher = network_->dispatcher();
    dispatcher.default_receiver = {};
    dispatcher.named_receivers.clear();
    dispatcher.pending.clear();
}

void NetworkSubsystem::release() {
    release_script_values();
    network_.reset();
    ReferenceCounted::release_all(ReferenceCounted::deferred_release_list());
}

}  // namespace kvr
