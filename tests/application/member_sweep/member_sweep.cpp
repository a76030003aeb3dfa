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
// The whole sweep takes about three minutes of one core under the
// sanitizers, so each run sweeps every member (`shares` is 1). Should it
// outgrow ten minutes on two cores, raise `shares`: each run then sweeps a
// fixed share of the members, the share following the day of the year, so
// that every member is swept within `shares` days; TORVAN_MEMBER_SWEEP=all
// sweeps them all (before a submission), TORVAN_MEMBER_SWEEP=<n> the share n.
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
// "Not swept yet": a script can make one, but only from data that the
// sweep's small level does not have yet.
const std::vector<Unmade> unmade = {
    {"BillboardGroup", "the level has no billboard group (a scene-model file with one): not swept yet"},
    {"Bitmap", "the sweep's movie has no bitmap (it needs an image file): not swept yet"},
    {"CameraController",
     "the level has no camera database, so a director makes no controller: not swept yet"},
    {"ClipperScriptInterface",
     "made only by a render template's clipper, which the level has none of: not swept yet"},
    {"CustomSPAnimator",
     "made only for a model whose shader parameters a custom animator drives: not swept yet"},
    {"CustomShaderParameterSource",
     "made by a texture effect's setup_sp, which needs a texture effect: not swept yet"},
    {"DecalSurface", "the level has no decal surface: not swept yet"},
    {"DecalSurfaceBase", "the base of decal surfaces, of which the level has none: not swept yet"},
    {"DefaultHavokMover", "the level's unit types have no physics mover: not swept yet"},
    {"Device",
     "the sound device's banks are made from sound settings, which the level has none of: not swept yet"},
    {"DisplacementModifierInstance",
     "an animation state machine's modifier; the level has no state machine: not swept yet"},
    {"EffectSurface", "the level has no effect surface: not swept yet"},
    {"EffectSurfaceParameters",
     "the parameters of an effect surface, of which the level has none: not swept yet"},
    {"GuiModel",
     "the sweep's movie has no GUI model (it needs a scene-model file for the GUI): not swept yet"},
    {"GuiUnit", "the sweep's movie has no GUI unit: not swept yet"},
    {"Halo", "the level has no halo effect object: not swept yet"},
    {"IKModifierInstance",
     "an animation state machine's modifier; the level has no state machine: not swept yet"},
    {"ImageReaderScriptInterface", "made only by a render template's image reader: not swept yet"},
    {"Landscape", "the level has no landscape: not swept yet"},
    {"LandscapeManager", "answered by a landscape, of which the level has none: not swept yet"},
    {"Light", "the level has no light and no global shadow caster: not swept yet"},
    {"Line", "the sweep's movie has no line: not swept yet"},
    {"LodRenderable", "the level's models have no levels of detail: not swept yet"},
    {"Material", "the level's model has no material a script can reach: not swept yet"},
    {"ModelScriptInterface", "made only by a render template's model pass: not swept yet"},
    {"ModifierInstance",
     "an animation state machine's modifier; the level has no state machine: not swept yet"},
    {"ModifierScriptInterface", "answered by a texture effect, of which the level has none: not swept yet"},
    {"MotionSweep", "the level's unit types have no motion sweep: not swept yet"},
    {"Object2D", "the base of the GUI's placed objects; scripts meet it only as one of them (swept there)"},
    {"Phantom", "the level's unit types have no phantom: not swept yet"},
    {"Physic", "the level has no physic object a script can reach: not swept yet"},
    {"Polyline", "the sweep's movie has no polyline: not swept yet"},
    {"RenderableObject3D", "the base of drawn scene objects; scripts meet it only as one of them"},
    {"SearchMapObject", "made by a search map for a unit placed on it: not swept yet"},
    {"ShadowCaster", "the level has no shadow caster: not swept yet"},
    {"ShoulderModifierInstance",
     "an animation state machine's modifier; the level has no state machine: not swept yet"},
    {"Sound", "the level has no sound bank, so no sound can be made: not swept yet"},
    {"SoundObject", "the level has no sound bank: not swept yet"},
    {"SoundSource3D", "the level has no sound bank: not swept yet"},
    {"StateMachineInstance", "the level's unit types have no animation state machine: not swept yet"},
    {"TargetCamera", "the level has no camera database: not swept yet"},
    {"TextureEffectInstanceInterface",
     "made by a radiosity generator's texture effect, which needs a lightmap setup: not swept yet"},
    {"TopsSurface", "the level has no tops surface: not swept yet"},
    {"UED_ScriptExtension",
     "a unit type's script extension data; the sweep's units have none of this kind: not swept yet"},
    {"UE_ScriptExtension", "a unit's script extension; the sweep's units carry none: not swept yet"},
    {"UE_UnitController", "a unit's controller extension; the sweep's units carry none: not swept yet"},
    {"Underlay", "the level has no underlay: not swept yet"},
    {"UnitCamera", "the level has no camera database: not swept yet"},
    {"UnitReference", "made only while a saved game loads: no script can hold one outside a load"},
    {"Vehicle", "the level's unit types have no vehicle: not swept yet"},
    {"VehicleInterface", "the level's unit types have no vehicle: not swept yet"},
    {"Video", "the sweep's movie has no video (it needs a video file): not swept yet"},
    {"WaterSurface", "the level has no water: not swept yet"},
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
const std::vector<Known> known = {};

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
        std::string pattern =
            (std::filesystem::temp_directory_path() / "torvan_member_sweep_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        state->folder = pattern;
        std::filesystem::copy(TORVAN_SWEEP_LEVEL, state->folder, std::filesystem::copy_options::recursive);
        std::filesystem::copy(
            TORVAN_SWEEP_DATA, state->folder / "data",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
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
        std::filesystem::copy(
            source, target,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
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

Sweeper::Game game() { return {&call_level, &run_frame}; }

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
std::vector<std::string> unaccounted(const std::vector<std::string>& names,
                                     const std::vector<Unmade>& listed) {
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        if (std::getenv("TORVAN_MEMBER_SWEEP_TRACE") != nullptr)
            std::cerr << "[MemberSweep] make " << name << "\n";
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
        set.add({"speed", "the speed, in centimetres per second"}, &PlantedGadget::speed,
                &PlantedGadget::set_speed);
        set.add({"find", "(name) the part of that name"}, &PlantedGadget::find);
        set.add({"shout", "(text) says the text"}, &PlantedGadget::shout);
        set.add({"checked", "(count) keeps the count, refusing one below 1"}, &PlantedGadget::checked);
    }
    float speed() const { return speed_; }
    // Reads the number itself, past the binding's check.
    void set_speed(script::ScriptValue value) { speed_ = value.to_number(); }
    script::ScriptValue find(const std::string&) { return {}; }
    void shout(const std::string& text) { std::fprintf(stderr, "shouted %s\n", text.c_str()); }
    void checked(int count) {
        if (count < 1)
            throw script::TSError("PlantedGadget.checked: the count " + std::to_string(count) +
                                  " is below 1");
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
    EXPECT_NE(found.find("look-up answers void in silence: PlantedGadget.find(\"zq_nothing\")\n"),
              std::string::npos)
        << found;
    EXPECT_NE(found.find("said without file and line: PlantedGadget.shout("), std::string::npos) << found;
    // The checked member's refusals name it, the binding's refusals of its
    // argument too, and the binding says what it does not use.
    EXPECT_EQ(found.find("PlantedGadget.checked"), std::string::npos) << found;
    // A class that nothing makes and no table lists.
    const std::vector<std::string> names = {"PlantedGadget", "Unit"};
    EXPECT_EQ(unaccounted(names, unmade), std::vector<std::string>{"PlantedGadget"});
    gadget->retire();
    script::dispose(gadget);
}

// What the sweep found, mended where each kind lives: the look-up that
// finds nothing and the count below 0 are said at the script's line; the
// binding names the member and the argument, and a deleted object is said
// to be deleted; a file of the wrong kind is said to be one; a function
// that calls nothing is refused where it is given.
TEST(MemberSweep, AUsersMistakesAreSaid) {
    running_engine();
    load_start_level();
    const struct {
        const char* function;
        bool error;
        const char* said;
    } cases[] = {
        {"mistake_phantom", false,
         "[Unit] data\\main.tsf(154): phantom: No phantom \"goal_zon\" in the unit \"peg\"; the answer is "
         "void"},
        {"mistake_table_get", false,
         "[GUI] data\\main.tsf(155): Table \"grid\": get(50, 0) is outside the table (rows: 1, columns: 2); "
         "the "
         "answer is void"},
        {"mistake_visible_rows", false,
         "[GUI] data\\main.tsf(156): Table \"grid\": set_visible_rows(-3) is no count of rows; it stays 2"},
        {"mistake_search_nodes", false,
         "[NavGraph] data\\main.tsf(157): set_max_search_nodes: -5 is no count of nodes (1 or more); the "
         "most stays "
         "150"},
        {"mistake_decal", false,
         "[World] data\\main.tsf(158): project_decal: the position or direction is not finite, or the "
         "direction is "
         "zero; no decal \"splat\" is projected"},
        {"mistake_deleted", true,
         "data\\main.tsf(162): cant find member: position in type <destroyed c++class>: the object was "
         "deleted"},
        {"mistake_nav_file", true, "(\"/data/world/yard.xml\" is not a navigation graph, or is cut short)"},
        {"mistake_missing", true,
         "data\\main.tsf(165): To few arguments to: <World>.<member(...):object> (World.project_decal "
         "takes at least 3 arguments, 1 given)"},
        {"mistake_kind", true,
         "data\\main.tsf(166): Value is not of type <vector3>, it is of type<number> (in World.spawn_unit)"},
        {"mistake_extra", false,
         "[Script] data\\main.tsf(167): Math.abs takes 1 argument, 2 given; the last 1 is not used"},
        {"mistake_callback", false,
         "[Script] data\\main.tsf(168): add: the function is given as the number 7, which calls nothing; no "
         "callback "
         "is added"},
        {"mistake_body", false,
         "[World] data\\main.tsf(169): body: No body \"zq_wheel\" in the level; the answer is void"},
        {"mistake_anim", true,
         "data\\main.tsf(170): To few arguments to: <Unit>.<member(...)> (Unit.anim_play takes 1 or 2 "
         "arguments, 0 given)"},
        {"mistake_effect", false,
         "[Script] data\\main.tsf(171): World.set_physic_effect_parameter takes 3 arguments, 4 given; the "
         "last 1 "
         "is not used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        testing::internal::CaptureStderr();
        std::string error;
        try {
            call_level(c.function, {});
        } catch (const std::exception& thrown) {
            error = error_text(thrown);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.error) {
            EXPECT_NE(error.find(c.said), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
    }
}

TEST(MemberSweep, EveryMemberOfEveryClass) {
    Engine& engine = running_engine();
    load_start_level();
    // Every class is made or said to be unmakeable, and nothing listed as
    // unmakeable is made.
    const std::vector<std::string> missing = unaccounted(engine.class_names, unmade);
    std::string missing_text;
    for (const std::string& name : missing) missing_text += name + "\n";
    EXPECT_TRUE(missing.empty()) << "no maker in the sweep's level and no reason in `unmade`:\n"
                                 << missing_text;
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
        if (std::any_of(unmade.begin(), unmade.end(),
                        [&](const Unmade& entry) { return entry.name == name; }))
            continue;
        load_start_level();
        sweeper.set_deleted_object(make("deleted_unit"));
        sweeper.set_other_object(make("other_object"));
        ++classes;
        std::cerr << "[MemberSweep] " << name << "\n";
        sweeper.sweep(
            name, [&] { return make(name); }, part, parts);
    }
    std::cerr << "[MemberSweep] share " << part << " of " << parts << ": " << classes << " classes\n"
              << sweeper.report();
    std::vector<Finding> unknown;
    for (const Finding& finding : sweeper.findings())
        if (!known_finding(finding)) unknown.push_back(finding);
    EXPECT_TRUE(unknown.empty()) << findings_text(unknown);
    // A mended finding leaves the list (the whole sweep sees every one).
    if (parts == 1) {
        for (const Known& entry : known) {
            const bool found =
                std::any_of(sweeper.findings().begin(), sweeper.findings().end(), [&](const Finding& f) {
                    return (f.call == entry.call || f.member == entry.call) && f.kind == entry.kind;
                });
            EXPECT_TRUE(found) << "no longer found, so no longer `known`: " << entry.call << ": "
                               << entry.kind;
        }
    }
}

}  // namespace
}  // namespace kvr::test::sweep
