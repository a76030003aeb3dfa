#include "online/stats_subsystem.h"

#include <utility>

#include "application/context/context_settings.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "script/interned_name.h"
#include "script/subsystems.h"
#include "utility/system/error.h"

namespace kvr {

using script::interned;

StatsSubsystem::StatsSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

StatsSubsystem::~StatsSubsystem() { release(); }

void StatsSubsystem::start(Stage stage) {
    switch (stage) {
        case Stage::stats_templates:
            load_templates(ContextSettings::instance().statsblock_templates());
            make_render_settings();
            subsystems_.libraries().offer("RenderSettings", *render_settings_);
            break;
        case Stage::global_settings: make_global_settings(); break;
        case Stage::global_template:
            take_global_template();
            subsystems_.libraries().offer("Global", *global_settings_);
            break;
        default: break;
    }
}

void StatsSubsystem::stop(Stage stage) {
    if (stage == Stage::global_settings) {
        named_.clear();
        show_ai_graphs_ = nullptr;
        global_settings_.reset();
    } else if (stage == Stage::stats_templates) {
        release();
    }
}

void StatsSubsystem::load_templates(const std::string& folder) {
    database_ = std::make_unique<StatsBlockDatabase>(folder);
}

void StatsSubsystem::make_render_settings() {
    if (!database_->has_template(interned<"render_settings">())) {
        // Where the context named the folder, when a context is running.
        const ContextSettings* const context = ContextSettings::Singleton::instance();
        throw ErrorWithCStack(
            "[Application] The stats-block template \"render_settings\" is missing: add a block named "
            "render_settings to an sb_*.xml file of the template folder (see docs/data_folder.md)" +
            (context != nullptr ? context->named_at(context->statsblock_templates(), true) : std::string()));
    }
    render_settings_ = std::make_unique<StatsBlock>(database_->get_template(interned<"render_settings">()));
    render_settings_->register_members();
}

void StatsSubsystem::make_global_settings() {
    show_ai_graphs_ = nullptr;
    global_settings_ = std::make_unique<StatsBlock>();
}

void StatsSubsystem::take_global_template() {
    if (database_->has_template(interned<"global">())) {
        global_settings_ = std::make_unique<StatsBlock>(database_->get_template(interned<"global">()));
    }
    global_settings_->register_members();
    show_ai_graphs_ = global_settings_->find_bool(interned<"show_ai_graphs">());
}

void StatsSubsystem::release() {
    database_.reset();
    named_.clear();
    show_ai_graphs_ = nullptr;
    global_settings_.reset();
    render_settings_.reset();
}

StatsBlock* StatsSubsystem::make(idstring name, idstring template_name) {
    if (!database_ || !database_->has_template(template_name)) return nullptr;
    auto block = std::make_unique<StatsBlock>(database_->get_template(template_name));
    StatsBlock* made = block.get();
    // The earlier block goes first: values that scripts hold of it turn into
    // values of a destroyed object.
    named_.erase(name);
    named_.emplace(name, std::move(block));
    return made;
}

StatsBlock* StatsSubsystem::find(idstring name) const {
    const auto found = named_.find(name);
    return found == named_.end() ? nullptr : found->second.get();
}

void StatsSubsystem::remove(idstring name) { named_.erase(name); }

void StatsSubsystem::clear() { named_.clear(); }

}  // namespace kvr
