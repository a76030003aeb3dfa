// Start-up registration: the interned names that the code compares and the
// member table of every script-visible class, made before the first script
// runs instead of on first use, so that no script waits for a table and
// every table is complete from start-up on.
//
// register_start_up_names_and_tables interns the names and makes the tables
// in a fixed order: the tables of the script libraries, files, timers,
// containers and scene objects; the names of the value classes, timers,
// material channels and stats-block templates with the table of
// renderable objects; then the tables of the application's own classes and
// of the subsystems it creates; last the other script-visible classes.
// Each table is the class's one table (StaticMemberSet<X>::members()), so
// a later first use finds it made; calling again changes nothing. Classes
// of subsystems that do not exist yet (cameras and their database, units,
// the world, GUI, physics objects, ...) have no table to make.
//
// The application's initialisation calls it first. Main thread only;
// nothing fails but allocation.
#pragma once

#include <string_view>
#include <vector>

namespace kvr::script {
class MemberSet;
}  // namespace kvr::script

struct StartUpTable {
    std::string_view class_name;
    kvr::script::MemberSet* table;
};

// Answers the tables in the order it made them, by class name.
std::vector<StartUpTable> register_start_up_names_and_tables();
