#include "game/world/world_query.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <utility>

#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/units/unit_manager.h"
#include "physics/body_query.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "scene/camera.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_definition.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/script_vector_collector.h"
#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "script/script_warning.h"
#include "script/variant.h"
#include "utility/text/near_name.h"

namespace kvr {

namespace {

using script::ArgumentList;
using script::interned;
using script::ScriptValue;
using script::Variant;

// tan(30 degrees), the field of view whose distance factor is 1.
constexpr float reference_half_fov_tangent = 0.57735027f;

ViewState& view_store() {
    static ViewState view;
    return view;
}

enum class QueryKind { bodies, units, units_quick };

// What a query list asks beyond the shape.
struct QueryOptions {
    bool disabled = false;
};

Vector3 unit_place(const Unit* unit) { return unit->position(); }

float type_radius(const Unit* unit) {
    const unit_database::UnitData* type = unit->unit_data();
    return type != nullptr ? type->radius() : 0.0f;
}

bool is_unit(const ScriptValue& value) { return value.cast_to(Unit::class_id) != nullptr; }

// Places are refused unless finite, as a member's vector parameters are: a
// NaN place would find nothing in silence.
Vector3 finite_vector(const Variant& value) {
    const Vector3 v = value.as_vector();
    return {script::finite_argument(v.x), script::finite_argument(v.y), script::finite_argument(v.z)};
}

// Reads the list into the query; false when the shape is not one of the
// known ones (the query then finds nothing).
bool read_query(BodyQuery& query, QueryOptions& options, const ArgumentList& arguments) {
    std::size_t i = 0;
    if (i < arguments.size() && is_unit(arguments[i])) query.ignored_unit = script_value_unit(arguments[i++]);
    for (; i < arguments.size(); ++i) {
        const Variant word(arguments, i);
        if (word.kind != Variant::kind_string) break;
        const script::idstring name = word.as_name();
        if (name == interned<"intersect">()) {
            query.intersect = true;
        } else if (name == interned<"disabled">()) {
            options.disabled = true;
        } else {
            break;
        }
    }
    const script::idstring shape = Variant(arguments, i++).as_name();
    auto vector_at = [&arguments](std::size_t index) { return finite_vector(Variant(arguments, index)); };
    auto number_at = [&arguments](std::size_t index) {
        return script::finite_argument(Variant(arguments, index).as_number());
    };
    if (shape == interned<"sphere">()) {
        query.set_sphere(vector_at(i), number_at(i + 1));
        i += 2;
    } else if (shape == interned<"aabb">()) {
        const Vector3 first = vector_at(i);
        const Vector3 second = vector_at(i + 1);
        // Either corner order; the centre sorts the results.
        query.set_box(
            {std::max(first.x, second.x), std::max(first.y, second.y), std::max(first.z, second.z)},
            {std::min(first.x, second.x), std::min(first.y, second.y), std::min(first.z, second.z)});
        query.centre = (first + second) * 0.5f;
        i += 2;
    } else if (shape == interned<"capsule">() || shape == interned<"cylinder">() ||
               shape == interned<"cone">()) {
        const Vector3 first = vector_at(i);
        const Vector3 second = vector_at(i + 1);
        const float radius = number_at(i + 2);
        if (shape == interned<"capsule">()) {
            query.set_capsule(first, second, radius);
        } else if (shape == interned<"cylinder">()) {
            query.set_cylinder(first, second, radius);
        } else {
            query.set_cone(first, second, radius);
        }
        i += 3;
    } else if (shape == interned<"object">()) {
        Variant object(arguments, i++);
        object.expect_type(Variant::kind_value);
        Object3D* const found = script::to_native<Object3D>(object.as_value());
        if (found == nullptr) return false;
        query.set_object(*found);
        query.centre = found->world_position();
    } else if (shape == interned<"unit">()) {
        Variant value(arguments, i++);
        value.expect_type(Variant::kind_value);
        const Unit* const unit = script_value_unit(value.as_value());
        // The volume of the unit's model where its root stands; a unit
        // without one holds nothing.
        const SceneModel* const model = unit != nullptr ? unit->scene_model() : nullptr;
        const SceneModelDefinition* const definition = model != nullptr ? model->definition() : nullptr;
        if (definition == nullptr || !definition->bounding_volume_ready || model->root() == nullptr)
            return false;
        query.set_volume(definition->bounding_volume, model->root()->world_transform());
        query.centre = model->root()->world_position();
    } else if (shape == interned<"all">()) {
        query.shape = BodyQuery::all;
    } else {
        script::warn("World",
                     "No query shape \"" + shape.text() + "\"; nothing is found" +
                         did_you_mean(shape.text(), {"intersect", "disabled", "sphere", "aabb", "capsule",
                                                     "cylinder", "cone", "object", "unit", "all"}));
        return false;
    }
    ArgumentList slots;
    for (; i < arguments.size(); ++i) slots.push_back(arguments[i]);
    query.slot_mask = SlotMask::from_script_values(slots);
    return true;
}

// The shape's point test with a point widened to a sphere of `extra`:
// spheres, boxes, capsules and cylinders grow by it; cones, objects and
// "all" test the point alone.
bool contains_widened(const BodyQuery& query, const Vector3& p, float extra) {
    if (extra <= 0.0f) return query.contains_point(p, 0.0f);
    switch (query.shape) {
        case BodyQuery::sphere:
        case BodyQuery::touching_sphere:
            return (p - query.centre).length() <= query.radius + extra;
        case BodyQuery::aabb: {
            const Vector3 grow{extra, extra, extra};
            return p.x >= query.box_minimum.x - grow.x && p.x <= query.box_maximum.x + grow.x &&
                   p.y >= query.box_minimum.y - grow.y && p.y <= query.box_maximum.y + grow.y &&
                   p.z >= query.box_minimum.z - grow.z && p.z <= query.box_maximum.z + grow.z;
        }
        case BodyQuery::capsule:
        case BodyQuery::cylinder: {
            BodyQuery grown;
            if (query.shape == BodyQuery::capsule) {
                grown.set_capsule(query.centre, query.second_point, query.radius + extra);
            } else {
                grown.set_cylinder(query.centre - query.axis * extra, query.second_point + query.axis * extra,
                                   query.radius + extra);
            }
            return grown.contains_point(p, 0.0f);
        }
        default:
            return query.contains_point(p, 0.0f);
    }
}

// The units of the slots in the mask: all of them, or each slot's enabled
// ones.
std::vector<Unit*> slot_units(UnitManager& manager, const BodyQuery& query, const QueryOptions& options) {
    std::vector<Unit*> units;
    VectorCollector<Unit*> keep(units);
    if (options.disabled) {
        manager.collect_units(keep, query.slot_mask);
    } else {
        manager.collect_enabled_units(keep, query.slot_mask);
    }
    return units;
}

template <class T>
script::ScriptVector* to_script_vector(const std::vector<std::pair<float, T>>& keyed) {
    auto* vector = new script::ScriptVector(true);
    ScriptVectorCollector<T> out(*vector);
    for (const auto& entry : keyed) out.collect(entry.second);
    return vector;
}

std::int32_t slot_of(const Unit* unit) { return unit->slot(); }

}  // namespace

void register_world_query_handlers(Registry&) {
    set_unit_slot_lookup(&slot_of);
    set_unit_radius_lookup(&type_radius);
}

ViewState ViewState::of_camera(const Camera& camera) {
    ViewState view;
    view.position = camera.world_position();
    view.planes = camera.frustum().planes;
    view.distance_factor = std::tan(camera.fov_radians() * 0.5f) / reference_half_fov_tangent;
    return view;
}

const ViewState& last_world_view() { return view_store(); }

void record_world_view(const ViewState& view) { view_store() = view; }

bool is_in_view(const ViewState& view, const Vector3& position, float near_radius, float margin,
                float far_limit) {
    const float d2 = (position - view.position).length_squared();
    const float f = view.distance_factor;
    if (f * f * d2 > far_limit * far_limit) return false;
    for (const Frustum::Plane& plane : view.planes) {
        const float g = Vector3::dot(position - plane.point, plane.normal) + margin;
        if (g < 0.0f) return near_radius * near_radius > d2;
        if (g < margin) return true;
    }
    return true;
}

script::ScriptVector* find_bodies(const ArgumentList& arguments) {
    BodyQuery query;
    QueryOptions options;
    if (!read_query(query, options, arguments)) return new script::ScriptVector(true);
    auto* vector = new script::ScriptVector(true);
    ScriptVectorCollector<Body*> out(*vector);
    query.collect_sorted_bodies(out);
    return vector;
}

script::ScriptVector* find_units(const ArgumentList& arguments) {
    BodyQuery query;
    QueryOptions options;
    if (!read_query(query, options, arguments)) return new script::ScriptVector(true);
    // Every body of the world that the query's rules take but its shape
    // (a unit's type widens its bodies' positions), then the shape.
    BodyQuery candidates;
    candidates.shape = BodyQuery::all;
    candidates.slot_mask = query.slot_mask;
    candidates.ignored_unit = query.ignored_unit;
    std::vector<Body*> bodies;
    VectorCollector<Body*> keep(bodies);
    candidates.collect_bodies(keep);
    // A unit stands where its nearest qualifying body stands.
    std::vector<std::pair<float, const Unit*>> keyed;
    std::unordered_map<const Unit*, std::size_t> index;
    for (Body* body : bodies) {
        const Unit* const unit = body->unit();
        // Without "disabled", units that are not enabled are left out, as the
        // slots' enabled units are for find_units_quick.
        if (!options.disabled && !unit->enabled()) continue;
        const Vector3 where = body->position();
        const bool inside =
            query.intersect ? query.penetrates(*body) : contains_widened(query, where, type_radius(unit));
        if (!inside) continue;
        const float distance = (where - query.centre).length_squared();
        const auto [known, added] = index.try_emplace(unit, keyed.size());
        if (added) {
            keyed.emplace_back(distance, unit);
        } else {
            keyed[known->second].first = std::min(keyed[known->second].first, distance);
        }
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return to_script_vector(keyed);
}

script::ScriptVector* find_units_quick(UnitManager* units, const ArgumentList& arguments) {
    BodyQuery query;
    QueryOptions options;
    if (!read_query(query, options, arguments) || units == nullptr) return new script::ScriptVector(true);
    auto* vector = new script::ScriptVector(true);
    ScriptVectorCollector<const Unit*> out(*vector);
    SortCollector<const Unit*> nearest_first(out, query.centre, &unit_place);
    for (Unit* unit : slot_units(*units, query, options)) {
        if (unit == query.ignored_unit) continue;
        if (contains_widened(query, unit_place(unit), type_radius(unit))) nearest_first.collect(unit);
    }
    nearest_first.finish(false);
    return vector;
}

script::ScriptVector* bodies_of_unit_in_sphere(const Unit& unit, const Vector3& centre, float radius) {
    const float r2 = radius * radius;
    std::vector<std::pair<float, Body*>> keyed;
    std::deque<const Unit*> queue{&unit};
    while (!queue.empty()) {
        const Unit* next = queue.front();
        queue.pop_front();
        if (const SceneModel* model = next->scene_model(); model != nullptr) {
            for (const auto& body : model->bodies()) {
                const float d2 = (body->position() - centre).length_squared();
                if (d2 <= r2) keyed.emplace_back(d2, body.get());
            }
        }
        queue.insert(queue.end(), next->linked_units().begin(), next->linked_units().end());
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return to_script_vector(keyed);
}

script::ScriptVector* find_phantoms(const ArgumentList& arguments) {
    const Vector3 point = finite_vector(Variant(arguments, 0));
    const Unit* dropped = nullptr;
    if (arguments.size() > 1 && is_unit(arguments[1])) dropped = script_value_unit(arguments[1]);
    auto* vector = new script::ScriptVector(true);
    ScriptVectorCollector<Phantom*> out(*vector);
    collect_phantoms_at(point, out, dropped);
    return vector;
}

ArgumentList sphere_query(const ArgumentList& arguments) {
    ArgumentList list;
    list.reserve(arguments.size() + 1);
    list.push_back(ScriptValue::from_string("sphere"));
    list.insert(list.end(), arguments.begin(), arguments.end());
    return list;
}

ArgumentList unit_query(const Unit* unit, const ArgumentList& arguments) {
    ArgumentList list;
    list.reserve(arguments.size() + 1);
    list.push_back(unit_script_value(unit));
    list.insert(list.end(), arguments.begin(), arguments.end());
    return list;
}

}  // namespace kvr
