#include "effects/deflection/deflection_manager.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "effects/deflection/deflector.h"
#include "scene/object_3d.h"
#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "script/variant.h"
#include "utility/text/near_name.h"

namespace kvr {

using script::Variant;

void DeflectionManager::update(float dt) { DeflectorStore::global().update(dt); }

void DeflectionManager::clear() { DeflectorStore::global().clear(); }

std::int32_t DeflectionManager::add(const script::ArgumentList& arguments) {
    Deflector deflector;
    const std::string shape = Variant(arguments, 0).as_string();
    const Variant where(arguments, 1);
    script::ScriptValue followed;
    if (where.kind == Variant::kind_vector) {
        deflector.position = where.as_vector();
    } else if (Object3D* object = script::to_native<Object3D>(where.as_value())) {
        deflector.position = object->world_position();
        followed = where.as_value();
    }
    std::size_t next = 2;
    if (shape == "sphere") {
        deflector.shape = DeflectorShape::sphere;
    } else if (shape == "plane") {
        deflector.normal = Variant(arguments, 2).as_vector();
        deflector.shape = DeflectorShape::plane;
        next = 3;
    } else if (shape == "disk") {
        deflector.normal = Variant(arguments, 2).as_vector();
        deflector.radius = script::finite_argument(Variant(arguments, 3).as_number());
        deflector.shape = DeflectorShape::disk;
        next = 4;
    } else if (shape == "directional_ray" || shape == "radial_ray" || shape == "twist_ray") {
        const DeflectorShape ray = shape == "directional_ray" ? DeflectorShape::directional_ray
                                   : shape == "radial_ray"    ? DeflectorShape::radial_ray
                                                              : DeflectorShape::twist_ray;
        deflector.set_ray(ray, deflector.position, Variant(arguments, 2).as_vector());
        next = 3;
    }
    float sustain = 0.0f;
    float decay = 0.0f;
    while (next < arguments.size()) {
        const std::string option = Variant(arguments, next++).as_string();
        const auto number = [&] { return script::finite_argument(Variant(arguments, next++).as_number()); };
        if (option == "g_distance") deflector.g_distance = number();
        else if (option == "max_g") deflector.max_g = number();
        else if (option == "constant") deflector.falloff = DeflectorFalloff::constant;
        else if (option == "linear") deflector.falloff = DeflectorFalloff::linear;
        else if (option == "quadratic") deflector.falloff = DeflectorFalloff::quadratic;
        else if (option == "sustain") sustain = number();
        else if (option == "decay") decay = number();
        else if (option == "invert") deflector.invert = true;
    }
    DeflectorStore& store = DeflectorStore::global();
    const std::int32_t id = store.add(deflector);
    if (sustain != 0.0f || decay != 0.0f) store.set_timing(id, sustain, decay);
    if (!followed.is_void()) store.attach(id, followed);
    return id;
}

void DeflectionManager::remove(std::int32_t id) { DeflectorStore::global().remove(id); }

void DeflectionManager::set_g_distance(std::int32_t id, float value) {
    if (DeflectorStore& store = DeflectorStore::global(); store.contains(id)) store.get(id).g_distance = value;
}

void DeflectionManager::set_max_g(std::int32_t id, float value) {
    if (DeflectorStore& store = DeflectorStore::global(); store.contains(id)) store.get(id).max_g = value;
}

void DeflectionManager::set_position(std::int32_t id, const Vector3& position) {
    if (DeflectorStore& store = DeflectorStore::global(); store.contains(id)) store.get(id).position = position;
}

std::string DeflectionManager::console_command(const std::vector<std::string>& words) {
    // What is refused is said, with the command's form; nothing changes then.
    const auto refused = [](const std::string& what) {
        return "deflection: " + what + "; nothing changed. Usage: " + std::string(console_usage) + "\n";
    };
    if (words.empty()) return refused("no words");
    const auto word = [&](std::size_t i, const char* fallback) {
        return i < words.size() ? words[i] : std::string(fallback);
    };
    if (words[0] != "debug")
        return refused("\"" + words[0] + "\" is no word of it" + did_you_mean(words[0], {"debug"}));
    std::string flag = word(1, "all");
    std::string mode = word(2, "toggle");
    if (flag == "true" || flag == "false" || flag == "toggle") {
        mode = flag;
        flag = "all";
    }
    const std::array<std::pair<const char*, bool*>, 5> flags = {{{"particles", &debug.particles},
                                                                 {"global", &debug.global},
                                                                 {"internal", &debug.internal},
                                                                 {"sampled", &debug.sampled},
                                                                 {"influences", &debug.influences}}};
    std::vector<std::string_view> names = {"all"};
    for (const auto& [name, value] : flags) names.emplace_back(name);
    if (std::find(names.begin(), names.end(), flag) == names.end())
        return refused("no flag \"" + flag + "\"" + did_you_mean(flag, names));
    // Any other mode clears the flags, as it always did; it is said.
    std::string answer;
    if (mode != "true" && mode != "false" && mode != "toggle")
        answer = "deflection: \"" + mode + "\" is none of true, false, toggle: the flags are cleared\n";
    for (const auto& [name, value] : flags) {
        if (flag != name && flag != "all") continue;
        // A toggle decides once, by the first flag it meets.
        if (mode == "toggle") mode = *value ? "false" : "true";
        *value = mode == "true";
    }
    return answer;
}

}  // namespace kvr
