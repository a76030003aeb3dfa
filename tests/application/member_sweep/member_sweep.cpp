// The member sweep over a running engine (sweep.h), and its planted
// failures.
//
// The engine starts once, headless, on the engine fuzz target's small level
// (fuzz/data/engine, copied to a scratch folder since its members save and
// write files) with the sweep's own level script (tests/data/member_sweep/
// main.tsf), whose make_<Class>() functions give a live object of each
// class. A class that scripts see but no maker makes must be in `unmade`
// below with the reason; an unlisted one fails.
//
// The whole sweep takes some minutes under the sanitizers: each run of the
// test sweeps a fixed share of the members, the share following the day of
// the year, so that every member is swept within `shares` days;
// TORVAN_MEMBER_SWEEP=all sweeps them all (before a submission), and
// TORVAN_MEMBER_SWEEP=<n> the share n.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "application/application.h"
#include "application/context/context_settings.h"
#include "application/context/data_directory.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/member_sweep/sweep.h"
#include "application/start_up.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/graphics_subsystem.h"
#include "render/rendering_environment.h"
#include "scene/scene_subsystem.h"
#include "script/language/script_rte.h"
#include "script/libraries/timer_manager.h"
#include "script/member_binding.h"
#include "utility/files/Archive.h"

namespace kvr::test::sweep {
namespace {

// Shares of the members; one is swept each day.
constexpr std::size_t shares = 1;

// Classes that scripts see but the sweep's level cannot make, and why.
const std::vector<Unmade> unmade = {
};

// Members the sweep leaves out, and why.
const std::vector<Skipped> skipped = {
    {"Network.handshake", "looks its host name up: traffic off this machine"},
    {"Network.broadcast", "sends to every host of the local network"},
};

// Findings known and not yet mended, by member and kind: the sweep fails on
// any other.
struct Known {
    std::string_view call;
    std::string_view kind;
};
const std::vector<Known> known = {
};

// The running engine, made once for the process.
struct Engine {
    std::filesystem::path folder;
    std::unique_ptr<Win32Window> window;
    std::unique_ptr<EngineApplication> engine;
    RenderingState saved;
    std::vector<std::string> class_names;
};

void remove_folder();

Engine& running_engine() {
    static Engine* const made = [] {
        auto* state = new Engine;
        // The classes, as the registry names them before anything runs.
        start_up();
        state->class_names = script_class_names();
        std::string pattern = (std::filesystem::temp_directory_path() / "torvan_member_sweep_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        state->folder = pattern;
        std::filesystem::copy(TORVAN_SWEEP_LEVEL, state->folder, std::filesystem::copy_options::recursive);
        std::filesystem::copy(TORVAN_SWEEP_DATA, state->folder / "data",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        std::filesystem::create_directories(state->folder / "data" / "saves");
        std::atexit(remove_folder);
        ::data_directory = state->folder.string();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
            displays.push_back({"Sweep card", "sweep", {{640, 480, 60}}});
            return true;
        });
        state->window = std::make_unique<Win32Window>("Torvan sweep", 640, 480);
        state->engine = std::make_unique<EngineApplication>(*state->window);
        if (!state->engine->init()) {
            std::fprintf(stderr, "[MemberSweep] The engine did not start\n");
            std::abort();
        }
        Application& app = state->engine->application();
        RenderingEnvironment& environment = *app.graphics().environment();
        state->saved = environment.save();
        environment.camera = app.scenes().camera();
        TimerManager::instance().fixed_step = 1.0f / 30.0f;
        return state;
    }();
    return *made;
}

void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(running_engine().folder, ignored);
}

Application& application() { return running_engine().engine->application(); }

void load_start_level() {
    // What members deleted or wrote over in the scratch folder comes back.
    Engine& engine = running_engine();
    std::error_code ignored;
    for (const char* source : {TORVAN_SWEEP_LEVEL, TORVAN_SWEEP_DATA}) {
        const std::filesystem::path target =
            std::string_view(source) == TORVAN_SWEEP_DATA ? engine.folder / "data" : engine.folder;
        std::filesystem::copy(source, target,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing,
                              ignored);
    }
    std::filesystem::create_directories(engine.folder / "data" / "saves", ignored);
    Application& app = application();
    app.quit_requested = false;
    app.pending_level.clear();
    app.set_pause(false);
    app.apply_pause_request();
    const std::string& start = app.context_settings->main_script();
    app.load_level(start, start);
}

script::ScriptValue call_level(std::string_view function, const script::ArgumentList& arguments) {
    script::ScriptRTE::LoadedScript* const level = application().level_script;
    if (level == nullptr) throw std::runtime_error("no level script");
    return level->call_with(script::idstring(function), arguments);
}

// One frame; a quit or a level change asked for is forgotten first.
bool run_frame(std::string& reason) {
    Engine& engine = running_engine();
    Application& app = application();
    app.quit_requested = false;
    app.pending_level.clear();
    ++app.frame_counter;
    bool ended = false;
    try {
        ended = app.update(engine.saved);
        if (ended && app.quit_requested) ended = false;  // asked for: not a failure
    } catch (const std::exception& error) {
        ended = true;
        reason = error_text(error);
    }
    if (ended && reason.empty()) reason = app.script_stack_text.empty() ? "ended" : app.script_stack_text;
    app.quit_requested = false;
    if (ended) load_start_level();
    return !ended;
}

Sweeper::Game game() {
    return {&call_level, &run_frame, "main.tsf("};
}

// The object a maker of the level script gives; void when it has none.
script::ScriptValue make(const std::string& class_name) {
    try {
        return call_level("make_" + class_name, {});
    } catch (const std::exception& error) {
        std::cerr << "[MemberSweep] make_" << class_name << ": " << error_text(error) << "\n";
        return {};
    }
}

bool known_finding(const Finding& finding) {
    const std::string& call = finding.call.empty() ? finding.member : finding.call;
    return std::any_of(known.begin(), known.end(), [&](const Known& entry) {
        return (entry.call == call || entry.call == finding.member) && entry.kind == finding.kind;
    });
}

// Which share of the members this run sweeps: (part, parts).
std::pair<std::size_t, std::size_t> share_of_run() {
    const char* const asked = std::getenv("TORVAN_MEMBER_SWEEP");
    if (asked != nullptr && std::string_view(asked) == "all") return {0, 1};
    if (asked != nullptr && *asked != 0) return {std::strtoul(asked, nullptr, 10) % shares, shares};
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    gmtime_r(&now, &day);
    return {static_cast<std::size_t>(day.tm_yday) % shares, shares};
}

// Each class that scripts see is made by the level or listed as unmade
// with a reason; the names of those that are neither.
std::vector<std::string> unaccounted(const std::vector<std::string>& names, const std::vector<Unmade>& listed) {
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        if (std::getenv("TORVAN_MEMBER_SWEEP_TRACE") != nullptr) std::cerr << "[MemberSweep] make " << name << "\n";
        const bool listed_unmade = std::any_of(listed.begin(), listed.end(),
                                               [&](const Unmade& entry) { return entry.name == name; });
        if (!listed_unmade && live_object(make(name)) == nullptr) missing.push_back(name);
    }
    return missing;
}

// A class planted with the faults the sweep must refuse: a setter that
// keeps NaN, a look-up that answers void in silence, a warning without the
// script's line, and a member that ignores what it is given.
class PlantedGadget final : public Class<PlantedGadget> {
public:
    static constexpr std::string_view script_name = "PlantedGadget";
    static void register_members(script::MemberSet& set) {
        set.add({"speed", "the speed, in centimetres per second"}, &PlantedGadget::speed, &PlantedGadget::set_speed);
        set.add({"find", "(name) the part of that name"}, &PlantedGadget::find);
        set.add({"shout", "(text) says the text"}, &PlantedGadget::shout);
        set.add({"checked", "(count) keeps the count, refusing one below 1"}, &PlantedGadget::checked);
    }
    script::ScriptValue speed() { return script::ScriptValue::from_number(speed_); }
    // Reads the number itself, past the binding's check.
    void set_speed(script::ScriptValue value) { speed_ = value.to_number(); }
    script::ScriptValue find(const std::string&) { return {}; }
    void shout(const std::string& text) { std::fprintf(stderr, "shouted %s\n", text.c_str()); }
    void checked(int count) {
        if (count < 1) throw script::TSError("PlantedGadget.checked: the count " + std::to_string(count) + " is below 1");
    }

private:
    float speed_ = 0.0f;
};

std::string findings_text(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& finding : findings)
        text += finding.kind + ": " + (finding.call.empty() ? finding.member : finding.call) + "\n";
    return text;
}

TEST(MemberSweep, RefusesThePlantedFaults) {
    running_engine();
    load_start_level();
    Sweeper sweeper(game(), {});
    sweeper.set_deleted_object(make("deleted_unit"));
    auto* gadget = new PlantedGadget;
    const script::ScriptValue held = gadget->make_value();
    sweeper.sweep("PlantedGadget", [&] { return held; });
    const std::string found = findings_text(sweeper.findings());
    EXPECT_NE(found.find("not finite stored: PlantedGadget.speed := 0/0\n"), std::string::npos) << found;
    EXPECT_NE(found.find("look-up answers void in silence: PlantedGadget.find(\"zq_nothing\")\n"), std::string::npos)
        << found;
    EXPECT_NE(found.find("said without file and line: PlantedGadget.shout("), std::string::npos) << found;
    // The checked member's refusals name it; its wrong kinds are the
    // binding's.
    EXPECT_EQ(found.find("error names no member: PlantedGadget.checked"), std::string::npos) << found;
    // A class that nothing makes and no table lists.
    const std::vector<std::string> names = {"PlantedGadget", "Unit"};
    EXPECT_EQ(unaccounted(names, unmade), std::vector<std::string>{"PlantedGadget"});
    gadget->retire();
    script::dispose(gadget);
}

TEST(MemberSweep, EveryMemberOfEveryClass) {
    Engine& engine = running_engine();
    load_start_level();
    // Every class is made or said to be unmakeable, and nothing listed as
    // unmakeable is made.
    const std::vector<std::string> missing = unaccounted(engine.class_names, unmade);
    std::string missing_text;
    for (const std::string& name : missing) missing_text += name + "\n";
    EXPECT_TRUE(missing.empty()) << "no maker in the sweep's level and no reason in `unmade`:\n" << missing_text;
    for (const Unmade& entry : unmade) {
        EXPECT_TRUE(std::find(engine.class_names.begin(), engine.class_names.end(), entry.name) !=
                    engine.class_names.end())
            << entry.name << " is listed as unmade but scripts see no such class";
        EXPECT_EQ(live_object(make(std::string(entry.name))), nullptr)
            << entry.name << " is listed as unmade, but the level makes one";
    }
    const auto [part, parts] = share_of_run();
    Sweeper sweeper(game(), skipped);
    sweeper.set_sample_maker(&make);
    std::size_t classes = 0;
    for (const std::string& name : engine.class_names) {
        if (std::any_of(unmade.begin(), unmade.end(), [&](const Unmade& entry) { return entry.name == name; }))
            continue;
        load_start_level();
        sweeper.set_deleted_object(make("deleted_unit"));
        sweeper.set_other_object(make("other_object"));
        ++classes;
        std::cerr << "[MemberSweep] " << name << "\n";
        sweeper.sweep(name, [&] { return make(name); }, part, parts);
    }
    std::cerr << "[MemberSweep] share " << part << " of " << parts << ": " << classes << " classes\n"
              << sweeper.report();
    std::vector<Finding> unknown;
    for (const Finding& finding : sweeper.findings())
        if (!known_finding(finding)) unknown.push_back(finding);
    EXPECT_TRUE(unknown.empty()) << findings_text(unknown);
}

}  // namespace
}  // namespace kvr::test::sweep
