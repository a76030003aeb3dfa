// Island activation reports of a kit world: who hears when a group of
// bodies wakes or falls asleep.
//
// The kit reports each dynamic body as its own island, named by the body:
// a body that comes into a world awake is reported at once, from inside
// World::add_body; a body whose activity a step changed is reported after
// the step, with the activation listeners. A fixed body is never reported.
//
// Listeners are not owned; each is added once per world and taken out
// before it goes. A world forgets its listeners when it goes; taking a
// listener out of a world that is gone (or never had it) does nothing, as
// only the world's address is used. Main thread only.
#pragma once

namespace kvr::rigid_body {

class RigidBody;
class World;

class IslandActivationListener {
public:
    virtual ~IslandActivationListener() = default;
    // The island is valid for the call only.
    virtual void island_activated(const RigidBody& island) = 0;
    virtual void island_deactivated(const RigidBody& island) = 0;
};

void add_island_listener(const World& world, IslandActivationListener* listener);
void remove_island_listener(const World* world, IslandActivationListener* listener);

// The world's side.
void report_island(const World& world, const RigidBody& island, bool active);
void forget_island_listeners(const World& world);

}  // namespace kvr::rigid_body
