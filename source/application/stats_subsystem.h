// The application's stats blocks: the template database, the "Global" and
// "RenderSettings" blocks that scripts see as libraries, and the named
// blocks that scripts make (make_statsblock and its kin).
//
// Start-up loads the templates, copies "render_settings" into the render
// settings block, makes an empty global block and, once the other
// subsystems are up, replaces it with a copy of the template "global" when
// there is one. release deletes the database, the named blocks, the global
// block and the render settings block, in this order; the destructor runs
// it when nobody did. Every block here may hold script values, so the
// application releases them before the script runtime. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "utility/text/idstring.h"

namespace kvr {
class StatsBlock;
class StatsBlockDatabase;
}  // namespace kvr

class StatsSubsystem {
public:
    using idstring = kvr::script::idstring;

    StatsSubsystem();
    ~StatsSubsystem();
    StatsSubsystem(const StatsSubsystem&) = delete;
    StatsSubsystem& operator=(const StatsSubsystem&) = delete;

    // Start-up steps, in the order the application calls them.
    // The templates of the folder (stats_block_database.h tells how they
    // fail).
    void load_templates(const std::string& folder);
    // A copy of the template "render_settings" with its script members;
    // throws kvr::ErrorWithCStack "[Application] The stats-block template
    // \"render_settings\" is missing" without it.
    void make_render_settings();
    // An empty global block; show_ai_graphs becomes null.
    void make_global_settings();
    // The global block becomes a copy of the template "global" when there
    // is one; its script members are registered and show_ai_graphs points
    // at its "show_ai_graphs" value (null without one).
    void take_global_template();

    void release();

    // Null before they are made (or after release).
    kvr::StatsBlockDatabase* database() const { return database_.get(); }
    kvr::StatsBlock* render_settings() const { return render_settings_.get(); }
    kvr::StatsBlock* global_settings() const { return global_settings_.get(); }
    // The "show_ai_graphs" value of the global block, for other components
    // to read; null when it has none.
    bool* show_ai_graphs() const { return show_ai_graphs_; }

    // Named blocks. make copies the template under the name, replacing (and
    // deleting) an earlier block; null, changing nothing, for an unknown
    // template or before the templates are loaded.
    kvr::StatsBlock* make(idstring name, idstring template_name);
    // Null for a name without a block.
    kvr::StatsBlock* find(idstring name) const;
    void remove(idstring name);
    void clear();
    const std::map<idstring, std::unique_ptr<kvr::StatsBlock>>& named() const { return named_; }

private:
    std::unique_ptr<kvr::StatsBlockDatabase> database_;
    std::unique_ptr<kvr::StatsBlock> global_settings_;
    std::unique_ptr<kvr::StatsBlock> render_settings_;
    std::map<idstring, std::unique_ptr<kvr::StatsBlock>> named_;
    bool* show_ai_graphs_ = nullptr;
};
