// Simulation islands of a kit world, and who hears when one wakes or falls
// asleep.
//
// An island is a group of a world's dynamic bodies that may touch: bodies
// whose broadphase boxes overlap or that an enabled constraint joins,
// directly or through each other (fixed and keyframed bodies and phantoms
// join nothing). Its bodies fall asleep together and wake together. Each
// step regroups the world's bodies from what Bullet found; between steps a
// body that comes in, or a constraint that joins two islands, merges the
// islands it reaches at once, and a step splits them again when they part.
//
// Activating a body of a sleeping island wakes the whole island, and
// deactivating one of an awake island puts the whole island to sleep (an
// island holding a body that never sleeps stays awake); both do nothing
// for a body out of a world. A body that comes into a world comes in awake,
// and its island with it: when it reaches sleeping islands, they wake.
//
// The world reports each island it wakes or puts to sleep to its island
// listeners, once per island: at once for activate, deactivate, a body
// coming in and a constraint joining islands; after the step, with the
// bodies' activation listeners, for islands the step woke or put to sleep.
// A body that comes in awake on its own wakes no island and is not
// reported.
//
// Listeners are not owned; each is added once per world and taken out
// before it goes. A world forgets its listeners when it goes; taking a
// listener out of a world that is gone (or never had it) does nothing, as
// only the world's address is used. Main thread only.
#pragma once

#include <vector>

namespace kvr::rigid_body {

class RigidBody;
class World;

// One island as a report names it: valid for the call only.
class SimulationIsland {
public:
    SimulationIsland(const World& world, const std::vector<RigidBody*>& bodies, bool active)
        : world_(world), bodies_(bodies), active_(active) {}

    const World& world() const { return world_; }
    // In the world's order of its bodies.
    const std::vector<RigidBody*>& bodies() const { return bodies_; }
    bool is_active() const { return active_; }

private:
    const World& world_;
    const std::vector<RigidBody*>& bodies_;
    bool active_;
};

class IslandActivationListener {
public:
    virtual ~IslandActivationListener() = default;
    virtual void island_activated(const SimulationIsland& island) = 0;
    virtual void island_deactivated(const SimulationIsland& island) = 0;
};

void add_island_listener(const World& world, IslandActivationListener* listener);
void remove_island_listener(const World* world, IslandActivationListener* listener);

// The world's side.
bool has_island_listeners(const World& world);
void report_island(const SimulationIsland& island);
void forget_island_listeners(const World& world);

}  // namespace kvr::rigid_body
