// The search service of the game, the global script library "Search": it
// owns the named search maps, search graphs and navigation graphs that it
// hands out (each made empty on its first request), advances them once a
// frame, draws those a developer asked to see, and drops them all when a
// level is loaded. It also groups things around a point by direction
// (cluster) and holds the "search" console command that sets the search
// switches (search_settings.h).
//
// Maps, graphs and navigation graphs are owned here; script values that
// still refer to one after clear see it destroyed. Units are script values
// (search_handlers.h gives their positions). Main thread only; cluster and
// the graphs' searches share scratch lists, so nothing here is re-entrant.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class LineObject3D;
class NavGraph;
class SearchGraph;
class SearchMap;
class StatsBlock;

namespace script {
class ScriptVector;
}

class ScriptSearch : public Class<ScriptSearch> {
public:
    static constexpr std::uint32_t class_id = 0xf2fd4145;
    static constexpr std::string_view script_name = "ScriptSearch";
    static void register_members(script::MemberSet& set);  // script_search_members.cpp

    static constexpr std::string_view console_name = "search";
    static constexpr std::string_view console_description = "Controls debug output for search maps and graphs.";
    static const std::string console_help;

    ScriptSearch();
    ~ScriptSearch() override;

    // Script members.
    // (map name, find arguments...): the named map's find; void without a
    // name.
    script::ScriptVector* find(const script::ArgumentList& arguments);
    SearchMap* map(script::idstring name);
    SearchGraph* graph(script::idstring name);
    NavGraph* nav(script::idstring name);
    // Stats blocks "n", "dir", "distance", "items", "pos" of the clusters of
    // the items around the centre, widest first: each holds at most
    // max_count items spanning at most max_angle degrees seen from the
    // centre. A null item list gives an empty result; with max_count below 1
    // every item is its own cluster.
    script::ScriptVector* cluster(script::ScriptVector* items, const Vector3& centre, std::int32_t max_count,
                                  float max_angle);

    // Maps follow their objects, navigation graphs take their step, and the
    // shown ones are drawn on the lines (when there are any) around the
    // viewer.
    void update(LineObject3D* lines, const Vector3& viewer);
    // Deletes every map, graph and navigation graph.
    void clear();
    // The words after "search"; answers the text to show: the help for no
    // words, nothing when it did what was asked, what it refused (another
    // first word, a missing name or number, which change nothing) with the
    // help, and what it took a word that is not a number or "true" for.
    std::string console_command(const std::vector<std::string>& words);

    const std::map<script::idstring, std::uint32_t>& shown() const { return shown_; }
    const StatsBlock& cluster_template() const { return *cluster_template_; }

private:
    std::map<script::idstring, std::unique_ptr<SearchMap>> maps_;
    std::map<script::idstring, std::unique_ptr<SearchGraph>> graphs_;
    std::map<script::idstring, std::unique_ptr<NavGraph>> navs_;
    std::map<script::idstring, std::uint32_t> shown_;
    std::unique_ptr<StatsBlock> cluster_template_;
};

}  // namespace kvr
