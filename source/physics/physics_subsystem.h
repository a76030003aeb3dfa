// The physics subsystem: the body-template database (physics settings,
// materials, body templates and ray types; body_template_database.h), and
// the bodies' game clock.
//
// The database is the process's: the first start makes it and it lives to
// the end of the process, never deleted (bodies made from its templates may
// outlive the engine). Stage body_templates loads the physics settings file
// the context names into it; a file already loaded into it is not loaded
// again, so a second engine in one process (as in tests) neither makes a
// second database nor reads its templates twice. The editor mode is set
// before the load, since templates read it.
//
// From stage body_templates until its stop, bodies read the timer manager's
// "game" timer (Body::set_game_clock): its time for their quiet times and
// point sweeps, its step (0 while the game is paused) for their commands.
// The stop takes the clock away again, so that bodies outside a running
// engine read no engine's clock.
//
// Failures: the database's own (a broken file throws and leaves the
// database as it was, and may be loaded again). Main thread only.
#pragma once

#include <string>

#include "script/subsystem.h"
#include "xml/data_mistakes.h"

namespace kvr {

class BodyTemplateDatabase;
class Subsystems;

class PhysicsSubsystem final : public Subsystem {
public:
    explicit PhysicsSubsystem(Subsystems&) {}

    void start(Stage stage) override;
    void stop(Stage stage) override;

    // Makes the process's database when there is none, then loads the file
    // into it (nothing when the name is empty). A file that is not there
    // leaves the defaults, and is said with where it was named.
    void load_body_templates(const std::string& settings_file, bool editor, const DataPlace& named_at = {});

    // The process's database: null before the first load_body_templates;
    // not owned.
    BodyTemplateDatabase* body_templates() const;
};

}  // namespace kvr
