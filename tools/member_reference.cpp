#include "member_reference.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/member_factory.h"
#include "utility/text/number_text.h"

namespace kvr::tools {

using namespace kvr::script;

namespace {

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
    if (kind == "number" || kind == "string" || kind == "object" || kind == "Variant") return true;
    if (kind == "Vector3") return value.type_name() == "<vector3>";
    if (kind == "Rotation") return value.type_name() == "<rotation>";
    if (kind == "Polar") return value.type_name() == "<polar>";
    return value.is_void();  // a class: void stands for none
}

}  // namespace

std::string MemberReference::lines(std::string_view class_name, MemberSet& members) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const MemberSet::Entry& entry = members.entry(i);
        const std::string name = entry.id.text();
        rows.emplace_back(name, member_line(class_name, name, *entry.factory, members.meaning(entry.id)));
    }
    std::sort(rows.begin(), rows.end());
    std::string text;
    if (rows.empty()) text = "No members: scripts only hold it and pass it on.\n";
    for (const auto& [name, line] : rows) text += "- `" + name + "` " + line + "\n";
    return text;
}

std::string MemberReference::member_line(std::string_view class_name, const std::string& name,
                                         MemberFactory& factory, std::string_view meaning) {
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
            const std::vector<std::string> name_list = named ? split_list(names) : std::vector<std::string>{};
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
            while (first_usable > first_default && default_fits(defaults[first_usable - 1 - first_default],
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

}  // namespace kvr::tools
