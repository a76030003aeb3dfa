// Animation groups, model locks and ambient-cube files of a scene manager.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/animatable.h"
#include "animation/animation_clock.h"
#include "animation/controller.h"
#include "scene/light.h"
#include "scene/object_3d.h"
#include "scene/scene_manager.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/script_error.h"
#include "utility/files/archive_values.h"
#include "utility/files/file_writer.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"

using kvr::AnimationClock;
using kvr::Light;
using kvr::script::ArgumentList;
using kvr::script::idstring;

namespace {

const idstring animation_attribute_name("name");

// Largest end time of the object's controllers, at least 0.
float end_time_of(const kvr::Animatable& object) {
    float longest = 0.0f;
    for (int i = 0; i < object.channel_count(); ++i) {
        if (const kvr::Controller* controller = object.controller(i))
            longest = std::max(longest, controller->end_time());
    }
    return longest;
}

// One light of an ambient-cube file: far range, position, six sides of
// red, green, blue and alpha.
constexpr std::size_t ambient_cube_record_floats = 1 + 3 + Light::ambient_cube_side_count * 4;
constexpr std::uint64_t ambient_cube_record_bytes = ambient_cube_record_floats * 4;
static_assert(ambient_cube_record_bytes == 112);

using AmbientCubeRecord = std::array<float, ambient_cube_record_floats>;

[[noreturn]] void fail(const std::string& file, const std::string& text) {
    throw kvr::ErrorWithCStack("[SceneManager] " + file + ": " + text);
}

}  // namespace

// Animation groups.

SceneManager::AnimationGroup* SceneManager::group(idstring name) const {
    const auto found = animation_groups_.find(name);
    return found != animation_groups_.end() ? const_cast<AnimationGroup*>(&found->second) : nullptr;
}

void SceneManager::load_animation_group(const kvr::XMLNode& element) {
    idstring name;
    element.read_id(name, animation_attribute_name);
    if (name.empty()) return;
    for (auto it = element.children_begin(kvr::XMLNode::element); it != element.children_end(); ++it) {
        idstring member;
        if (!(*it)->read_id(member, animation_attribute_name)) continue;
        if (kvr::Object3D* object = get_object(member)) add_to_animation_group(name, object);
    }
}

void SceneManager::add_to_animation_group(idstring name, kvr::Animatable* object) {
    if (object == nullptr) return;
    const float end = end_time_of(*object);
    AnimationGroup& entry = animation_groups_[name];
    if (entry.clock == nullptr) {
        entry.clock = std::make_unique<AnimationClock>(*AnimationClock::default_clock());
        entry.clock->paused = true;
        entry.clock->time_offset = 0.0f;
        entry.clock->end_enabled = false;
        entry.length = end;
    }
    entry.length = std::max(entry.length, end);
    object->set_clock(entry.clock.get());
}

void SceneManager::play(idstring name, float speed) {
    AnimationGroup* entry = group(name);
    if (entry == nullptr) return;
    entry->clock->play(speed);
}

void SceneManager::play_to(idstring name, float end_time, float /*unused*/) {
    AnimationGroup* entry = group(name);
    if (entry == nullptr) return;
    entry->clock->play_until(end_time);
}

void SceneManager::stop(idstring name) {
    AnimationGroup* entry = group(name);
    if (entry == nullptr) return;
    entry->clock->stop();
}

void SceneManager::set_time(idstring name, float time) {
    AnimationGroup* entry = group(name);
    if (entry == nullptr) return;
    entry->clock->seek(time);
}

float SceneManager::time(idstring name) const {
    const AnimationGroup* entry = group(name);
    return entry != nullptr ? entry->clock->time() : 0.0f;
}

float SceneManager::length(idstring name) const {
    const AnimationGroup* entry = group(name);
    return entry != nullptr ? entry->length : 0.0f;
}

bool SceneManager::is_playing(idstring name) const {
    const AnimationGroup* entry = group(name);
    if (entry == nullptr || entry->clock->paused || entry->clock->at_end()) return false;
    return entry->clock->raw_time() < entry->length;
}

bool SceneManager::has_animation(idstring name) const { return group(name) != nullptr; }

AnimationClock* SceneManager::animation_clock(idstring name) const {
    const AnimationGroup* entry = group(name);
    return entry != nullptr ? entry->clock.get() : nullptr;
}

// Model locks.

void SceneManager::lock_models(idstring name, kvr::script::ScriptVector* models, bool flag, float low, float high) {
    // Without a registered model kind nothing is a model.
    const kvr::SceneModelKind* kind = kvr::scene_handlers().model_kind.get();
    std::vector<kvr::Object3D*> locked;
    const int count = models != nullptr ? models->size() : 0;
    for (int i = 0; i < count; ++i) {
        const kvr::script::ScriptValue value = models->get(i);
        // Void too (a unit that has gone): a smaller lock than asked for
        // would pass unseen.
        if (kind == nullptr || value.cast_to(kind->class_id()) == nullptr)
            kvr::script::detail::throw_not_of_type("Model", value);
        locked.push_back(kvr::script::to_native<kvr::Object3D>(value));
    }
    if (low == -1.0f) low = std::numeric_limits<float>::lowest();
    if (high == -1.0f) high = std::numeric_limits<float>::max();
    if (model_locker_ != nullptr) model_locker_->lock(name, locked, flag, low, high);
}

void SceneManager::unlock_models(idstring name) {
    if (model_locker_ != nullptr) model_locker_->unlock(name);
}

void SceneManager::set_lock_enable(idstring name, bool enabled) {
    if (model_locker_ != nullptr) model_locker_->set_enabled(name, enabled);
}

// Ambient-cube files.

void SceneManager::save_ambient_cubes(const ArgumentList& args) {
    if (args.size() < 2) throw kvr::script::TSError("[SceneManager] save_ambient_cubes needs a vector of lights and a file");
    const kvr::script::ScriptVector* lights = kvr::script::to_native<kvr::script::ScriptVector>(args[0]);
    const std::string file = args[1].to_string();
    if (lights == nullptr) kvr::script::detail::throw_not_of_type("ScriptVector", args[0]);

    // Every light is converted and written out in memory before the file is
    // touched, so that a bad argument leaves the old file as it was.
    std::string bytes;
    const auto put = [&bytes](const void* data, std::size_t size) {
        bytes.append(static_cast<const char*>(data), size);
    };
    const auto count = static_cast<std::int32_t>(lights->size());
    put(&count, sizeof count);
    for (int i = 0; i < lights->size(); ++i) {
        const kvr::script::ScriptValue value = lights->get(i);
        const Light* light = kvr::script::to_native<Light>(value);
        if (light == nullptr) kvr::script::detail::throw_not_of_type("Light", value);
        AmbientCubeRecord record{};
        record[0] = light->far_range();
        const kvr::Vector3 position = light->world_position();
        record[1] = position.x;
        record[2] = position.y;
        record[3] = position.z;
        for (int side = 0; side < Light::ambient_cube_side_count; ++side) {
            const kvr::Color c = light->ambient_cube_color(side);
            const std::size_t at = 4 + static_cast<std::size_t>(side) * 4;
            record[at] = c.r;
            record[at + 1] = c.g;
            record[at + 2] = c.b;
            record[at + 3] = c.a;
        }
        put(record.data(), sizeof record);
    }

    std::string failure;
    if (!kvr::write_bytes_whole(file, bytes, failure)) fail(file, "cannot write the ambient cubes: " + failure);
}

void SceneManager::load_ambient_cubes(const ArgumentList& args) {
    if (args.empty()) throw kvr::script::TSError("[SceneManager] load_ambient_cubes needs a file");
    const std::string file = args[0].to_id().text();
    const kvr::Vector3 offset = args.size() > 1 ? kvr::script::detail::Param<kvr::Vector3>::get(args[1]) : kvr::Vector3{};

    if (kvr::VirtualFileSystem::instance().is_dir(file)) fail(file, "is a folder, not ambient cubes");
    Archive in = kvr::VirtualFileSystem::open_file(file, "r");
    if (in.store() == nullptr) fail(file, "cannot read the ambient cubes");
    std::int32_t count = 0;
    std::vector<AmbientCubeRecord> records;
    try {
        count = kvr::read_value<std::int32_t>(in);
        if (count <= 0) return;
        // The whole file is read and checked before any light is made.
        kvr::require_bytes(in, static_cast<std::uint64_t>(count), ambient_cube_record_bytes);
        records.resize(static_cast<std::size_t>(count));
        for (AmbientCubeRecord& record : records) kvr::read_bytes(in, record.data(), sizeof record);
    } catch (const std::range_error& error) {
        fail(file, std::string(error.what()) + " (the file is not ambient cubes, or is cut short)");
    }
    // A number that is not finite would carry into the light set's choices.
    for (std::size_t i = 0; i < records.size(); ++i) {
        AmbientCubeRecord& record = records[i];
        record[1] += offset.x;
        record[2] += offset.y;
        record[3] += offset.z;
        if (!std::all_of(record.begin(), record.end(), [](float v) { return std::isfinite(v); })) {
            fail(file, "light " + std::to_string(i + 1) + " of " + std::to_string(count) +
                           " holds a number that is not finite (or a position the offset takes past the "
                           "float range)");
        }
    }

    const ArgumentList kind{kvr::script::ScriptValue::from_string("ambient_cube")};
    for (const AmbientCubeRecord& record : records) {
        Light* light = create_light(kind);
        light->set_far_range(record[0]);
        light->set_local_position(kvr::Vector3{record[1], record[2], record[3]});
        for (int side = 0; side < Light::ambient_cube_side_count; ++side) {
            const std::size_t at = 4 + static_cast<std::size_t>(side) * 4;
            light->set_ambient_cube_color(side, {record[at], record[at + 1], record[at + 2], record[at + 3]});
        }
        freeze(light);
    }
}
