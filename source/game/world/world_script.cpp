// The World's script members, after the scene's, in the order scripts list
// them.
#include "game/world/world_script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "effects/surfaces/effect_surface.h"
#include "game/units/unit.h"
#include "game/units/unit_factory.h"
#include "game/units/unit_manager.h"
#include "game/world/world.h"
#include "game/world/world_query.h"
#include "online/stats_block.h"
#include "physics/constraints.h"
#include "physics/physic.h"
#include "physics/raycast.h"
#include "scene/model/scene_model.h"
#include "scene/object_3d.h"
#include "scene/occluder_manager.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timer.h"
#include "script/member_binding.h"
#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "script/variant.h"
#include "script/variant_param.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

using script::ArgumentList;
using script::idstring;
using script::LibraryHelper;
using script::MethodFactory;
using script::ScriptValue;
using script::Variant;
using script::detail::MemberPointer;

// One turn over 32768 random steps.
constexpr float spin_step = 0.00019175345f;

// The values from `first` on (none past the end).
ArgumentList tail_of(const ArgumentList& arguments, std::size_t first) {
    return ArgumentList(arguments.begin() + static_cast<std::ptrdiff_t>(std::min(first, arguments.size())),
                        arguments.end());
}

// A member bound to a free function of the World or of a unit: R f(T&,
// A...), the arguments converted as for member functions, or the whole
// list.
template <auto F>
struct FreeMember;

template <class T, class R, class... A, R (*F)(T&, A...)>
struct FreeMember<F> {
    static ScriptValue fixed(const MemberPointer&, LibraryHelper* object, const ArgumentList& list,
                             std::int32_t) {
        return call(std::index_sequence_for<A...>{}, object, list);
    }

    static ScriptValue whole(const MemberPointer&, LibraryHelper* object, const ArgumentList& list,
                             std::int32_t) {
        T& self = *script::detail::as<T>(object);
        if constexpr (std::is_void_v<R>) {
            F(self, list);
            return {};
        } else {
            return script::detail::make_result<R>(F(self, list));
        }
    }

    template <std::size_t... I>
    static ScriptValue call(std::index_sequence<I...>, LibraryHelper* object, const ArgumentList& list) {
        using namespace script::detail;
        [[maybe_unused]] Slots<std::index_sequence<I...>, typename Param<A>::Stored...> stored{
            {Param<A>::get(list[I])}...};
        T& self = *as<T>(object);
        if constexpr (std::is_void_v<R>) {
            F(self, Param<A>::pass(static_cast<Slot<I, typename Param<A>::Stored>&>(stored).value)...);
            return {};
        } else {
            return make_result<R>(
                F(self, Param<A>::pass(static_cast<Slot<I, typename Param<A>::Stored>&>(stored).value)...));
        }
    }

    static MethodFactory::Binding binding() {
        if constexpr (std::is_same_v<void(A...), void(const ArgumentList&)>) {
            return {&whole, MemberPointer(), script::detail::signature_words<R>, 0,
                    MethodFactory::Shape::whole_list};
        } else {
            return {&fixed, MemberPointer(), script::detail::signature_words<R, A...>, sizeof...(A),
                    MethodFactory::Shape::fixed};
        }
    }
};

template <auto F>
void add(script::MemberSet& set, const script::MemberName& name, std::vector<ScriptValue> defaults = {}) {
    script::detail::add_method(set, name.name, FreeMember<F>::binding(), std::move(defaults));
    set.set_meaning(name);
}

// --- Decals.

idstring project_decal(World&, const ArgumentList& arguments) {
    DecalRequest request;
    if (!arguments.empty()) request.name = idstring(arguments[0].to_string());
    request.position = Variant(arguments, 1).as_vector();
    request.direction = Variant(arguments, 2).as_vector();
    // No ray runs along a zero direction, and a part not finite spreads
    // into the decal's frame: refused here, at the script's line.
    const Vector3& p = request.position;
    const Vector3& d = request.direction;
    if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(d.x) &&
          std::isfinite(d.y) && std::isfinite(d.z)) ||
        (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)) {
        script::warn("World",
                     "project_decal: the position or direction is not finite, or the direction is zero; "
                     "no decal \"" +
                         request.name.text() + "\" is projected");
        return {};
    }
    std::size_t next = 3;
    Vector3 up;
    if (Variant(arguments, next).kind == Variant::kind_vector)
        up = script::detail::Param<Vector3>::get(arguments[next++]);
    if (Variant(arguments, next).kind == Variant::kind_vector)
        request.extra = script::detail::Param<Vector3>::get(arguments[next++]);
    request.slots = SlotMask::from_script_values(tail_of(arguments, next));
    request.tangent = decal_tangent(request.direction, up, std::rand() & 0x7fff);
    const WorldScriptHooks& hooks = world_script_hooks();
    return hooks.project_decal ? hooks.project_decal(request) : idstring();
}

idstring pick_decal_effect(World&, const ArgumentList& arguments) {
    if (arguments.size() < 3) return {};
    const idstring name = Variant(arguments, 0).as_name();
    std::size_t next = 1;
    ScriptValue unit;
    if (Variant(arguments, 1).kind == Variant::kind_value && !arguments[1].is_void()) {
        script::to_native<Unit>(arguments[1]);
        unit = arguments[1];
        next = 2;
    }
    const Vector3 position = Variant(arguments, next).as_vector();
    const Vector3 direction = Variant(arguments, next + 1).as_vector();
    const SlotMask slots = SlotMask::from_script_values(tail_of(arguments, next + 2));
    const WorldScriptHooks& hooks = world_script_hooks();
    return hooks.pick_decal_effect ? hooks.pick_decal_effect(name, unit, position, direction, slots)
                                   : idstring();
}

XMLNode* script_data(World& world) { return const_cast<XMLNode*>(&world.script_data()); }

// --- Gravity: a property.

ScriptValue get_gravity(const MemberPointer&, LibraryHelper* object, std::int32_t) {
    return ScriptValue::from_vector3(script::detail::as<World>(object)->gravity());
}

void put_gravity(const MemberPointer&, LibraryHelper* object, std::int32_t, const ScriptValue& value) {
    script::detail::as<World>(object)->set_gravity(script::detail::Param<Vector3>::get(value));
}

// --- Constraints of the level file, by name; nothing without a level.

void release_constraint(World& world, idstring name) {
    const std::int32_t index = world.constraint_index(name);
    if (index < 0) return;
    world.constraint_manager()->release_constraint(index);
    world.forget_constraint(name);
}

void disable_constraint(World& world, idstring name) {
    if (const std::int32_t index = world.constraint_index(name); index >= 0)
        world.constraint_manager()->disable_constraint(index);
}

void configure_constraint(World& world, idstring name, idstring key, Variant value) {
    if (const std::int32_t index = world.constraint_index(name); index >= 0)
        world.constraint_manager()->configure_constraint(index, key, value);
}

void enable_constraint(World& world, idstring name) {
    if (const std::int32_t index = world.constraint_index(name); index >= 0)
        world.constraint_manager()->enable_constraint(index);
}

bool has_constraint(World& world, idstring name) { return world.constraint_index(name) >= 0; }

bool is_constraint_enabled(World& world, idstring name) {
    const std::int32_t index = world.constraint_index(name);
    return index >= 0 && world.constraint_manager()->is_constraint_enabled(index);
}

// --- Surfaces.

ScriptValue effect_surface(World& world, idstring name) {
    const WorldScriptHooks& hooks = world_script_hooks();
    return hooks.effect_surface ? hooks.effect_surface(world, name) : ScriptValue();
}
ScriptValue water_surface(World& world, idstring name) {
    const WorldScriptHooks& hooks = world_script_hooks();
    return hooks.water_surface ? hooks.water_surface(world, name) : ScriptValue();
}

// --- Visual effects.

std::int32_t start_effect(const EffectRequest& request) {
    const WorldScriptHooks& hooks = world_script_hooks();
    return hooks.play_effect ? hooks.play_effect(request) : -1;
}

std::int32_t play_effect_simple(World&, idstring effect, Vector3 position) {
    EffectRequest request;
    request.name = effect;
    request.parameters.position = position;
    return start_effect(request);
}

// Name, position, then each value by its kind from `first` + 2 on.
void read_effect(EffectRequest& request, const ArgumentList& arguments, std::size_t first) {
    request.name = arguments[first].to_id();
    request.parameters.position = Variant(arguments, first + 1).as_vector();
    for (std::size_t i = first + 2; i < arguments.size(); ++i) {
        const Variant value(arguments, i);
        const std::size_t place = i - first;  // 2: the third argument
        if (value.kind == Variant::kind_vector) {
            if (place == 2) {
                request.parameters.normal = value.as_vector().normalized();
            } else if (place == 3) {
                request.parameters.velocity = value.as_vector();
            }
        } else if (value.kind == Variant::kind_rotation) {
            request.parameters.rotation = value.as_rotation();
            request.parameters.has_rotation = true;
        } else if (arguments[i].is_void()) {
            request.extras = tail_of(arguments, i + 1);
            return;
        } else if (value.kind == Variant::kind_value) {
            if (arguments[i].cast_to(Object3D::class_id) != nullptr) {
                request.parameters.parent = arguments[i];
            } else if (arguments[i].cast_to(Timer::class_id) != nullptr) {
                request.timer = arguments[i];
            }
        }
    }
}

std::int32_t play_effect(World&, const ArgumentList& arguments) {
    if (arguments.size() < 2) return -1;
    EffectRequest request;
    read_effect(request, arguments, 0);
    return start_effect(request);
}

std::int32_t play_effect_in_viewport(const ArgumentList& arguments, std::int32_t mode) {
    if (arguments.size() < 3) return 0;
    EffectRequest request;
    // A viewport of the application (or of its kinds), which registers above the world.
    const std::uint32_t viewport = Registry::instance().class_id_of("ApplicationViewPort");
    if (viewport != 0 && arguments[0].cast_to(viewport) != nullptr) request.viewport = arguments[0];
    request.viewport_mode = mode;
    read_effect(request, arguments, 1);
    return start_effect(request);
}

std::int32_t play_effect_viewport(World&, const ArgumentList& arguments) {
    return play_effect_in_viewport(arguments, 1);
}

std::int32_t play_effect_exclude_viewport(World&, const ArgumentList& arguments) {
    return play_effect_in_viewport(arguments, 2);
}

void stop_effect(World&, int id) {
    const WorldScriptHooks& hooks = world_script_hooks();
    if (hooks.stop_effect) hooks.stop_effect(id);
}

// --- Physics effects.

std::int32_t play_physic_effect(World&, const ArgumentList& arguments) {
    const WorldScriptHooks& hooks = world_script_hooks();
    return hooks.play_physic_effect ? hooks.play_physic_effect(arguments) : -1;
}

// An effect by id (a number, truncated) or by name (a string); void for
// any other kind.
ScriptValue physic_effect_key(const Variant& effect) {
    if (effect.kind == Variant::kind_number) return ScriptValue::from_int(effect.as_integer());
    if (effect.kind == Variant::kind_string) return ScriptValue::from_idstring(effect.as_name());
    return {};
}

void stop_physic_effect(World&, Variant effect) {
    const ScriptValue key = physic_effect_key(effect);
    const WorldScriptHooks& hooks = world_script_hooks();
    if (!key.is_void() && hooks.stop_physic_effect) hooks.stop_physic_effect(key);
}

bool is_playing_physic_effect(World&, Variant effect) {
    const ScriptValue key = physic_effect_key(effect);
    const WorldScriptHooks& hooks = world_script_hooks();
    return !key.is_void() && hooks.is_playing_physic_effect && hooks.is_playing_physic_effect(key);
}

void set_physic_effect_parameter(World&, const ArgumentList& arguments) {
    if (arguments.size() != 3) return;
    const std::int32_t parameter = script::number_to_int32(std::trunc(arguments[1].to_number() - 1.0f));
    const Variant effect(arguments[0]);
    const ScriptValue key = effect.kind == Variant::kind_number
                                ? ScriptValue::from_int(effect.as_integer())
                                : ScriptValue::from_idstring(arguments[0].to_id());
    const WorldScriptHooks& hooks = world_script_hooks();
    if (hooks.set_physic_effect_parameter) hooks.set_physic_effect_parameter(key, parameter, arguments[2]);
}

// --- Units.

void preload_unit(World& world, idstring type, bool mass_unit) {
    if (UnitManager* const units = world.unit_manager()) units->factory().preload_unit(type, mass_unit);
}

void load_textures(World& world, idstring type) {
    if (UnitManager* const units = world.unit_manager()) units->factory().load_textures(type);
}

void unload_textures(World& world, idstring type) {
    if (UnitManager* const units = world.unit_manager()) units->factory().unload_textures(type);
}

Unit* spawn_unit(World& world, idstring type, Vector3 position, GQuat rotation, ScriptValue data) {
    UnitManager* const units = world.unit_manager();
    return units != nullptr ? units->spawn_unit(type, position, rotation, data) : nullptr;
}

// Refused while every unit is being deleted (World::remove_unit).
void delete_unit(World& world, Unit* unit) { world.delete_unit(unit); }

void delete_all_units(World& world) { world.delete_all_units(); }

UnitManager* unit_manager(World& world) { return world.unit_manager(); }

// --- Queries and ray casts.

script::ScriptVector* find_units_in_sphere(World& world, const ArgumentList& arguments) {
    return find_units_quick(world.unit_manager(), sphere_query(arguments));
}

script::ScriptVector* find_units_with_body_in_sphere(World&, const ArgumentList& arguments) {
    return find_units(sphere_query(arguments));
}

script::ScriptVector* find_bodies_in_sphere(World&, const ArgumentList& arguments) {
    return find_bodies(sphere_query(arguments));
}

script::ScriptVector* world_find_units(World&, const ArgumentList& arguments) {
    return find_units(arguments);
}

script::ScriptVector* world_find_units_quick(World& world, const ArgumentList& arguments) {
    return find_units_quick(world.unit_manager(), arguments);
}

script::ScriptVector* world_find_bodies(World&, const ArgumentList& arguments) {
    return find_bodies(arguments);
}

script::ScriptVector* world_find_phantoms(World&, const ArgumentList& arguments) {
    return find_phantoms(arguments);
}

Body* body(World& world, idstring name) { return world.body(name); }

StatsBlock* raycast(World&, const ArgumentList& arguments) { return script_raycast(arguments, false); }

StatsBlock* ballistic_raycast(World&, const ArgumentList& arguments) {
    return script_raycast(arguments, true);
}

void enable_body_group(World& world, idstring group, bool enable) {
    const auto found = world.body_groups().find(group);
    if (found == world.body_groups().end()) return;
    for (Body* member : found->second) member->set_in_world(enable, true);
}

ScriptValue make_slot_mask(World&, const ArgumentList& arguments) {
    return script::from_slot_mask(SlotMask::from_script_values(arguments));
}

void set_in_view_options(World&, float near_radius, float margin, float far_limit) {
    world_in_view_options() = {near_radius, margin, far_limit};
}

bool in_view(World&, Vector3 position) {
    return is_in_view(last_world_view(), position, world_in_view_options());
}

bool occluded(World& world, Vector3 position, float radius) {
    return world.occluder_manager()->is_occluded(position, radius, World::occluder_limit);
}

float havok_delta_time(World& world) { return world.havok_delta_time(); }

void add_world_members(script::MemberSet& set) {
    add<&project_decal>(
        set,
        {"project_decal",
         "(decal, position, direction, [up], [extra], [slot...]) projects the named decal where a ray from "
         "the position along the direction meets a surface (of units in the slots); the decal's id (none, "
         "with a "
         "warning, for a zero direction)"});
    add<&pick_decal_effect>(set,
                            {"pick_decal_effect",
                             "(decal, [unit], position, direction, slot...) the name of the effect the named "
                             "decal plays on the surface the ray meets; empty when nothing is hit"});
    add<&script_data>(set, {"script_data", "the level's \"script_data\" XML"});
    script::detail::add_property(
        set, "gravity", {&get_gravity, &put_gravity, {}, {}, script::detail::type_word<Vector3>(), false});
    set.set_meaning({"gravity", "the physics world's gravity, in cm per second squared"});
    add<&release_constraint>(set,
                             {"release_constraint", "(name) removes the level's named constraint for good"});
    add<&disable_constraint>(set, {"disable_constraint", "(name) switches the level's named constraint off"});
    add<&configure_constraint>(
        set, {"configure_constraint", "(name, key, value) sets a setting of the level's named constraint"});
    add<&enable_constraint>(set, {"enable_constraint", "(name) switches the level's named constraint on"});
    add<&has_constraint>(set, {"has_constraint", "(name) whether the level has the named constraint"});
    add<&is_constraint_enabled>(
        set, {"is_constraint_enabled", "(name) whether the level's named constraint is on"});
    add<&effect_surface>(
        set, {"effect_surface", "(name) the level's effect surface of that name; void when none"});
    add<&water_surface>(set,
                        {"water_surface", "(name) the level's water surface of that name; void when none"});
    add<&play_effect_simple>(
        set, {"play_effect_simple",
              "(effect, position) plays the named effect at the position; its id, -1 for an unknown name"});
    add<&play_effect>(set,
                      {"play_effect",
                       "(effect, position, [normal], [velocity], [rotation], [parent], [timer], [void, "
                       "extra...]) plays the named effect (along the normal, moving at the velocity in cm/s, "
                       "attached to a parent object, on a timer); its id, -1 for an unknown name"});
    add<&play_effect_viewport>(
        set, {"play_effect_viewport",
              "(viewport, effect, position, ...) as `play_effect`, seen only in the viewport"});
    add<&play_effect_exclude_viewport>(
        set, {"play_effect_exclude_viewport",
              "(viewport, effect, position, ...) as `play_effect`, seen everywhere but in the viewport"});
    add<&stop_effect>(set, {"stop_effect", "(id) stops the effect"});
    add<&play_physic_effect>(
        set, {"play_physic_effect",
              "(effect, ...) plays the named physics effect with its arguments; its id, -1 when it cannot"});
    add<&stop_physic_effect>(set, {"stop_physic_effect", "(effect) stops the physics effect, by id or name"});
    add<&is_playing_physic_effect>(
        set, {"is_playing_physic_effect", "(effect) whether the physics effect runs, by id or name"});
    add<&set_physic_effect_parameter>(
        set,
        {"set_physic_effect_parameter",
         "(effect, parameter, value) sets the physics effect's parameter (numbered from 1), by id or name"});
    add<&preload_unit>(
        set, {"preload_unit", "(type, mass_unit) loads the unit type and what it needs ahead of use"},
        {ScriptValue::from_bool(true)});
    add<&load_textures>(set, {"load_textures", "(type) loads the textures of a preloaded unit type"});
    add<&unload_textures>(set, {"unload_textures", "(type) releases the textures of a preloaded unit type"});
    add<&spawn_unit>(set,
                     {"spawn_unit",
                      "(type, position, rotation, data) a new unit of the type, with the value given as its "
                      "spawn data; void when none can be made"},
                     {ScriptValue()});
    add<&delete_unit>(set, {"delete_unit", "(unit) deletes the unit"});
    add<&delete_all_units>(set, {"delete_all_units", "deletes every unit"});
    add<&unit_manager>(set, {"unit_manager", "the unit manager"});
    add<&find_units_in_sphere>(set, {"find_units_in_sphere",
                                     "(centre, radius, [slot...]) a vector of the units whose positions "
                                     "(widened by their type's radius) lie in the sphere, nearest first"});
    add<&find_units_with_body_in_sphere>(
        set, {"find_units_with_body_in_sphere",
              "(centre, radius, [slot...]) a vector of the units with a body in the sphere, nearest first"});
    add<&find_bodies_in_sphere>(
        set, {"find_bodies_in_sphere",
              "(centre, radius, [slot...]) a vector of the bodies in the sphere, nearest first"});
    add<&world_find_units>(
        set,
        {"find_units",
         "([unit], [\"intersect\"], [\"disabled\"], shape, values..., [slot...]) a vector of the units with "
         "a body in the shape (\"sphere\" centre radius, \"aabb\" corner corner, "
         "\"capsule\"/\"cylinder\"/\"cone\" a b radius, \"object\" o, \"unit\" u, \"all\"), nearest first"});
    add<&world_find_units_quick>(set,
                                 {"find_units_quick",
                                  "([unit], options, shape, values..., [slot...]) as `find_units`, by the "
                                  "units' positions (widened by their type's radius) without bodies"});
    add<&world_find_bodies>(
        set, {"find_bodies", "([unit], options, shape, values..., [slot...]) as `find_units`, the bodies"});
    add<&world_find_phantoms>(
        set,
        {"find_phantoms",
         "(position, [unit]) a vector of the phantoms whose box holds the position, the unit's left out"});
    add<&body>(set, {"body", "(name) the level's body of that name; void when none"});
    add<&raycast>(
        set, {"raycast",
              "(from, to, [passed], [ray_types], [slot...]) the first thing the line from `from` to `to` "
              "meets (the arguments may also come as name, value pairs): a stats block of \"body\", "
              "\"unit\", \"distance\", \"position\", \"ray\" and \"normal\", void when nothing; passed is "
              "called with each pass-through hit"});
    add<&ballistic_raycast>(set, {"ballistic_raycast",
                                  "(start, velocity, range, gravity, wind, drag, [passed], [ray_types], "
                                  "[slot...]) as `raycast`, along a thrown projectile's path"});
    add<&enable_body_group>(
        set, {"enable_body_group",
              "(group, enable) puts the level's named group of bodies in or out of the physics world"});
    add<&make_slot_mask>(set, {"make_slot_mask", "(slot...) a slot mask value of the slots, for queries"});
    add<&set_in_view_options>(set,
                              {"set_in_view_options",
                               "(near, margin, far) what `in_view` counts as seen: within near cm of the "
                               "camera, off screen by less than margin cm, no farther than far cm"},
                              {ScriptValue::from_number(15000.0f)});
    add<&in_view>(
        set, {"in_view",
              "(position) whether the position counts as seen from the last camera that drew the world"});
    add<&occluded>(set, {"occluded", "(position, radius) whether the world's occluders hide the sphere"});
    add<&havok_delta_time>(set, {"havok_delta_time", "the physics time stepped this frame, in seconds"});
}

// --- A unit's own ray casts and queries: the world's, with the unit
// ignored or left out of the result.

StatsBlock* unit_raycast(Unit& unit, const ArgumentList& arguments) {
    return script_raycast(arguments, false, &unit);
}

StatsBlock* unit_ballistic_raycast(Unit& unit, const ArgumentList& arguments) {
    return script_raycast(arguments, true, &unit);
}

bool in_slot(Unit& unit, const ArgumentList& arguments) {
    const std::int32_t slot = unit.slot();
    // A unit not filed in a slot is in no mask.
    return slot >= 0 && slot < SlotMask::slot_count && SlotMask::from_script_values(arguments).test(slot);
}

script::ScriptVector* unit_find_units(Unit& unit, const ArgumentList& arguments) {
    return find_units(unit_query(&unit, arguments));
}

script::ScriptVector* unit_find_units_quick(Unit& unit, const ArgumentList& arguments) {
    World* const world = World::instance();
    return find_units_quick(world != nullptr ? world->unit_manager() : nullptr, unit_query(&unit, arguments));
}

script::ScriptVector* unit_find_bodies(Unit& unit, const ArgumentList& arguments) {
    return find_bodies(unit_query(&unit, arguments));
}

script::ScriptVector* unit_find_bodies_in_sphere(Unit& unit, Vector3 centre, float radius) {
    return bodies_of_unit_in_sphere(unit, centre, radius);
}

// The unit's objects of a type, its scene model's effect surfaces among
// them (a kind the unit's own library does not know).
script::ScriptVector* unit_objects_by_type(Unit& unit, idstring type) {
    if (type != script::interned<"effect_surface">()) return unit.get_objects_by_type(type);
    auto* const list = new script::ScriptVector(true);
    if (const SceneModel* const model = unit.scene_model()) {
        for (Animatable* const entry : model->effect_surfaces()) {
            if (auto* const surface = kind_cast<kvr::EffectSurface>(entry))
                list->push_back(ScriptValue::from_object(surface));
        }
    }
    return list;
}

ScriptValue unit_effect_surface(Unit& unit, idstring name) {
    SceneModel* const model = unit.scene_model();
    auto* surface = model != nullptr ? kind_cast<kvr::EffectSurface>(model->effect_surface(name)) : nullptr;
    return surface != nullptr ? ScriptValue::from_object(surface) : ScriptValue();
}

void add_unit_members(script::MemberSet& set) {
    add<&unit_objects_by_type>(set, {"get_objects_by_type",
                                     "(type) a vector of its \"model\", \"light\", \"camera\", \"object3d\", "
                                     "\"material\" or \"effect_surface\" objects"});
    add<&unit_effect_surface>(
        set, {"effect_surface", "(name) the effect surface of its scene model of that name; void when none"});
    add<&unit_raycast>(set, {"raycast", "(...) as `World.raycast`, never hitting this unit"});
    add<&unit_ballistic_raycast>(
        set, {"ballistic_raycast", "(...) as `World.ballistic_raycast`, never hitting this unit"});
    add<&in_slot>(set, {"in_slot", "(slot...) whether its slot is one of those given"});
    add<&unit_find_units>(
        set,
        {"find_units", "(options, shape, values..., [slot...]) as `World.find_units`, this unit left out"});
    add<&unit_find_units_quick>(
        set, {"find_units_quick",
              "(options, shape, values..., [slot...]) as `World.find_units_quick`, this unit left out"});
    add<&unit_find_bodies>(
        set, {"find_bodies",
              "(options, shape, values..., [slot...]) as `World.find_bodies`, this unit's left out"});
    add<&unit_find_bodies_in_sphere>(set, {"find_bodies_in_sphere",
                                           "(centre, radius) a vector of the bodies of this unit and the "
                                           "units linked below it within the sphere, nearest first"});
}

}  // namespace

void add_unit_query_members() { Unit::add_member_adder(&add_unit_members); }

WorldScriptHooks& world_script_hooks() {
    static WorldScriptHooks hooks;
    return hooks;
}

InViewOptions& world_in_view_options() {
    static InViewOptions options;
    return options;
}

Vector3 decal_tangent(Vector3& direction, const Vector3& up, std::int32_t spin) {
    const Vector3 t = up - Vector3::dot(up, direction) * direction;
    if (!(t == Vector3{})) return t.normalized();
    const Vector3 d = direction.normalized();
    Vector3 seed = d;
    if (std::fabs(d.x) < 0.01f) {
        seed.x = 1.0f;
    } else if (std::fabs(d.y) < 0.01f) {
        seed.y = 1.0f;
    } else {
        seed.x = 0.0f;
    }
    const Vector3 u = (seed - Vector3::dot(seed, d) * d).normalized();
    const Vector3 w = Vector3::cross(d, u);
    const float angle = static_cast<float>(spin) * spin_step;
    direction = d;
    return std::cos(angle) * u + std::sin(angle) * w;
}

}  // namespace kvr

void World::register_members(kvr::script::MemberSet& set) {
    SceneManager::register_members(set);
    kvr::add_world_members(set);
}
