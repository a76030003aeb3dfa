// script_reference FILE
//
// Writes the reference of the script interface (docs/reference.md) from
// the engine's own tables: it runs the start-up registry (application/
// start_up.h), makes every member table and lists the scripts' root
// libraries in their order, which of them torvan-script offers, then every
// class that scripts see with each member's signature as its binding
// converts it (member_factory.h) and its meaning as its table holds it
// (member_reference.h). A ctest test writes it into the build folder and
// fails when the committed file differs, so the reference never drifts from
// the engine.
//
// Exits 0 once written, 1 on an error (printed; also a member without a
// meaning or with the wrong number of names, after writing the rest), 2 on
// wrong usage.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "application/start_up.h"
#include "member_reference.h"
#include "network/rpc_caller.h"
#include "online/stats_block.h"
#include "platform/system/install_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "script/global_libraries.h"
#include "script/library_helper.h"
#include "script/member_set.h"
#include "stand_alone_libraries.h"
#include "utility/files/Archive.h"

namespace {

using namespace kvr;
using namespace kvr::script;

// What the registry cannot tell of a root library that a subsystem makes as
// the engine starts, or whose members are data.
const std::map<std::string_view, std::string_view> made_at_start = {
    {"Global",
     "the stats block \"global\" of the template files (`sb_*.xml`): a [StatsBlock](#statsblock) whose "
     "properties are the block's variables"},
    {"RenderSettings",
     "the stats block \"render_settings\", read from the renderer settings file: a "
     "[StatsBlock](#statsblock)"},
    {"PlatformSettings",
     "a write-protected [StatsBlock](#statsblock) of two values: `language` (a string, \"English\") and "
     "`parental_control_setting` (a number, 0)"},
    {"Sound", "the sound device, a [SoundDevice](#sounddevice) (silent when no sound card starts)"},
    {"scenes",
     "each scene of the scene configuration (`scenes.xml`) under its own name: a "
     "[SceneManager](#scenemanager)"},
};

// Root libraries that a subsystem offers while the engine starts, by the
// class of the object it offers; the tool checks that the class exists.
const std::map<std::string_view, std::string_view> offered_by_subsystems = {
    {"Search", "ScriptSearch"},
    {"MassUnitManager", "MassUnitManagerInterface"},
    {"Novodex", "NovodexInterface"},
};

std::string anchor(std::string_view name) {
    std::string text;
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z')
            text += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            text += c;
    }
    return text;
}

// The reference's opening, up to the list of global libraries.
constexpr std::string_view introduction = R"(# Script reference

Generated from the engine's member tables by `tools/script_reference.cpp`; do not edit. After a
change to a member table, refresh it with `build/<dir>/tools/script_reference docs/reference.md`
(the test `script_reference` fails until then). A member's meaning is written where its class
adds it to its member table (`member_set.h`). The language itself is in `scripting.md`.

A signature gives the kinds of the arguments and of the result as the binding converts them:
`number`, `string`, `Vector3`, `Rotation`, `Polar`, `object` (any value; also what a boolean, a
name or a 64-bit integer is called here), `Variant` (a value whose kind the member tells apart: a
number or a name, say), a class name (an object of that class, or void where the member allows
it) or `...` (the member reads the whole argument list itself; the text in its place says what it
takes, `[x]` an argument that may be left out). No result kind: it answers void. `= value`: the
argument may be left out, and is then that value. `property: number` is a value read and assigned
as a field (`camera.fov := 60`); a read-only one refuses assignment.

Units, unless a member says otherwise: lengths and positions in centimetres, speeds in
centimetres per second, times in seconds, angles passed as numbers in degrees, sound gains in
decibels. Colour components run from 0 to 1.

## Global libraries

What a script imports by name (`import World, Sound;`), in the order the engine registers them
(a later name replaces an earlier one).

)";

// "`A`, `B` and `C`".
std::string name_list(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += "`" + names[i] + "`";
    }
    return text;
}

int write(const std::string& path) {
    // First what the stand-alone tool offers: its start-up stops early.
    std::vector<std::string> stand_alone;
    {
        GlobalLibraries tool;
        tools::offer_stand_alone_libraries(tool);
        for (const RootEntry& root : root_library_order) {
            if (tool.find(root.name) != nullptr) stand_alone.emplace_back(root.name);
        }
    }
    Registry& registry = start_up();
    registry.make_member_tables();
    GlobalLibraries offered;
    registry.offer_libraries(offered);
    std::vector<std::string> engine_only;
    for (const RootEntry& root : root_library_order) {
        if (std::find(stand_alone.begin(), stand_alone.end(), root.name) == stand_alone.end())
            engine_only.emplace_back(root.name);
    }

    // Script classes by name, the first registration of a name kept.
    std::map<std::string, const Registry::Entry*> classes;
    for (const Registry::Entry& entry : registry.entries()) {
        if (entry.members != nullptr && !entry.name.empty()) classes.emplace(std::string(entry.name), &entry);
    }

    std::ofstream out(path, std::ios::binary);
    if (!out) {
        std::fprintf(stderr, "script_reference: cannot write %s\n", path.c_str());
        return 1;
    }
    tools::MemberReference writer;
    out << introduction << "The stand-alone tool `torvan-script FILE.tsf [function]` offers "
        << name_list(stand_alone) << "; the others (" << name_list(engine_only) << ") need the engine.\n\n";
    for (const RootEntry& root : root_library_order) {
        const std::string name(root.name);
        out << "- **" << name << "**: ";
        std::string class_name;
        if (Library* library = offered.find(name)) {
            if (auto* helper = dynamic_cast<LibraryHelper*>(library)) {
                class_name = helper->description();
                if (class_name.size() > 2 && class_name.front() == '<')
                    class_name = class_name.substr(1, class_name.size() - 2);
            }
        }
        if (class_name.empty() && classes.contains(name)) class_name = name;
        if (const auto by = offered_by_subsystems.find(name);
            class_name.empty() && by != offered_by_subsystems.end())
            class_name = by->second;
        if (const auto note = made_at_start.find(name); note != made_at_start.end()) {
            out << note->second << "\n";
        } else if (name == "RenderCaps") {
            std::vector<std::string> caps(wd3d::render_capability_names.begin(),
                                          wd3d::render_capability_names.end());
            out << "a write-protected [StatsBlock](#statsblock) of booleans, whether the graphics card "
                   "offers each: "
                << name_list(caps) << "\n";
        } else if (!class_name.empty() && classes.contains(class_name)) {
            out << "an object of class [" << class_name << "](#" << anchor(class_name) << ")\n";
        } else {
            out << "?\n";
            writer.problem("root library " + name + ": no class describes it" +
                           (class_name.empty() ? std::string() : " (" + class_name + " is not registered)"));
        }
    }
    out << "\n## Classes\n\n"
           "Every class that scripts see, by name, with all its members, those of its base classes\n"
           "included.\n";
    std::map<std::string, MemberSet*> tables;
    for (const auto& [name, entry] : classes) tables.emplace(name, &entry->members());
    // Libraries whose members are their own, not a registered class's.
    for (const RootEntry& root : root_library_order) {
        auto* helper = dynamic_cast<LibraryHelper*>(offered.find(root.name));
        if (helper == nullptr) continue;
        std::string class_name = helper->description();
        if (class_name.size() > 2 && class_name.front() == '<')
            class_name = class_name.substr(1, class_name.size() - 2);
        tables.emplace(class_name, &helper->member_set());
    }
    // Classes whose tables are made per layout or per settings file, from
    // members of their own and data.
    const std::map<std::string_view, std::string_view> made_from_data = {
        {"StatsBlock",
         "A block of named values (numbers, strings, booleans, objects, lists, vectors, maps): each\n"
         "value is a property of its kind under its name, beside these methods.\n\n"},
        {"RPCCaller",
         "A group of network peers. Each message the network settings declare is a member too: calling\n"
         "it with the message's arguments sends it to each peer, in order.\n\n"},
    };
    tables.emplace("StatsBlock", &StatsBlock::method_members());
    tables.emplace("RPCCaller", &RPCCaller::fixed_members());
    for (const auto& [name, members] : tables) {
        out << "\n### " << name << "\n\n";
        if (const auto note = made_from_data.find(name); note != made_from_data.end()) out << note->second;
        out << writer.lines(name, *members);
    }
    if (!out.good()) return 1;
    for (const std::string& problem : writer.problems())
        std::fprintf(stderr, "script_reference: %s\n", problem.c_str());
    return writer.problems().empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: script_reference FILE\n", stderr);
        return 2;
    }
    kvr::platform::install_system();
    try {
        return write(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "script_reference: %s\n", kvr::error_text(error).c_str());
        return 1;
    }
}
