// The application's physics: the body-template database (physics settings,
// materials, body templates and ray types; physics/body_template_database.h).
//
// The database is the process's: the first start-up makes it and it lives
// to the end of the process, never deleted (bodies made from its templates
// may outlive the application). Each start-up loads the physics settings
// file its context names into it; a file already loaded into it is not
// loaded again, so a second application in one process (as in tests)
// neither makes a second database nor reads its templates twice. The editor
// mode is set before the load, since templates read it.
//
// Failures: the database's own (a broken file throws and leaves the
// database as it was, and may be loaded again). Main thread only.
#pragma once

#include <string>

namespace kvr {
class BodyTemplateDatabase;
}  // namespace kvr

class PhysicsSubsystem {
public:
    // Makes the process's database when there is none, then loads the file
    // into it (nothing when the name is empty).
    void load_body_templates(const std::string& settings_file, bool editor);

    // The process's database: null before the first load_body_templates;
    // not owned.
    kvr::BodyTemplateDatabase* body_templates() const;
};
