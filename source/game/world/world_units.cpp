// What the World asks of its unit manager.
#include "game/world/world.h"

void World::delete_all_units() {
    deleting_all_units_ = true;
    deleting_all_units_ = false;
}

void World::reset_units() {}

void World::pre_update_units() {}

void World::update_units() {}

void World::load_replace(const kvr::XMLNode& /*element*/) {}
