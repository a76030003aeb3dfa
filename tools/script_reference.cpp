// script_reference FILE
//
// Writes the reference of the script interface (docs/reference.md) from
// the engine's own tables: it runs the start-up registry (application/
// start_up.h), makes every member table and lists the scripts' root
// libraries in their order, which of them torvan-script offers, then every
// class that scripts see with each member's signature as its binding
// converts it (member_factory.h) and its meaning as its table holds it
// (member_set.h). A ctest test writes it into the build folder and fails
// when the committed file differs, so the reference never drifts from the
// engine.
//
// A meaning may open with the member's parameter names in parentheses,
// "(from, to, colour) draws ...": the names go into the signature, as many
// as it has parameters; for a member that reads its whole argument list,
// the parenthesised text stands for the list.
//
// Exits 0 once written, 1 on an error (printed; also a member without a
// meaning or with the wrong number of names, after writing the rest), 2 on
// wrong usage.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/start_up.h"
#include "network/rpc_caller.h"
#include "online/stats_block.h"
#include "platform/system/install_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "script/global_libraries.h"
#include "script/member_factory.h"
#include "stand_alone_libraries.h"
#include "utility/text/number_text.h"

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

// A member's signature, read from its factory's signature text.
struct Signature {
    enum class Shape { method, whole_list, property, any };
    Shape shape = Shape::any;
    std::vector<std::string> parameters;  // the kind words, for a method
    std::string result;                   // empty: void
    bool writable = false;                // a property that scripts may assign
};

std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const std::size_t comma = text.find(", ");
        items.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 2);
    }
    return items;
}

// "<member(number, string):Vector3>", "<member(...):object>",
// "<number property>", "<member>".
Signature signature_of(MemberFactory& factory) {
    Signature signature;
    auto* bound = dynamic_cast<TMFactoryBase*>(&factory);
    if (bound == nullptr) return signature;
    const std::string whole = bound->signature();
    std::string_view text = whole;
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>') text = text.substr(1, text.size() - 2);
    if (text.ends_with(" property")) {
        signature.shape = Signature::Shape::property;
        signature.result = text.substr(0, text.size() - 9);
        auto* property = dynamic_cast<PropertyFactory*>(bound);
        signature.writable = property != nullptr && property->writable();
        return signature;
    }
    if (!text.starts_with("member(")) return signature;
    text.remove_prefix(7);
    const std::size_t close = text.rfind(')');
    const std::string_view list = text.substr(0, close);
    if (close + 1 < text.size() && text[close + 1] == ':') signature.result = text.substr(close + 2);
    if (list == "...") {
        signature.shape = Signature::Shape::whole_list;
    } else {
        signature.shape = Signature::Shape::method;
        signature.parameters = split_list(list);
    }
    return signature;
}

std::string number_text(float x) {
    if (x == 0.0f) return "0";  // also -0
    return format_general(x, 6);
}

// A default as a script would write it.
std::string default_text(const ScriptValue& value) {
    const std::string kind = value.type_name();
    if (value.is_void()) return "void";
    if (kind == "<string>") {
        std::string text = "\"";
        for (const char c : value.to_string()) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        return text + "\"";
    }
    if (kind == "<vector3>") {
        const Vector3 v = value.to_vector3();
        return "Math.Vector3(" + number_text(v.x) + ", " + number_text(v.y) + ", " + number_text(v.z) + ")";
    }
    if (kind == "<rotation>") {
        // "[yaw: a, pitch: b, roll: c]", in degrees, as Math.RotationYPR takes them.
        const std::string shown = value.to_string();
        std::vector<std::string> angles;
        for (const std::string& item : split_list(std::string_view(shown).substr(1, shown.size() - 2))) {
            const std::size_t colon = item.find(": ");
            angles.push_back(colon == std::string::npos ? item : item.substr(colon + 2));
        }
        for (std::string& angle : angles) {
            if (angle == "-0") angle = "0";
        }
        if (angles.size() == 3)
            return "Math.RotationYPR(" + angles[0] + ", " + angles[1] + ", " + angles[2] + ")";
        return shown;
    }
    return value.to_string();
}

// Whether the binding converts the default to a parameter of the kind.
bool default_fits(const ScriptValue& value, std::string_view kind) {
    if (kind == "number" || kind == "string" || kind == "boolean" || kind == "object") return true;
    if (kind == "Vector3") return value.type_name() == "<vector3>";
    if (kind == "Rotation") return value.type_name() == "<rotation>";
    if (kind == "Polar") return value.type_name() == "<polar>";
    return value.is_void();  // a class: void stands for none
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

class ReferenceWriter {
public:
    explicit ReferenceWriter(std::ofstream& out) : out_(out) {}

    // One line per member, by name: its signature, then its meaning.
    void write_members(std::string_view class_name, MemberSet& members) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const MemberSet::Entry& entry = members.entry(i);
            const std::string name = entry.id.text();
            rows.emplace_back(name, member_line(class_name, name, *entry.factory, members.meaning(entry.id)));
        }
        std::sort(rows.begin(), rows.end());
        if (rows.empty()) out_ << "No members: scripts only hold it and pass it on.\n";
        for (const auto& [name, line] : rows) out_ << "- `" << name << "` " << line << "\n";
    }

    // What a member lacks, one "Class.member: ..." a line.
    const std::set<std::string>& problems() const { return problems_; }
    void problem(std::string text) { problems_.insert(std::move(text)); }

private:
    std::string member_line(std::string_view class_name, const std::string& name, MemberFactory& factory,
                            std::string_view meaning) {
        const auto problem = [&](const std::string& what) {
            problems_.insert(std::string(class_name) + "." + name + ": " + what);
        };
        if (meaning.empty()) problem("no meaning");
        // The parameter names the meaning opens with.
        std::string names;
        bool named = false;
        if (meaning.starts_with('(')) {
            const std::size_t close = meaning.find(") ");
            if (close == std::string_view::npos) {
                problem("the parameter names are not closed by \") \"");
            } else {
                names = meaning.substr(1, close - 1);
                named = true;
                meaning.remove_prefix(close + 2);
            }
        }
        const Signature signature = signature_of(factory);
        std::string text;
        std::string note;
        switch (signature.shape) {
            case Signature::Shape::property:
                if (named) problem("a property has no parameters to name");
                text = "property: " + signature.result + (signature.writable ? "" : ", read-only");
                break;
            case Signature::Shape::whole_list:
            case Signature::Shape::any:
                text = "(" + (named ? names : std::string("...")) + ")";
                break;
            case Signature::Shape::method: {
                const std::vector<std::string> name_list =
                    named ? split_list(names) : std::vector<std::string>{};
                const std::size_t count = signature.parameters.size();
                if (named && name_list.size() != count) {
                    problem("names " + std::to_string(name_list.size()) + " parameters of " +
                            std::to_string(count));
                }
                const auto* bound = dynamic_cast<TMFactoryBase*>(&factory);
                const std::vector<ScriptValue> no_defaults;
                const std::vector<ScriptValue>& defaults = bound != nullptr ? bound->defaults() : no_defaults;
                // Padding fills the last parameters first: a default is of use
                // only when every later one is.
                const std::size_t first_default = count - std::min(defaults.size(), count);
                std::size_t first_usable = count;
                while (first_usable > first_default &&
                       default_fits(defaults[first_usable - 1 - first_default],
                                    signature.parameters[first_usable - 1]))
                    --first_usable;
                text = "(";
                for (std::size_t i = 0; i < count; ++i) {
                    if (i > 0) text += ", ";
                    const std::string parameter = name_list.size() == count
                                                      ? name_list[i] + ": " + signature.parameters[i]
                                                      : signature.parameters[i];
                    text += parameter;
                    if (i >= first_usable) text += " = " + default_text(defaults[i - first_default]);
                }
                text += ")";
                if (first_usable > first_default) {
                    const std::size_t last = first_usable - 1;
                    note = "; leaving out " +
                           (name_list.size() == count ? "`" + name_list[last] + "`"
                                                      : std::string("the last argument")) +
                           " fails: its default " + default_text(defaults[last - first_default]) + " is no " +
                           signature.parameters[last];
                }
                break;
            }
        }
        if (!signature.result.empty() && signature.shape != Signature::Shape::property)
            text += " : " + signature.result;
        if (!meaning.empty()) text += " — " + std::string(meaning) + note;
        return text;
    }

    std::ofstream& out_;
    std::set<std::string> problems_;
};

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
    ReferenceWriter writer(out);
    out << "# Script reference\n\n"
           "Generated from the engine's member tables by `tools/script_reference.cpp`; do not edit. After a\n"
           "change to a member table, refresh it with `build/<dir>/tools/script_reference "
           "docs/reference.md`\n"
           "(the test `script_reference` fails until then). A member's meaning is written where its class\n"
           "adds it to its member table (`member_set.h`). The language itself is in `scripting.md`.\n\n"
           "A signature gives the kinds of the arguments and of the result as the binding converts them:\n"
           "`number`, `string`, `Vector3`, `Rotation`, `Polar`, `object` (any value; also what a boolean, a\n"
           "name or a 64-bit integer is called here), a class name (an object of that class, or void where\n"
           "the member allows it) or `...` (the member reads the whole argument list itself; the text in "
           "its\n"
           "place says what it takes, `[x]` an argument that may be left out). No result kind: it answers\n"
           "void. `= value`: the argument may be left out, and is then that value. `property: number` is a\n"
           "value read and assigned as a field (`camera.fov := 60`); a read-only one refuses assignment.\n\n"
           "Units, unless a member says otherwise: lengths and positions in centimetres, speeds in\n"
           "centimetres per second, times in seconds, angles passed as numbers in degrees, sound gains in\n"
           "decibels. Colour components run from 0 to 1.\n\n"
           "## Global libraries\n\n"
           "What a script imports by name (`import World, Sound;`), in the order the engine registers them\n"
           "(a later name replaces an earlier one).\n\n"
           "The stand-alone tool `torvan-script FILE.tsf [function]` offers "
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
        writer.write_members(name, *members);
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
        std::fprintf(stderr, "script_reference: %s\n", error.what());
        return 1;
    }
}
