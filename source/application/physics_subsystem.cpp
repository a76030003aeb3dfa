#include "application/physics_subsystem.h"

#include <algorithm>
#include <vector>

#include "physics/body_template_database.h"

namespace {

// The process's database and the files loaded into it.
struct ProcessBodyTemplates {
    const kvr::BodyTemplateDatabase* database = nullptr;
    std::vector<std::string> loaded;
};

ProcessBodyTemplates& process_body_templates() {
    static ProcessBodyTemplates templates;
    return templates;
}

}  // namespace

void PhysicsSubsystem::load_body_templates(const std::string& settings_file, bool editor) {
    kvr::BodyTemplateDatabase* database = kvr::BodyTemplateDatabase::instance();
    // Never deleted: it lives as long as the process.
    if (database == nullptr) database = new kvr::BodyTemplateDatabase();
    body_templates_ = database;
    ProcessBodyTemplates& process = process_body_templates();
    if (process.database != database) {
        process.database = database;
        process.loaded.clear();
    }
    database->set_editor_mode(editor);
    if (settings_file.empty()) return;
    if (std::find(process.loaded.begin(), process.loaded.end(), settings_file) != process.loaded.end())
        return;
    database->load(settings_file);
    process.loaded.push_back(settings_file);
}
