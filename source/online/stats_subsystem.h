// The stats subsystem: the template database, the "Global" and
// "RenderSettings" blocks that scripts see as libraries, and the named
// blocks that scripts make (the application's make_statsblock and its kin).
//
// Stages: stats_templates loads the templates of the context's folder and
// copies "render_settings" into the render settings block (offered as
// "RenderSettings"); global_settings makes an empty global block;
// global_template, once the other subsystems are up, replaces it with a copy
// of the template "global" when there is one (offered as "Global").
// Stopping global_settings deletes the named blocks and the global block,
// stopping stats_templates the render settings block and the database.
// Every block may hold script values; both stages stop before the script
// runtime's. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "script/subsystem.h"
#include "utility/text/idstring.h"

namespace kvr {

class StatsBlock;
class StatsBlockDatabase;
class Subsystems;

class StatsSubsystem final : public Subsystem {
public:
    using idstring = script::idstring;

    explicit StatsSubsystem(Subsystems& subsystems);
    ~StatsSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;

    // The steps of the stages, for tools and tests that start only some.
    // The templates of the folder (stats_block_database.h tells how they
    // fail).
    void load_templates(const std::string& folder);
    // A copy of the template "render_settings" with its script members;
    // throws kvr::ErrorWithCStack "[Application] The stats-block template
    // \"render_settings\" is missing: ..." (what to add) without it.
    void make_render_settings();
    // An empty global block; show_ai_graphs becomes null.
    void make_global_settings();
    // The global block becomes a copy of the template "global" when there
    // is one; its script members are registered and show_ai_graphs points
    // at its "show_ai_graphs" value (null without one).
    void take_global_template();

    // Every block and the database.
    void release();

    // Null before they are made (or after release).
    StatsBlockDatabase* database() const { return database_.get(); }
    StatsBlock* render_settings() const { return render_settings_.get(); }
    StatsBlock* global_settings() const { return global_settings_.get(); }
    // The "show_ai_graphs" value of the global block, for other components
    // to read; null when it has none.
    bool* show_ai_graphs() const { return show_ai_graphs_; }

    // Named blocks. make copies the template under the name, replacing (and
    // deleting) an earlier block; null, changing nothing, for an unknown
    // template or before the templates are loaded.
    StatsBlock* make(idstring name, idstring template_name);
    // Null for a name without a block.
    StatsBlock* find(idstring name) const;
    void remove(idstring name);
    void clear();
    const std::map<idstring, std::unique_ptr<StatsBlock>>& named() const { return named_; }

private:
    Subsystems& subsystems_;
    std::unique_ptr<StatsBlockDatabase> database_;
    std::unique_ptr<StatsBlock> global_settings_;
    std::unique_ptr<StatsBlock> render_settings_;
    std::map<idstring, std::unique_ptr<StatsBlock>> named_;
    bool* show_ai_graphs_ = nullptr;
};

}  // namespace kvr
