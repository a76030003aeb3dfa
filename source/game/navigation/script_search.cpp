#include "game/navigation/script_search.h"

#include <limits>

#include "game/navigation/nav_graph.h"
#include "game/navigation/search_graph.h"
#include "game/navigation/search_handlers.h"
#include "game/navigation/search_map.h"
#include "game/navigation/search_settings.h"
#include "online/stats_block.h"
#include "physics/physics_handlers.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "script/registry.h"
#include "script/script_error.h"
#include "script/script_warning.h"
#include "utility/math/color.h"
#include "utility/text/near_name.h"
#include "utility/text/number_reader.h"
#include "utility/text/number_text.h"

namespace kvr {

SearchSettings& search_settings() {
    static SearchSettings settings;
    return settings;
}

SearchHandlers& search_handlers() { return Registry::instance().handlers<SearchHandlers>(); }

const Unit* unit_argument(const script::ScriptValue& value) {
    const auto& to_unit = physics_handlers().to_unit;
    if (to_unit) return to_unit(value);
    if (!value.is_void())
        throw script::TSError("Value is not of type <Unit> it is of type " + value.type_name());
    return nullptr;
}

const std::string ScriptSearch::console_help =
    "Search console commands:\n"
    "    search show {map/graph} [color]  -- shows a certain map or graph\n"
    "    search hide {map/graph}          -- hides a certain map or graph\n"
    "    search debug                     -- debug draw all searches\n"
    "    search debug-cluster             -- debug draw clustering algorithm\n"
    "    search debug-graph               -- debug graph searches\n"
    "    search debug-nav                 -- debug nav searches\n"
    "    search focus [focus]             -- set focus value for nav searches (for trimming)\n";

ScriptSearch::ScriptSearch() : cluster_template_(std::make_unique<StatsBlock>()) {
    StatsBlock& block = *cluster_template_;
    block.add_value(script::interned<"n">(), StatsBlock::kind_number);
    block.add_value(script::interned<"dir">(), StatsBlock::kind_object);
    block.add_value(script::interned<"distance">(), StatsBlock::kind_number);
    block.add_value(script::interned<"items">(), StatsBlock::kind_object);
    block.add_value(script::interned<"pos">(), StatsBlock::kind_object);
    block.register_members();
}

ScriptSearch::~ScriptSearch() { clear(); }

script::ScriptVector* ScriptSearch::find(const script::ArgumentList& arguments) {
    if (arguments.empty()) return nullptr;
    const script::idstring name = arguments[0].to_id();
    if (!maps_.contains(name)) {
        // Made on first use, as `map` does, but nothing was added to it.
        std::vector<std::string_view> known;
        for (const auto& [existing, unused] : maps_) known.push_back(existing.text());
        script::warn("Search", "find: No search map \"" + name.text() +
                                   "\" yet; an empty one is made, which finds nothing" +
                                   did_you_mean(name.text(), known));
    }
    SearchMap* const found = map(name);
    const script::ArgumentList rest(arguments.begin() + 1, arguments.end());
    return found->find(rest);
}

SearchMap* ScriptSearch::map(script::idstring name) {
    std::unique_ptr<SearchMap>& slot = maps_[name];
    if (!slot) slot = std::make_unique<SearchMap>(name);
    return slot.get();
}

SearchGraph* ScriptSearch::graph(script::idstring name) {
    std::unique_ptr<SearchGraph>& slot = graphs_[name];
    if (!slot) slot = std::make_unique<SearchGraph>();
    return slot.get();
}

NavGraph* ScriptSearch::nav(script::idstring name) {
    std::unique_ptr<NavGraph>& slot = navs_[name];
    if (!slot) slot = std::make_unique<NavGraph>();
    return slot.get();
}

void ScriptSearch::update(LineObject3D* lines, const Vector3& viewer) {
    const SearchSettings& settings = search_settings();
    for (const auto& [name, map] : maps_) {
        map->debug_lines = settings.search_debug ? lines : nullptr;
        map->update();
        if (const auto colour = shown_.find(name); colour != shown_.end() && lines != nullptr)
            map->debug_draw(*lines, colour->second);
    }
    for (const auto& [name, graph] : graphs_) {
        graph->debug_lines = settings.graph_debug ? lines : nullptr;
        if (const auto colour = shown_.find(name); colour != shown_.end() && lines != nullptr)
            graph->debug_draw(*lines, colour->second);
    }
    constexpr std::uint32_t kind_colours[4] = {0xffffffff, 0xffff0000, 0xff0000ff, 0xffffff00};
    for (const auto& [name, nav] : navs_) {
        nav->update();
        if (shown_.count(name) == 0 || lines == nullptr) continue;
        for (std::uint8_t kind = 1; kind <= 4; ++kind) nav->debug_draw(*lines, viewer, kind, kind_colours[kind - 1]);
    }
}

void ScriptSearch::clear() {
    maps_.clear();
    graphs_.clear();
    navs_.clear();
}

std::string ScriptSearch::console_command(const std::vector<std::string>& words) {
    if (words.empty()) return console_help;
    // What is refused is said, with the help; nothing changes then.
    const auto refused = [](const std::string& what) {
        return "search: " + what + "; nothing changed\n" + console_help;
    };
    const std::string& command = words[0];
    SearchSettings& settings = search_settings();
    if (command == "show" || command == "hide") {
        if (words.size() < 2) return refused(command + " needs the name of a map or graph");
        if (command == "hide") {
            shown_.erase(script::idstring(words[1]));
            return {};
        }
        std::string colour;
        for (std::size_t i = 2; i < words.size(); ++i) colour += (i > 2 ? " " : "") + words[i];
        if (colour.empty()) colour = "fff";
        shown_[script::idstring(words[1])] = parse_color_text(colour, false).to_argb();
    } else if (command == "debug") {
        settings.search_debug = !settings.search_debug;
    } else if (command == "debug-cluster") {
        settings.cluster_debug = !settings.cluster_debug;
    } else if (command == "debug-graph") {
        settings.graph_debug = !settings.graph_debug;
    } else if (command == "debug-nav") {
        settings.nav_debug = words.size() > 1 ? words[1] == "true" : !settings.nav_debug;
        if (words.size() > 1 && words[1] != "true" && words[1] != "false")
            return "search: \"" + words[1] + "\" is neither true nor false: debug-nav is off\n";
    } else if (command == "focus") {
        if (words.size() < 2) return refused("focus needs a number");
        // It weighs every estimate of a search: NaN or a negative one would
        // spend the whole node budget.
        constexpr NumberRange<float> focuses{0.0f, std::numeric_limits<float>::max()};
        const NumberReading<float> focus = read_float_number(words[1], focuses);
        if (!focus)
            return "search: \"" + words[1] + "\" " + number_fault_text(focus, focuses) + ": the focus is " +
                   format_general(settings.nav_focus, 6) + "\n";
        settings.nav_focus = focus.value;
    } else {
        return refused("\"" + command + "\" is no word of it" +
                       did_you_mean(command, {"show", "hide", "debug", "debug-cluster", "debug-graph",
                                              "debug-nav", "focus"}));
    }
    return {};
}

}  // namespace kvr
