#include "effects/physical/physics_effect_manager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/units/unit.h"
#include "game/world/world.h"
#include "physics/physic.h"
#include "scene/object_3d.h"
#include "script/member_conversion.h"
#include "script/script_value.h"
#include "script/script_warning.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/console_commands.h"
#include "utility/text/near_name.h"

namespace kvr::physics_effects {

namespace {

// A unit, a scene object, a body, else a position (a value of no such
// kind, void included, raises the runtime's type error for vectors).
PhysicsEffectAnchor anchor_of(const script::ScriptValue& value) {
    PhysicsEffectAnchor anchor;
    if (Unit* unit = script::native_or_null<Unit>(value)) {
        anchor.unit.reset(unit);
        return anchor;
    }
    if (Object3D* object = script::native_or_null<Object3D>(value)) {
        anchor.object.reset(object);
        return anchor;
    }
    if (Body* body = script::native_or_null<Body>(value)) {
        anchor.body.reset(body);
        return anchor;
    }
    anchor.position = script::detail::Param<Vector3>::get(value);
    anchor.has_position = true;
    return anchor;
}

}  // namespace

PhysicsEffectManager::PhysicsEffectManager() {
    // Listed with its help; no words are defined behind it, which it answers
    // rather than doing nothing in silence.
    if (ConsoleCommandRegistry* console = ConsoleCommandRegistry::instance())
        console->register_command(std::string(console_name), std::string(console_help),
                                  [](const std::vector<std::string>&) {
                                      return std::string(console_name) +
                                             ": no words are defined for it; nothing changed\n";
                                  });
}

PhysicsEffectManager::~PhysicsEffectManager() {
    if (world_ != nullptr) world_->remove_part(*this);
    unload();
}

void PhysicsEffectManager::join(World& world) {
    world_ = &world;
    world.add_part(*this, part_order);
}

void PhysicsEffectManager::physics_stepped(World& /*world*/, float step) { update(step); }

void PhysicsEffectManager::level_reset(World& /*world*/) { stop_all(); }

void PhysicsEffectManager::level_cleared(World& /*world*/) { stop_all(); }

void PhysicsEffectManager::load(const std::string& folder) {
    std::string start = folder;
    if (start.empty() || !is_path_separator(start.back())) start += '\\';
    std::vector<std::string> folders{start};
    std::vector<std::string> sub_folders;
    VirtualFileSystem::list_files(sub_folders, start, "*.*", true);
    for (const std::string& name : sub_folders) folders.push_back(start + name + '\\');
    for (const std::string& path : folders) {
        std::vector<std::string> files;
        VirtualFileSystem::list_files(files, path, "p_*.xml", false);
        for (const std::string& name : files) load_file(path + name);
    }
}

void PhysicsEffectManager::load_file(const std::string& path) { EffectLoader(context_, definitions_).load_file(path); }

const Effect* PhysicsEffectManager::find(idstring effect) const {
    const auto found = definitions_.effects_by_name.find(effect);
    return found != definitions_.effects_by_name.end() ? found->second : nullptr;
}

const Effect* PhysicsEffectManager::find_named(idstring effect, std::string_view instead) const {
    if (const Effect* found = find(effect)) return found;
    std::vector<std::string_view> known;
    for (const auto& [name, unused] : definitions_.effects_by_name) known.push_back(name.text());
    script::warn_once("PhysicsEffects", "No physics effect \"" + effect.text() + "\"; " +
                                            std::string(instead) + did_you_mean(effect.text(), known));
    return nullptr;
}

std::int32_t PhysicsEffectManager::play(const script::ArgumentList& arguments) {
    if (arguments.size() < 2) return -1;
    const Effect* effect = find_named(idstring(arguments[0].to_string()), "nothing plays");
    if (effect == nullptr) return -1;
    // Every conversion before anything starts: a bad value starts nothing.
    const PhysicsEffectAnchor target = anchor_of(arguments[1]);
    std::vector<ParameterValue> parameters;
    parameters.reserve(arguments.size() - 2);
    for (std::size_t i = 2; i < arguments.size(); ++i)
        parameters.push_back(ParameterValue::from_script_value(arguments[i]));
    auto instance = effect->create_instance(target);
    for (std::size_t i = 0; i < parameters.size(); ++i) instance->set_parameter(i, parameters[i]);
    const std::int32_t key = ++last_key_;
    running_.push_back({key, effect, std::move(instance)});
    return key;
}

// Negative indices name no parameter and are ignored.
void PhysicsEffectManager::set_parameter(idstring name, std::int32_t index, const script::ScriptValue& value) {
    const Effect* effect = find_named(name, "nothing changes");
    if (effect == nullptr || index < 0) return;
    const ParameterValue parameter = ParameterValue::from_script_value(value);
    // The definitions are the manager's; only their defaults change.
    const_cast<Effect*>(effect)->set_default_parameter(static_cast<std::size_t>(index), parameter);
    for (RunningEffect& running : running_) {
        if (running.effect == effect) running.instance->set_parameter(static_cast<std::size_t>(index), parameter);
    }
}

void PhysicsEffectManager::set_parameter(std::int32_t key, std::int32_t index, const script::ScriptValue& value) {
    if (index < 0) return;
    const auto found = std::find_if(running_.begin(), running_.end(), [key](const RunningEffect& r) { return r.key == key; });
    if (found != running_.end())
        found->instance->set_parameter(static_cast<std::size_t>(index), ParameterValue::from_script_value(value));
}

bool PhysicsEffectManager::is_running(idstring name) const {
    const Effect* effect = find_named(name, "it is not playing");
    return effect != nullptr &&
           std::any_of(running_.begin(), running_.end(), [effect](const RunningEffect& r) { return r.effect == effect; });
}

bool PhysicsEffectManager::is_running(std::int32_t key) const {
    return std::any_of(running_.begin(), running_.end(), [key](const RunningEffect& r) { return r.key == key; });
}

template <class Stops>
void PhysicsEffectManager::remove_running(Stops stops) {
    const auto first = std::stable_partition(running_.begin(), running_.end(),
                                             [&stops](const RunningEffect& r) { return !stops(r); });
    if (stepping_ > 0) {
        for (auto it = first; it != running_.end(); ++it) {
            it->instance->end();
            stopped_.push_back(std::move(*it));
        }
    }
    running_.erase(first, running_.end());
}

void PhysicsEffectManager::stop(idstring name) {
    const Effect* effect = find_named(name, "nothing stops");
    if (effect != nullptr) remove_running([effect](const RunningEffect& r) { return r.effect == effect; });
}

void PhysicsEffectManager::stop(std::int32_t key) {
    remove_running([key](const RunningEffect& r) { return r.key == key; });
}

void PhysicsEffectManager::stop_for_unit(const Unit* unit) {
    if (unit == nullptr) return;
    remove_running([unit](const RunningEffect& r) {
        const PhysicsEffectAnchor& target = r.instance->target();
        const Body* body = target.body.get();
        return target.unit.get() == unit || (body != nullptr && body->unit() == unit);
    });
}

void PhysicsEffectManager::stop_all() {
    remove_running([](const RunningEffect&) { return true; });
    running_.shrink_to_fit();
}

void PhysicsEffectManager::update(float step) {
    context_.step_length = step;
    std::erase_if(running_, [this](const RunningEffect& r) { return r.instance->is_finished(context_); });
    struct Stepping {
        PhysicsEffectManager& manager;
        explicit Stepping(PhysicsEffectManager& m) : manager(m) { ++manager.stepping_; }
        ~Stepping() {
            if (--manager.stepping_ == 0) manager.stopped_.clear();
        }
    } stepping{*this};
    // A play from inside a step appends to the list, and a stop takes
    // entries out: each step goes on after the key of the one before.
    std::size_t next = 0;
    while (next < running_.size()) {
        const std::int32_t key = running_[next].key;
        EffectInstance& instance = *running_[next].instance;
        instance.start_due_actions(context_);
        instance.remove_finished_actions(context_);
        instance.apply(context_);
        next = static_cast<std::size_t>(
            std::partition_point(running_.begin(), running_.end(),
                                 [key](const RunningEffect& r) { return r.key <= key; }) -
            running_.begin());
    }
}

void PhysicsEffectManager::unload() {
    stop_all();
    definitions_.effects_by_name.clear();
    definitions_.effect_index_by_name.clear();
    definitions_.effects.clear();
    definitions_.shapes.clear();
    definitions_.actions.clear();
}

std::int32_t PhysicsEffectManager::effect_index(idstring name) const {
    const auto found = definitions_.effect_index_by_name.find(name);
    return found != definitions_.effect_index_by_name.end() ? found->second : -1;
}

idstring PhysicsEffectManager::effect_name(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < definitions_.effects.size()
               ? definitions_.effects[static_cast<std::size_t>(index)]->name
               : idstring();
}

std::unique_ptr<PhysicEffectManagerInterface> create_physic_effect_manager(World& world) {
    auto manager = std::make_unique<PhysicsEffectManager>();
    // The World owns the manager, which leaves its parts as it goes.
    manager->join(world);
    return manager;
}

}  // namespace kvr::physics_effects
