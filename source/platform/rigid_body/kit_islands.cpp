#include "platform/rigid_body/kit_islands.h"

#include <algorithm>
#include <map>
#include <vector>

namespace kvr::rigid_body {

namespace {

std::map<const World*, std::vector<IslandActivationListener*>>& island_listeners() {
    static std::map<const World*, std::vector<IslandActivationListener*>> listeners;
    return listeners;
}

}  // namespace

void add_island_listener(const World& world, IslandActivationListener* listener) {
    if (listener == nullptr) return;
    std::vector<IslandActivationListener*>& listeners = island_listeners()[&world];
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

void remove_island_listener(const World* world, IslandActivationListener* listener) {
    const auto found = island_listeners().find(world);
    if (found == island_listeners().end()) return;
    std::erase(found->second, listener);
    if (found->second.empty()) island_listeners().erase(found);
}

bool has_island_listeners(const World& world) { return island_listeners().contains(&world); }

void report_island(const SimulationIsland& island) {
    const auto found = island_listeners().find(&island.world());
    if (found == island_listeners().end()) return;
    // A listener may take itself out while it hears.
    const std::vector<IslandActivationListener*> listeners = found->second;
    for (IslandActivationListener* listener : listeners) {
        if (island.is_active())
            listener->island_activated(island);
        else
            listener->island_deactivated(island);
    }
}

void forget_island_listeners(const World& world) { island_listeners().erase(&world); }

}  // namespace kvr::rigid_body
