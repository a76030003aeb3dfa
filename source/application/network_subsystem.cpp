#include "application/network_subsystem.h"

#include "network/network.h"
#include "network/reference_counted.h"
#include "network/rpc_dispatcher.h"

NetworkSubsystem::NetworkSubsystem() = default;
NetworkSubsystem::~NetworkSubsystem() { release(); }

void NetworkSubsystem::start() { network_ = std::make_unique<kvr::Network>(); }

void NetworkSubsystem::configure(const std::string& settings_file, const Simulation& simulation) {
    if (!network_) return;
    if (!settings_file.empty()) network_->load_settings(settings_file);
    network_->configure_simulation(simulation.latency_min_ms, simulation.latency_max_ms,
                                   simulation.loss_percent, simulation.out_of_order);
}

void NetworkSubsystem::update() {
    if (network_) network_->update();
    kvr::ReferenceCounted::release_all(kvr::ReferenceCounted::deferred_release_list());
}

void NetworkSubsystem::release_script_values() {
    if (!network_) return;
    network_->receiver = {};
    kvr::RPCDispatcher& dispatcher = network_->dispatcher();
    dispatcher.default_receiver = {};
    dispatcher.named_receivers.clear();
    dispatcher.pending.clear();
}

void NetworkSubsystem::release() {
    release_script_values();
    network_.reset();
    kvr::ReferenceCounted::release_all(kvr::ReferenceCounted::deferred_release_list());
}
