// script_reference FILE
//
// Writes the reference of the script interface (docs/reference.md) from
// the engine's own tables: it runs the start-up registry (application/
// start_up.h), makes every member table and lists the scripts' root
// libraries in their order, then every class that scripts see with each
// member's signature as its binding converts it (member_factory.h). A ctest
// test writes it into the build folder and fails when the committed file
// differs, so the reference never drifts from the engine.
//
// Exits 0 once written, 1 on an error (printed), 2 on wrong usage.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "application/start_up.h"
#include "platform/system/install_system.h"
#include "script/global_libraries.h"
#include "script/member_factory.h"

namespace {

using namespace kvr;
using namespace kvr::script;

// What the registry cannot tell of a root library that a subsystem makes as
// the engine starts, or whose members are data.
const std::map<std::string_view, std::string_view> made_at_start = {
    {"Global",
     "the stats block \"global\" of the template files (`sb_*.xml`): its members are the "
     "block's variables"},
    {"RenderSettings", "the stats block \"render_settings\", read from the renderer settings file"},
    {"PlatformSettings", "a write-protected stats block: `frame_period`, `screen_width`, `screen_height`"},
    {"RenderCaps", "what the graphics device can do, as numbers and booleans by name"},
    {"Sound", "the sound device, a [SoundDevice](#sounddevice) (silent when no sound card starts)"},
    {"scenes",
     "each scene of the scene configuration (`scenes.xml`) under its own name: a "
     "[SceneManager](#scenemanager)"},
};

// "<member(number, string):Vector3>" as "(number, string) : Vector3".
std::string signature_of(MemberFactory& factory) {
    auto* bound = dynamic_cast<TMFactoryBase*>(&factory);
    if (bound == nullptr) return "(...)";
    std::string text = bound->signature();
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>') text = text.substr(1, text.size() - 2);
    if (text.ends_with(" property")) return "property: " + text.substr(0, text.size() - 9);
    if (text == "member") return "(...)";
    if (text.starts_with("member")) text = text.substr(6);
    const std::size_t colon = text.rfind("):");
    if (colon != std::string::npos) text = text.substr(0, colon + 1) + " : " + text.substr(colon + 2);
    const std::vector<ScriptValue>& defaults = bound->defaults();
    if (!defaults.empty()) {
        text += "  — the last " + std::to_string(defaults.size()) + " may be left out (";
        for (std::size_t i = 0; i < defaults.size(); ++i) {
            if (i > 0) text += ", ";
            text += defaults[i].is_void() ? std::string("void") : defaults[i].to_string();
        }
        text += ")";
    }
    return text;
}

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

void write_members(std::ofstream& out, MemberSet& members) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const MemberSet::Entry& entry = members.entry(i);
        rows.emplace_back(entry.id.text(), signature_of(*entry.factory));
    }
    std::sort(rows.begin(), rows.end());
    for (const auto& [name, signature] : rows) out << "- `" << name << "` " << signature << "\n";
}

int write(const std::string& path) {
    Registry& registry = start_up();
    registry.make_member_tables();
    GlobalLibraries offered;
    registry.offer_libraries(offered);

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
    out << "# Script reference\n\n"
           "Generated from the engine's member tables by `tools/script_reference.cpp`; do not edit. After a\n"
           "change to a member table, refresh it with `build/<dir>/tools/script_reference "
           "docs/reference.md`\n"
           "(the test `script_reference` fails until then). The language itself is in `scripting.md`.\n\n"
           "A signature gives the kinds of the arguments and of the result as the binding converts them:\n"
           "`number`, `string`, `boolean`, `Vector3`, `Rotation`, `Polar`, `object` (any value), a class\n"
           "name (an object of that class, or void where the member allows it) or `...` (the member reads\n"
           "the whole argument list itself: see its library's documentation or its `_members.cpp`). No\n"
           "result kind: it answers void. `property: number` is a value read and assigned as a field\n"
           "(`camera.fov := 60`); `(...)` takes any arguments.\n\n"
           "## Global libraries\n\n"
           "What a script imports by name (`import World, Sound;`), in the order the engine registers them\n"
           "(a later name replaces an earlier one). Names marked *not made yet* belong to subsystems still "
           "to\n"
           "come: importing them gives an error.\n\n";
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
        if (const auto note = made_at_start.find(name); note != made_at_start.end()) {
            out << note->second << "\n";
        } else if (!class_name.empty() && classes.contains(class_name)) {
            out << "an object of class [" << class_name << "](#" << anchor(class_name) << ")\n";
        } else if (!class_name.empty()) {
            out << "class " << class_name << "\n";
        } else if (offered.find(name) != nullptr) {
            out << "a library of classes, made by calling them (`" << name
                << ".Vector()`); see its classes below\n";
        } else {
            out << "*not made yet*\n";
        }
    }
    out << "\n## Classes\n\n"
           "Every class that scripts see, by name, with all its members, those of its base classes\n"
           "included.\n";
    for (const auto& [name, entry] : classes) {
        out << "\n### " << name << "\n\n";
        write_members(out, entry->members());
    }
    // Libraries whose members are their own, not a registered class's.
    for (const RootEntry& root : root_library_order) {
        Library* library = offered.find(root.name);
        auto* helper = dynamic_cast<LibraryHelper*>(library);
        if (helper == nullptr) continue;
        std::string class_name = helper->description();
        if (class_name.size() > 2 && class_name.front() == '<')
            class_name = class_name.substr(1, class_name.size() - 2);
        if (classes.contains(class_name)) continue;
        out << "\n### " << class_name << "\n\n";
        write_members(out, helper->member_set());
    }
    return out.good() ? 0 : 1;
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
        std::fprintf(stderr, "script_reference: %s\n", error.what());
        return 1;
    }
}
