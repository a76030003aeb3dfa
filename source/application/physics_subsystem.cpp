#include "application/physics_subsystem.h"

#include <algorithm>
#include <vector>

#include "physics/body_template_database.h"

void PhysicsSubsystem::load_body_templates(const std::string& settings_file, bool editor) {
    kvr::BodyTemplateDatabase* database = kvr::BodyTemplateDatabase::instance();
    // Never deleted: it lives as long as the process, and so does the list
    // of the files loaded into it.
    if (database == nullptr) database = new kvr::BodyTemplateDatabase();
    static std::vector<std::string> loaded;
    database->set_editor_mode(editor);
    if (settings_file.empty()) return;
    if (std::find(loaded.begin(), loaded.end(), settings_file) != loaded.end()) return;
    database->load(settings_file);
    loaded.push_back(settings_file);
}

kvr::BodyTemplateDatabase* PhysicsSubsystem::body_templates() const { return kvr::BodyTemplateDatabase::instance(); }
