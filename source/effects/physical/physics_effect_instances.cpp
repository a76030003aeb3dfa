// Running physics effects: the effect instance, its applied-action
// instances, the action instances and the shapes' queries.
#include <algorithm>

#include "effects/physical/physics_effects.h"
#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "game/world/surfaces/level_surfaces.h"
#include "game/world/world.h"
#include "game/world/world_query.h"
#include "physics/body_query.h"
#include "physics/physic.h"
#include "render/surfaces/water_state.h"
#include "render/surfaces/water_surface.h"
#include "scene/model/scene_model.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "script/vector_classes.h"
#include "script/member_conversion.h"
#include "script/script_value.h"
#include "utility/objects/collector.h"

namespace kvr::physics_effects {

namespace {

constexpr const char* variable_names[variable_count] = {
    "unit",   "unit_up",   "unit_forward",   "unit_right",   "source", "source_up", "source_forward", "source_right",
    "target", "target_up", "target_forward", "target_right", "param1", "param2",    "param3",         "param4",
    "param5", "t",         "velocity",       "mass",         "volume", "area",
};


// Writes source or target position and axes (rows 3, 2, 1, 0).
void write_placement(EffectContext& context, Variable first, const Matrix4& m) {
    const auto at = [first](int offset) { return static_cast<Variable>(static_cast<std::int32_t>(first) + offset); };
    context.set(at(0), matrix_row(m, 3));
    context.set(at(1), matrix_row(m, 2));
    context.set(at(2), matrix_row(m, 1));
    context.set(at(3), matrix_row(m, 0));
}

// Bodies that take the effect's forces: dynamic ones not moved by a
// unit's mover.
bool moved_by_forces(const Body& body) {
    if (body.is_keyframed() || body.is_fixed()) return false;
    const Unit* unit = body.unit();
    return unit == nullptr || unit->active_mover() == nullptr;
}

// The bodies joined to `body` through its unit's enabled constraints.
template <class Apply>
void share_with_joined(const Body& body, Apply apply) {
    static std::vector<Body*> joined;
    joined.clear();
    VectorCollector<Body*> collector(joined);
    body.collect_constrained_bodies(collector);
    // A copy: the apply may reach another share.
    const std::vector<Body*> bodies = joined;
    for (Body* other : bodies) apply(*other);
}

// --- Action instances.

class ForceActionInstance final : public ActionInstance {
public:
    explicit ForceActionInstance(const ForceAction& action) : action_(action) {}

    void apply_to_body(EffectContext& context, Body& body, const PhysicsEffectAnchor&) override {
        const Vector3 force = context.vector(action_.force.program);
        if (action_.at.given) body.add_force_at(force, context.vector(action_.at.program));
        else body.add_force(force);
        const float share = context.number(action_.share.program);
        // Joined bodies take their part at their centres.
        if (share != 0.0f) share_with_joined(body, [&](Body& other) { other.add_force(force * share); });
    }
    void apply_to_unit(EffectContext& context, Unit& unit, const PhysicsEffectAnchor&) override {
        const Vector3 force = context.vector(action_.force.program);
        if (action_.at.given) unit.add_force_at(force, context.vector(action_.at.program));
        else unit.add_force(force);
    }

private:
    const ForceAction& action_;
};

class PushActionInstance final : public ActionInstance {
public:
    explicit PushActionInstance(const PushAction& action) : action_(action) {}

    bool ready(EffectContext&) override { return EffectContext::now() > next_time_; }
    void apply_to_body(EffectContext& context, Body& body, const PhysicsEffectAnchor&) override {
        const Vector3 velocity = context.vector(action_.velocity.program);
        const float mass = context.number(action_.mass.program);
        if (action_.at.given) body.push_at(mass, velocity, context.vector(action_.at.program));
        else body.push(mass, velocity);
        const float share = context.number(action_.share.program);
        if (share != 0.0f) share_with_joined(body, [&](Body& other) { other.push(mass, velocity * share); });
    }
    void apply_to_unit(EffectContext& context, Unit& unit, const PhysicsEffectAnchor&) override {
        const Vector3 velocity = context.vector(action_.velocity.program);
        const float mass = context.number(action_.mass.program);
        if (action_.at.given) unit.push_at(mass, velocity, context.vector(action_.at.program));
        else unit.push(mass, velocity);
    }
    void after_apply(EffectContext& context) override {
        const float delay = context.number(action_.delay.program);
        const float now = EffectContext::now();
        if (delay > 0.0f) {
            next_time_ = now + delay;
        } else {
            done_ = true;
            next_time_ = now + 1e10f;
        }
    }
    bool finished() const override { return done_; }
    // A one-shot push acts wherever it is.
    bool ignores_culling() const override { return !action_.delay_given; }

private:
    const PushAction& action_;
    float next_time_ = 0.0f;
    bool done_ = false;
};

class AccelerationActionInstance final : public ActionInstance {
public:
    explicit AccelerationActionInstance(const AccelerationAction& action) : action_(action) {}

    void apply_to_body(EffectContext& context, Body& body, const PhysicsEffectAnchor&) override {
        const Vector3 acceleration = context.vector(action_.acceleration.program);
        const Vector3 at = action_.at.given ? context.vector(action_.at.program) : Vector3();
        const auto accelerate = [&](Body& target, const Vector3& a) {
            if (action_.at.given) target.apply_acceleration_at(a, at);
            else target.apply_acceleration(a);
        };
        accelerate(body, acceleration);
        const float share = context.number(action_.share.program);
        // Unlike forces, shared accelerations keep the point.
        if (share != 0.0f) share_with_joined(body, [&](Body& other) { accelerate(other, acceleration * share); });
    }
    void apply_to_unit(EffectContext& context, Unit& unit, const PhysicsEffectAnchor&) override {
        const Vector3 acceleration = context.vector(action_.acceleration.program);
        if (action_.at.given) unit.apply_acceleration_at(acceleration, context.vector(action_.at.program));
        else unit.apply_acceleration(acceleration);
    }

private:
    const AccelerationAction& action_;
};

class RotAccelerationActionInstance final : public ActionInstance {
public:
    explicit RotAccelerationActionInstance(const RotAccelerationAction& action) : action_(action) {}

    void apply_to_body(EffectContext& context, Body& body, const PhysicsEffectAnchor&) override {
        body.apply_angular_acceleration(context.vector(action_.acceleration.program));
    }
    void apply_to_unit(EffectContext& context, Unit& unit, const PhysicsEffectAnchor&) override {
        unit.apply_angular_acceleration(context.vector(action_.acceleration.program));
    }

private:
    const RotAccelerationAction& action_;
};

// --- Applied-action instances.

class UnitActionInstance final : public AppliedActionInstance {
public:
    using AppliedActionInstance::AppliedActionInstance;

    void update(EffectContext& context) override {
        if (!action_->ready(context)) return;
        write_time(context);
        if (Unit* unit = target_.unit.get()) {
            // A disabled unit keeps its push due.
            if (!unit->enabled()) return;
            write_target(context, *unit);
            action_->apply_to_unit(context, *unit, {});
        } else if (Body* body = target_.body.get()) {
            if (!body->in_world()) return;
            write_target(context, *body);
            action_->apply_to_body(context, *body, {});
        }
        action_->after_apply(context);
    }
};

class BodyActionInstance final : public AppliedActionInstance {
public:
    BodyActionInstance(const BodyAction& definition, const PhysicsEffectAnchor& target)
        : AppliedActionInstance(definition, target), body_name_(definition.body) {}

    void update(EffectContext& context) override {
        if (!action_->ready(context)) return;
        write_time(context);
        const auto apply = [&](Body& body) {
            write_target(context, body);
            action_->apply_to_body(context, body, {});
        };
        if (const Unit* unit = target_.unit.get()) {
            if (const SceneModel* model = unit->scene_model()) {
                if (!body_name_.empty()) {
                    if (Body* body = model->body(body_name_)) apply(*body);
                } else {
                    for (const auto& body : model->bodies()) apply(*body);
                }
            }
        } else if (Body* body = target_.body.get()) {
            apply(*body);
        }
        action_->after_apply(context);
    }

private:
    idstring body_name_;
};

class WorldActionInstance final : public AppliedActionInstance {
public:
    WorldActionInstance(const WorldAction& definition, const PhysicsEffectAnchor& target)
        : AppliedActionInstance(definition, target), world_(definition) {}

    void update(EffectContext& context) override {
        if (!action_->ready(context)) return;
        PhysicsEffectAnchor source;
        source.unit = target_.unit;
        source.object = target_.object;
        const Unit* const source_unit = target_.unit.get();
        if (!source.object && source_unit != nullptr && !world_.source.empty() && source_unit->scene_model() != nullptr)
            source.object.reset(source_unit->scene_model()->object_by_name(world_.source));
        if (!source.object) {
            if (const Body* body = target_.body.get()) source.object.reset(body->owner());
        }
        source.position = target_.position;
        source.has_position = target_.has_position;
        const Matrix4 placement = source.placement();
        write_placement(context, Variable::source, placement);
        write_time(context);

        // Bodies and units share one list each; nothing runs two world
        // updates at once.
        static std::vector<Body*> bodies;
        static std::vector<const Unit*> units;
        if (!action_->ignores_culling() &&
            (matrix_row(placement, 3) - last_world_view().position).length() > world_.culling_distance) {
            if (world_.freeze_on_cull && !frozen_) {
                bodies.clear();
                world_.shape->collect_bodies(context, source, bodies);
                for (Body* body : bodies) {
                    if (moved_by_forces(*body)) body->deactivate();
                }
                frozen_ = true;
            }
            return;
        }
        frozen_ = false;
        // Both lists from one search: acting moves nothing before the
        // physics steps, so the units found afterwards would be the same.
        bodies.clear();
        units.clear();
        world_.shape->collect_targets(context, source, bodies, units);
        // Thousands of bodies leave the cache between the search and here:
        // each body's lines, then its unit's (the mover test) and its kit
        // body's, then the kit's own body are asked for a stretch ahead.
        constexpr std::size_t body_ahead = 12;
        constexpr std::size_t native_ahead = 8;
        constexpr std::size_t motion_ahead = 4;
        const std::size_t count = bodies.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i + body_ahead < count) bodies[i + body_ahead]->prefetch_step_state();
            if (i + native_ahead < count) {
                const Body& ahead = *bodies[i + native_ahead];
                if (const Unit* unit = ahead.unit()) __builtin_prefetch(&unit->active_mover_);
                if (const rigid_body::RigidBody* native = ahead.rigid_body()) {
                    __builtin_prefetch(native);
                    native->prefetch_native();
                }
            }
            if (i + motion_ahead < count) {
                if (const rigid_body::RigidBody* native = bodies[i + motion_ahead]->rigid_body()) native->prefetch_motion();
            }
            Body& body = *bodies[i];
            if (!moved_by_forces(body)) continue;
            write_target(context, body);
            action_->apply_to_body(context, body, source);
        }
        for (const Unit* found : units) {
            // Units without a mover were served through their bodies.
            if (found->active_mover() == nullptr) continue;
            Unit& unit = const_cast<Unit&>(*found);
            write_target(context, unit);
            action_->apply_to_unit(context, unit, source);
        }
        action_->after_apply(context);
    }

private:
    const WorldAction& world_;
    bool frozen_ = false;
};

}  // namespace

// --- The context.

EffectContext::EffectContext() {
    for (std::int32_t i = 0; i < variable_count; ++i)
        index_[static_cast<std::size_t>(i)] = expression.add_variable(variable_names[i], Vector3());
}

void EffectContext::note_reads(const ExpressionProgram& program) {
    for (const ExpressionProgram::Item& item : program.items) {
        if (item.kind != ExpressionProgram::Item::Kind::variable) continue;
        const auto found = std::find(index_.begin(), index_.end(), item.variable);
        if (found != index_.end()) read_ |= 1u << (found - index_.begin());
    }
}

float EffectContext::now() {
    const Timer* game = TimerManager::instance().timer(script::interned<"game">());
    return game != nullptr ? game->time() : 0.0f;
}

// --- Anchors and parameters.

Matrix4 PhysicsEffectAnchor::placement() const {
    if (const Object3D* placed = object.get()) return placed->world_transform();
    if (const Unit* placed = unit.get())
        return Matrix4::from_rotation_translation(placed->local_rotation(), placed->local_position());
    if (const Body* placed = body.get()) return placed->world_transform();
    Matrix4 m;
    if (has_position) {
        m.m[3][0] = position.x;
        m.m[3][1] = position.y;
        m.m[3][2] = position.z;
    }
    return m;
}

bool PhysicsEffectAnchor::lost() const {
    // A handle that was given refers on; one that was not refers to nothing.
    return (body.given() && !body) || (unit.given() && !unit) || (object.given() && !object);
}

ParameterValue ParameterValue::from_script_value(const script::ScriptValue& value) {
    ParameterValue out;
    if (value.class_index() == script::detail::number_class_index) {
        out.x = out.y = out.z = script::detail::Param<float>::get(value);
    } else if (value.is(script::ClassVector3::instance())) {
        const Vector3 v = script::detail::Param<Vector3>::get(value);
        out.x = v.x;
        out.y = v.y;
        out.z = v.z;
    } else if (Unit* unit = script::native_or_null<Unit>(value)) {
        out.unit.reset(unit);
        out.position();
    } else {
        out.object.reset(script::to_native<Object3D>(value));
        out.position();
    }
    return out;
}

Vector3 ParameterValue::position() {
    Vector3 at{x, y, z};
    if (const Object3D* followed = object.get())
        at = followed->world_position();
    else if (const Unit* followed_unit = unit.get())
        at = followed_unit->local_position();
    x = at.x;
    y = at.y;
    z = at.z;
    return at;
}

// --- Shapes.

void Shape::collect_bodies(EffectContext& context, const PhysicsEffectAnchor& source, std::vector<Body*>& out) const {
    BodyQuery query;
    build_query(query, context, source);
    query.slot_mask = slots;
    VectorCollector<Body*> collector(out);
    query.collect_bodies(collector);
}

void Shape::collect_units(EffectContext& context, const PhysicsEffectAnchor& source,
                          std::vector<const Unit*>& out) const {
    BodyQuery query;
    build_query(query, context, source);
    query.slot_mask = slots;
    VectorCollector<const Unit*> collector(out);
    query.collect_units(collector);
}

void Shape::collect_targets(EffectContext& context, const PhysicsEffectAnchor& source, std::vector<Body*>& bodies,
                            std::vector<const Unit*>& units) const {
    BodyQuery query;
    build_query(query, context, source);
    query.slot_mask = slots;
    VectorCollector<Body*> body_collector(bodies);
    VectorCollector<const Unit*> unit_collector(units);
    query.collect_bodies_and_units(body_collector, unit_collector);
}

void SphereShape::build_query(BodyQuery& query, EffectContext& context, const PhysicsEffectAnchor& source) const {
    query.set_sphere(matrix_row(source.placement(), 3), context.number(radius.program));
    query.ignored_unit = source.unit.get();
}

void ConeShape::build_query(BodyQuery& query, EffectContext& context, const PhysicsEffectAnchor& source) const {
    const Vector3 apex = matrix_row(source.placement(), 3);
    const Vector3 direction = context.vector(dir.program).normalized();
    query.set_cone(apex, apex + direction * context.number(length.program), context.number(radius.program));
    query.ignored_unit = source.unit.get();
}

void CylinderShape::build_query(BodyQuery& query, EffectContext& context, const PhysicsEffectAnchor& source) const {
    const Vector3 start = matrix_row(source.placement(), 3);
    const Vector3 end = start + context.vector(dir.program) * context.number(length.program);
    query.set_cylinder(start, end, context.number(radius.program));
    query.ignored_unit = source.unit.get();
}

void BoundingVolumeShape::build_query(BodyQuery& query, EffectContext&, const PhysicsEffectAnchor& source) const {
    if (const Object3D* object = source.object.get()) query.set_object(*object);
    query.ignored_unit = source.unit.get();
}

bool WaterSurfaceShape::in_slots(const Unit& unit) const {
    return unit.slot() >= 0 && unit.slot() < SlotMask::slot_count && slots.test(unit.slot());
}

WaterSurface* named_water_surface(const PhysicsEffectAnchor& anchor, idstring name) {
    if (name.empty()) return nullptr;
    if (Unit* unit = anchor.unit.get()) return unit->find_water_surface(name);
    const World* world = World::instance();
    const LevelSurfaces* level = world != nullptr ? LevelSurfaces::of(*world) : nullptr;
    return level != nullptr ? level->water_surface(name) : nullptr;
}

WaterKind water_kind(const WaterSurface& surface) {
    using Mode = WaterSurface::State::PhysicsMode;
    if (!surface.physics_enabled()) return WaterKind::none;
    // A surface without a state has the default mode, calm.
    const Mode mode = surface.current_state() != nullptr ? surface.current_state()->physics_mode() : Mode::calm;
    if (mode == Mode::disabled) return WaterKind::none;
    return mode == Mode::calm ? WaterKind::flat : WaterKind::waves;
}

void WaterSurfaceShape::build_query(BodyQuery& query, EffectContext&, const PhysicsEffectAnchor& source) const {
    if (const Unit* unit = source.unit.get(); unit != nullptr && !unit->enabled()) return;
    const WaterSurface* water = named_water_surface(source, surface);
    if (water == nullptr || water_kind(*water) == WaterKind::none || water->bounds_empty()) return;
    query.set_box(water->bounds_max() + Vector3(0.0f, 0.0f, 100.0f), water->bounds_min());
}

void WaterSurfaceShape::collect_bodies(EffectContext& context, const PhysicsEffectAnchor& source,
                                       std::vector<Body*>& out) const {
    BodyQuery query;
    build_query(query, context, source);
    const World* world = World::instance();
    if (query.shape == BodyQuery::none || world == nullptr || world->unit_manager() == nullptr) return;
    for (Unit* unit : world->unit_manager()->units()) {
        if (!in_slots(*unit) || unit->scene_model() == nullptr) continue;
        for (const auto& body : unit->scene_model()->bodies()) {
            if (body->in_world() && query.contains_point(body->position(), 0.0f)) out.push_back(body.get());
        }
    }
}

void WaterSurfaceShape::collect_units(EffectContext& context, const PhysicsEffectAnchor& source,
                                      std::vector<const Unit*>& out) const {
    BodyQuery query;
    build_query(query, context, source);
    const World* world = World::instance();
    if (query.shape == BodyQuery::none || world == nullptr || world->unit_manager() == nullptr) return;
    for (const Unit* unit : world->unit_manager()->units()) {
        if (in_slots(*unit) && query.contains_point(unit->local_position(), 0.0f))
            out.push_back(unit);
    }
}

void WaterSurfaceShape::collect_targets(EffectContext& context, const PhysicsEffectAnchor& source,
                                        std::vector<Body*>& bodies, std::vector<const Unit*>& units) const {
    collect_bodies(context, source, bodies);
    collect_units(context, source, units);
}

// --- Instance makers.

std::unique_ptr<ActionInstance> ForceAction::create_instance() const {
    return std::make_unique<ForceActionInstance>(*this);
}
std::unique_ptr<ActionInstance> PushAction::create_instance() const {
    return std::make_unique<PushActionInstance>(*this);
}
std::unique_ptr<ActionInstance> AccelerationAction::create_instance() const {
    return std::make_unique<AccelerationActionInstance>(*this);
}
std::unique_ptr<ActionInstance> RotAccelerationAction::create_instance() const {
    return std::make_unique<RotAccelerationActionInstance>(*this);
}

std::unique_ptr<AppliedActionInstance> UnitAction::create_instance(const PhysicsEffectAnchor& target) const {
    return std::make_unique<UnitActionInstance>(*this, target);
}
std::unique_ptr<AppliedActionInstance> BodyAction::create_instance(const PhysicsEffectAnchor& target) const {
    return std::make_unique<BodyActionInstance>(*this, target);
}
std::unique_ptr<AppliedActionInstance> WorldAction::create_instance(const PhysicsEffectAnchor& target) const {
    return std::make_unique<WorldActionInstance>(*this, target);
}

std::unique_ptr<EffectInstance> Effect::create_instance(const PhysicsEffectAnchor& target) const {
    return std::make_unique<EffectInstance>(*this, target);
}

// --- Applied-action instances.

AppliedActionInstance::AppliedActionInstance(const AppliedAction& definition,
                                             const PhysicsEffectAnchor& target)
    : definition_(definition), target_(target), action_(definition.action->create_instance()) {}

bool AppliedActionInstance::finished(EffectContext& context) const {
    if (action_->finished()) return true;
    const float duration = context.number(definition_.duration.program);
    return duration > 0.0f && duration < clock_.elapsed();
}

void AppliedActionInstance::write_time(EffectContext& context) const {
    context.set(Variable::t, clock_.elapsed());
}

namespace {

bool placement_read(const EffectContext& context) {
    return context.is_read(Variable::target) || context.is_read(Variable::target_up) ||
           context.is_read(Variable::target_forward) || context.is_read(Variable::target_right);
}

}  // namespace

void AppliedActionInstance::write_target(EffectContext& context, Body& body) {
    if (placement_read(context)) write_placement(context, Variable::target, body.world_transform());
    if (context.is_read(Variable::velocity)) context.set(Variable::velocity, body.velocity());
    if (context.is_read(Variable::mass)) context.set(Variable::mass, body.mass());
    if (context.is_read(Variable::volume)) context.set(Variable::volume, body.volume());
    if (context.is_read(Variable::area)) context.set(Variable::area, body.surface_area());
}

void AppliedActionInstance::write_target(EffectContext& context, const Unit& unit) {
    if (placement_read(context))
        write_placement(context, Variable::target,
                        Matrix4::from_rotation_translation(unit.local_rotation(), unit.local_position()));
    if (context.is_read(Variable::velocity)) context.set(Variable::velocity, unit.velocity());
    if (context.is_read(Variable::mass)) context.set(Variable::mass, unit.mass());
    if (context.is_read(Variable::volume)) context.set(Variable::volume, unit.volume());
    if (context.is_read(Variable::area)) context.set(Variable::area, unit.surface_area());
}

// --- The effect instance.

EffectInstance::EffectInstance(const Effect& effect, const PhysicsEffectAnchor& target)
    : effect_(effect), target_(target), parameters_(effect.default_parameters) {
    pending_.reserve(effect.applied_actions.size());
    for (const auto& applied : effect.applied_actions) pending_.push_back(applied.get());
}

EffectInstance::~EffectInstance() = default;

void EffectInstance::set_parameter(std::size_t index, const ParameterValue& value) {
    // Past the fifth a parameter has no variable: keeping it would only let
    // a script's index size the list.
    if (index >= static_cast<std::size_t>(parameter_variable_count)) return;
    if (index >= parameters_.size()) parameters_.resize(index + 1);
    parameters_[index] = value;
}

bool EffectInstance::is_finished(EffectContext& context) const {
    if (target_.lost()) return true;
    const float duration = context.number(effect_.duration.program);
    if (duration > 0.0f && duration < clock_.elapsed()) return true;
    return pending_.empty() && active_.empty();
}

void EffectInstance::start_due_actions(EffectContext& context) {
    const float elapsed = clock_.elapsed();
    std::erase_if(pending_, [&](const AppliedAction* applied) {
        if (context.number(applied->at.program) > elapsed) return false;
        active_.push_back(applied->create_instance(target_));
        return true;
    });
}

void EffectInstance::remove_finished_actions(EffectContext& context) {
    std::erase_if(active_, [&](const std::unique_ptr<AppliedActionInstance>& instance) {
        return instance->finished(context);
    });
}

void EffectInstance::apply(EffectContext& context) {
    if (active_.empty()) return;
    if (const Unit* unit = target_.unit.get()) {
        const Matrix4 m = Matrix4::from_rotation_translation(unit->local_rotation(), unit->local_position());
        context.set(Variable::unit, unit->local_position());
        context.set(Variable::unit_up, matrix_row(m, 2));
        context.set(Variable::unit_forward, matrix_row(m, 1));
        context.set(Variable::unit_right, matrix_row(m, 0));
    }
    // Parameters past the fifth have no variable.
    const std::size_t count = std::min<std::size_t>(parameters_.size(), parameter_variable_count);
    for (std::size_t i = 0; i < count; ++i)
        context.set(static_cast<Variable>(static_cast<std::int32_t>(Variable::param1) + static_cast<std::int32_t>(i)),
                    parameters_[i].position());
    for (const auto& instance : active_) {
        // A body entering water spawns its effect, whose making may run
        // scripts that stop this effect.
        instance->update(context);
        if (ended_) return;
    }
}

}  // namespace kvr::physics_effects
