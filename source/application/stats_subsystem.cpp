#include "application/stats_subsystem.h"

#include <utility>

#include "application/renderer_settings.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "script/interned_name.h"

using kvr::script::interned;

StatsSubsystem::StatsSubsystem() = default;

StatsSubsystem::~StatsSubsystem() { release(); }

void StatsSubsystem::load_templates(const std::string& folder) {
    database_ = std::make_unique<kvr::StatsBlockDatabase>(folder);
}

void StatsSubsystem::make_render_settings() { render_settings_ = ::make_render_settings(*database_); }

void StatsSubsystem::make_global_settings() {
    show_ai_graphs_ = nullptr;
    global_settings_ = std::make_unique<kvr::StatsBlock>();
}

void StatsSubsystem::take_global_template() {
    if (database_->has_template(interned<"global">())) {
        global_settings_ = std::make_unique<kvr::StatsBlock>(database_->get_template(interned<"global">()));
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

kvr::StatsBlock* StatsSubsystem::make(idstring name, idstring template_name) {
    if (!database_ || !database_->has_template(template_name)) return nullptr;
    auto block = std::make_unique<kvr::StatsBlock>(database_->get_template(template_name));
    kvr::StatsBlock* made = block.get();
    // The earlier block goes first: values that scripts hold of it turn into
    // values of a destroyed object.
    named_.erase(name);
    named_.emplace(name, std::move(block));
    return made;
}

kvr::StatsBlock* StatsSubsystem::find(idstring name) const {
    const auto found = named_.find(name);
    return found == named_.end() ? nullptr : found->second.get();
}

void StatsSubsystem::remove(idstring name) { named_.erase(name); }

void StatsSubsystem::clear() { named_.clear(); }
