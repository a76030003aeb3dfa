// Physics effects: named, data-driven programs of forces that act on
// rigid bodies and units for a while.
//
// Definitions come from "p_*.xml" files (physics_effect_definitions.cpp):
// actions (what is done to one body or unit), shapes (where bodies are
// searched around a source), applied actions (which action acts on which
// target, from when and for how long) and effects (named groups of
// applied actions). An applied action names an action, and a world
// applied action a shape, defined earlier in the same file.
//
// A running effect (EffectInstance, physics_effect_instances.cpp) starts
// its applied actions when their time comes; each started one owns an
// action instance, the running state of its action, and calls it once per
// target and physics step. Every quantity is a formula of the effect
// context's expression language, evaluated with the variables the running
// effect and its applied actions write just before (Variable).
//
// The manager (physics_effect_manager.cpp) owns the context, the
// definitions and the running effects; nothing here is seen by scripts.
//
// Main thread only, inside the World's physics steps.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "physics/slot_mask.h"
#include "script/checked.h"
#include "utility/math/math_types.h"
#include "utility/text/expression.h"
#include "utility/text/idstring.h"

namespace kvr {
class Body;
class BodyQuery;
class LineObject3D;
class Object3D;
class Unit;
class WaterSurface;
class XMLNode;
}  // namespace kvr

namespace kvr::script {
class ScriptValue;
}

namespace kvr::physics_effects {

using script::idstring;

// The expression variables, in the context's order; each a 3-vector, a
// number n stored as (n, n, n).
enum class Variable : std::int32_t {
    unit,
    unit_up,
    unit_forward,
    unit_right,
    source,
    source_up,
    source_forward,
    source_right,
    target,
    target_up,
    target_forward,
    target_right,
    param1,
    param2,
    param3,
    param4,
    param5,
    t,
    velocity,
    mass,
    volume,
    area,
};
inline constexpr std::int32_t variable_count = 22;
inline constexpr std::int32_t parameter_variable_count = 5;

// Row r of a placement: 0 right, 1 forward, 2 up, 3 position.
inline Vector3 matrix_row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// What definitions compile against and instances evaluate in: owned by
// the manager.
class EffectContext {
public:
    EffectContext();

    Expression expression;
    // Set by the manager before each step: the physics step's length (s).
    float step_length = 0.0f;

    void set(Variable variable, const Vector3& value) { expression.variable(index_[static_cast<std::size_t>(variable)]) = value; }
    void set(Variable variable, float n) { set(variable, Vector3{n, n, n}); }
    const Vector3& get(Variable variable) const { return expression.variable(index_[static_cast<std::size_t>(variable)]); }
    Vector3 vector(const ExpressionProgram& program) { return expression.value(program); }
    float number(const ExpressionProgram& program) { return expression.number(program); }

    // The game timer's time (s); 0 without one.
    static float now();

    // Records the variables `program` reads. A target's variables that no
    // formula compiled here reads are not written: each costs reads of the
    // body, for every body and step.
    void note_reads(const ExpressionProgram& program);
    bool is_read(Variable variable) const { return (read_ >> static_cast<std::int32_t>(variable) & 1u) != 0; }

private:
    std::array<std::int32_t, variable_count> index_{};
    std::uint32_t read_ = 0;
};

class EffectInstance;
class ActionInstance;
class AppliedActionInstance;
class EffectLoader;

// A running effect's target, or a world applied action's source: a
// body, a unit, a scene object or a position. None is owned: scripts,
// deletions and level changes may destroy them while the effect runs.
struct PhysicsEffectAnchor {
    script::Checked<Body> body;
    script::Checked<Unit> unit;
    script::Checked<Object3D> object;
    Vector3 position;
    bool has_position = false;

    // The first that applies: the object's world matrix, the unit's
    // rotation and position, the body's world transform, the position,
    // the identity. Rows: right, forward, up, position.
    Matrix4 placement() const;
    // It was given a body, a unit or an object, which went since.
    bool lost() const;
};

// One parameter of a running effect: a vector, a unit or a scene object.
// A unit or object is followed while it lives; once it is gone the
// parameter stays where it was last read.
struct ParameterValue {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    script::Checked<Object3D> object;
    script::Checked<Unit> unit;

    // A number n gives (n, n, n); anything that is no number, vector or
    // unit must be a scene object (else the runtime's type error).
    static ParameterValue from_script_value(const script::ScriptValue& value);
    Vector3 position();
};

// An attribute compiled as a formula: the program, and whether the
// attribute was present.
struct Formula {
    ExpressionProgram program;
    bool given = false;
};

// --- Definitions.

class Base {
public:
    virtual ~Base() = default;
    virtual bool load(const XMLNode& node, EffectLoader& loader);
    idstring name;
};

class Action : public Base {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    virtual std::unique_ptr<ActionInstance> create_instance() const = 0;
    Formula share;
};

class ForceAction final : public Action {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    std::unique_ptr<ActionInstance> create_instance() const override;
    Formula force;
    Formula at;
};

class PushAction final : public Action {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    std::unique_ptr<ActionInstance> create_instance() const override;
    Formula velocity;
    Formula mass;
    Formula delay;
    Formula at;
    // The "delay" text differs from "0" (as written or by default).
    bool delay_given = false;
};

class AccelerationAction final : public Action {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    std::unique_ptr<ActionInstance> create_instance() const override;
    Formula acceleration;
    Formula at;
};

class RotAccelerationAction final : public Action {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    std::unique_ptr<ActionInstance> create_instance() const override;
    Formula acceleration;
};

// Steers its target towards a velocity, a position (optionally only across
// a line or along a plane's normal), an orientation and an angular
// velocity; at once with a "time" of 0, else by bounded accelerations.
class DampAction final : public Action {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    std::unique_ptr<ActionInstance> create_instance() const override;
    Formula time;
    Formula velocity;
    Formula position;
    Formula angular_velocity;
    Formula up;
    Formula forward;
    Formula line;
    Formula plane;
    Formula max_acceleration;
    Formula at;
};

// Buoyancy, water drag and rotational damping (SI units: metres,
// kilograms, seconds), against a named water surface or a plane of
// expressions; tells bodies and units they are in water.
class WaterAction final : public Action {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    std::unique_ptr<ActionInstance> create_instance() const override;
    Formula level;
    Formula density;
    Formula gravity;
    Formula velocity;
    Formula velocity_damp;
    Formula rotation_damp;
    Formula normal;
    idstring surface;
};

// A volume and its centroid (engine units).
struct SubmergedPart {
    float volume = 0.0f;
    Vector3 centroid;
};

// The part of the box (centre, unit axes, half extents) below the plane
// through `point` with unit normal `normal`. With `lines` (the "show_water"
// debug drawing) a box in the water is always cut into its five
// tetrahedra, and each is drawn: grey when not wholly under, its submerged
// pieces yellow.
SubmergedPart submerged_part(const Vector3& centre, const Vector3 (&axes)[3], const Vector3& half,
                             const Vector3& point, const Vector3& normal, LineObject3D* lines = nullptr);

// The water surface of that name: the anchor's unit's when it has a unit,
// else the level's; null when there is none of that name.
WaterSurface* named_water_surface(const PhysicsEffectAnchor& anchor, idstring name);

// How the physics sees a surface, from its current state's physics mode:
// none (physics disabled on the surface or in the state), a flat level
// (calm) or a level whose normal follows the waves (static, aroused).
enum class WaterKind : std::int32_t { none, flat, waves };
WaterKind water_kind(const WaterSurface& surface);

class Shape : public Base {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    // Fills the query for a source placed by `source`; the slot mask is
    // added by the collectors.
    virtual void build_query(BodyQuery& query, EffectContext& context, const PhysicsEffectAnchor& source) const = 0;
    virtual void collect_bodies(EffectContext& context, const PhysicsEffectAnchor& source,
                                std::vector<Body*>& out) const;
    virtual void collect_units(EffectContext& context, const PhysicsEffectAnchor& source,
                               std::vector<const Unit*>& out) const;
    // Both lists, as the two above give them, from one search.
    virtual void collect_targets(EffectContext& context, const PhysicsEffectAnchor& source, std::vector<Body*>& bodies,
                                 std::vector<const Unit*>& units) const;
    SlotMask slots = SlotMask::all();
};

class SphereShape final : public Shape {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    void build_query(BodyQuery& query, EffectContext& context, const PhysicsEffectAnchor& source) const override;
    Formula radius;
};

// Cone and cylinder: along `dir` from the source. The cone normalises
// `dir`; the cylinder's length scales with it.
class ConeShape final : public Shape {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    void build_query(BodyQuery& query, EffectContext& context, const PhysicsEffectAnchor& source) const override;
    Formula dir;
    Formula length;
    Formula radius;
};

class CylinderShape final : public Shape {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    void build_query(BodyQuery& query, EffectContext& context, const PhysicsEffectAnchor& source) const override;
    Formula dir;
    Formula length;
    Formula radius;
};

// The source object's bounding volume; nothing without a source object.
class BoundingVolumeShape final : public Shape {
public:
    void build_query(BodyQuery& query, EffectContext& context, const PhysicsEffectAnchor& source) const override;
};

// The box over a named water surface of the world (100 units above its
// top), searched by units: the units whose position lies in it, and their
// bodies whose own position does. Nothing while the surface is missing,
// has its physics off or has no models, or the source unit is disabled.
class WaterSurfaceShape final : public Shape {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    void build_query(BodyQuery& query, EffectContext& context, const PhysicsEffectAnchor& source) const override;
    void collect_bodies(EffectContext& context, const PhysicsEffectAnchor& source,
                        std::vector<Body*>& out) const override;
    void collect_units(EffectContext& context, const PhysicsEffectAnchor& source,
                       std::vector<const Unit*>& out) const override;
    void collect_targets(EffectContext& context, const PhysicsEffectAnchor& source, std::vector<Body*>& bodies,
                         std::vector<const Unit*>& units) const override;
    idstring surface;

private:
    bool in_slots(const Unit& unit) const;
};

class AppliedAction : public Base {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    virtual std::unique_ptr<AppliedActionInstance> create_instance(const PhysicsEffectAnchor& target) const = 0;
    const Action* action = nullptr;
    Formula at;
    Formula duration;
};

class UnitAction final : public AppliedAction {
public:
    std::unique_ptr<AppliedActionInstance> create_instance(const PhysicsEffectAnchor& target) const override;
};

class BodyAction final : public AppliedAction {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    std::unique_ptr<AppliedActionInstance> create_instance(const PhysicsEffectAnchor& target) const override;
    idstring body;
};

class WorldAction final : public AppliedAction {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    std::unique_ptr<AppliedActionInstance> create_instance(const PhysicsEffectAnchor& target) const override;
    const Shape* shape = nullptr;
    idstring source;
    float culling_distance = 2000.0f;
    bool freeze_on_cull = true;
};

class Effect final : public Base {
public:
    bool load(const XMLNode& node, EffectLoader& loader) override;
    std::unique_ptr<EffectInstance> create_instance(const PhysicsEffectAnchor& target) const;
    // Grows the list with zero values up to the index; an index past the
    // parameters that have a variable is ignored.
    void set_default_parameter(std::size_t index, const ParameterValue& value);

    Formula duration;
    std::vector<std::unique_ptr<AppliedAction>> applied_actions;
    std::vector<ParameterValue> default_parameters;
};

// Reads definition files into the lists it is given. Names resolve within
// one file: each file starts with empty action and shape tables.
class EffectLoader {
public:
    struct Definitions {
        std::vector<std::unique_ptr<Action>> actions;
        std::vector<std::unique_ptr<Shape>> shapes;
        std::vector<std::unique_ptr<Effect>> effects;
        std::map<idstring, const Effect*> effects_by_name;
        std::map<idstring, std::int32_t> effect_index_by_name;
    };

    EffectLoader(EffectContext& context, Definitions& definitions) : context_(context), definitions_(definitions) {}

    // A file that cannot be read or parsed adds nothing.
    void load_file(const std::string& path);

    // `text` compiled into `formula`; a formula the language refuses is
    // left empty (the zero vector), with a warning at the element.
    void compile(const XMLNode& node, idstring attribute, const char* fallback, Formula& formula);
    const Action* action(idstring name) const;
    const Shape* shape(idstring name) const;

private:
    EffectContext& context_;
    Definitions& definitions_;
    std::map<idstring, const Action*> actions_by_name_;
    std::map<idstring, const Shape*> shapes_by_name_;
};

std::unique_ptr<Action> create_action(const XMLNode& node, EffectLoader& loader);
std::unique_ptr<Shape> create_shape(const XMLNode& node, EffectLoader& loader);

// --- Running state.

class ActionInstance {
public:
    virtual ~ActionInstance() = default;
    virtual void apply_to_body(EffectContext& context, Body& body, const PhysicsEffectAnchor& source) = 0;
    virtual void apply_to_unit(EffectContext& context, Unit& unit, const PhysicsEffectAnchor& source) = 0;
    // Whether it acts in this step.
    virtual bool ready(EffectContext&) { return true; }
    // Once after a step's applications.
    virtual void after_apply(EffectContext&) {}
    virtual bool finished() const { return false; }
    virtual bool ignores_culling() const { return false; }
};

// Seconds on the game clock since it was made. A clock set back (a
// script's reset) counts as a pause: durations are not stretched by the
// time the clock lost, and the time never runs backwards.
class Stopwatch {
public:
    Stopwatch() : start_(EffectContext::now()), last_(start_) {}
    float elapsed() const {
        const float now = EffectContext::now();
        if (now < last_) start_ -= last_ - now;
        last_ = now;
        return now - start_;
    }

private:
    mutable float start_;
    mutable float last_;
};

class AppliedActionInstance {
public:
    AppliedActionInstance(const AppliedAction& definition, const PhysicsEffectAnchor& target);
    virtual ~AppliedActionInstance() = default;
    AppliedActionInstance(const AppliedActionInstance&) = delete;
    AppliedActionInstance& operator=(const AppliedActionInstance&) = delete;

    // One physics step.
    virtual void update(EffectContext& context) = 0;
    // The action instance is done, or the positive duration has passed.
    bool finished(EffectContext& context) const;

protected:
    void write_time(EffectContext& context) const;
    static void write_target(EffectContext& context, Body& body);
    static void write_target(EffectContext& context, const Unit& unit);

    const AppliedAction& definition_;
    PhysicsEffectAnchor target_;
    Stopwatch clock_;
    std::unique_ptr<ActionInstance> action_;
};

class EffectInstance {
public:
    EffectInstance(const Effect& effect, const PhysicsEffectAnchor& target);
    ~EffectInstance();
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    const Effect& effect() const { return effect_; }
    const PhysicsEffectAnchor& target() const { return target_; }
    // Grows the list with zero values up to the index; an index past the
    // parameters that have a variable is ignored.
    void set_parameter(std::size_t index, const ParameterValue& value);

    // Asked before each step: the positive duration has passed, every
    // applied action has started and ended, or the target went.
    bool is_finished(EffectContext& context) const;
    // The three parts of a step, in this order.
    void start_due_actions(EffectContext& context);
    void remove_finished_actions(EffectContext& context);
    // Stops after the applied action whose call-out stopped the effect.
    void apply(EffectContext& context);

    // Stopped while its step runs (its owner frees it after the step): the
    // rest of the step applies nothing.
    void end() { ended_ = true; }
    bool ended() const { return ended_; }

    std::size_t active_count() const { return active_.size(); }

private:
    const Effect& effect_;
    PhysicsEffectAnchor target_;
    Stopwatch clock_;
    std::vector<const AppliedAction*> pending_;
    std::vector<std::unique_ptr<AppliedActionInstance>> active_;
    std::vector<ParameterValue> parameters_;
    bool ended_ = false;
};

}  // namespace kvr::physics_effects
