// Constraints: joints between two bodies, described by `constraints`
// elements of level and scene-model files or made by a script (a limited
// hinge only), and the one table in which every constraint of the running
// level lives.
//
// ConstraintInfo: one child element of a `constraints` element, as read
// (engine units, degrees, vectors as the file placed them).
// ResolvedConstraintInfo: the same for one use: bodies found, points and
// axes placed in the world, angles in radians. ConstraintsInit: the records
// of one `constraints` element; whoever made it owns it (a scene-model
// definition shares it among its instances).
//
// ConstraintManager: the level's table. The World makes it with its physics
// world and world body and deletes it when the level goes (the destructor
// releases every constraint); there is at most one (a second ends the
// process). Each constraint has an index, valid from add_constraint to its
// release; released indices are reused last-freed first. A constraint is
// enabled or not, and, independently, in the kit world or not: it is in
// the world while it is enabled and both of its bodies are (the manager
// keeps that true as bodies come and go, body_changed_world), except that a
// broken breakable constraint stays out until it is enabled anew. The
// operations by index do nothing (or answer false, null) for an index that
// is not in use.
//
// Failures: a record of an unknown kind, with a missing body or with the
// same body twice builds nothing (add_constraint answers -1); names that
// match no body join the world body. Reading says (script::warn, with the
// file and line) an unknown kind, a vector attribute without a known kind
// word or naming no object (ignored), a zero axis and a hinge's lower limit
// above its upper; instantiate says once a record a body name that names
// no body. Script-made hinges throw
// kvr::ErrorWithCStack "[ConstraintManager] Can only script create limited
// hinge." or "[ConstraintManager] Need 8 arguments to make a limited
// hinge.", and the script runtime's conversion errors. Configuring a powered
// hinge with a value that is not a number throws the Variant's type error.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"

namespace kvr {

namespace rigid_body {
class Constraint;
}  // namespace rigid_body

namespace script {
class Variant;
}  // namespace script

class Body;
class Object3D;
class PhysicsWorld;
class XMLNode;

// What every kind reads; engine units and degrees in a ConstraintInfo,
// radians in a resolved record.
struct ConstraintSettings {
    script::idstring kind;
    script::idstring name;
    bool enable = true;
    Vector3 pivot;
    Vector3 pivot_a;
    Vector3 pivot_b;
    Vector3 axis{0.0f, 0.0f, 1.0f};
    Vector3 twist_axis{0.0f, 1.0f, 0.0f};
    Vector3 plane_axis{0.0f, 0.0f, 1.0f};
    float twist_min = -30.0f;
    float twist_max = 30.0f;
    float plane_min = -40.0f;
    float plane_max = 40.0f;
    float cone = 50.0f;
    float friction = 0.0f;
    float min_limit = 0.0f;
    float max_limit = 0.0f;
    float min_angle = 0.0f;
    float max_angle = 0.0f;
    float spring_constant = 1000.0f;
    float max_force = 1000.0f;
    float target_angle = 0.0f;
    float damping = 0.0f;
    float target_position = 0.0f;
    Vector3 target_axis{0.0f, 0.0f, 1.0f};
    GQuat target_rotation;
    bool has_target = false;
    float restore_stiffness = -1.0f;
    float restore_damping = -1.0f;
    float breaking_threshold = 0.0f;
};

struct ConstraintInfo : ConstraintSettings {
    script::idstring body_a;
    script::idstring body_b;
    // Where the names were written, for messages.
    DataPlace body_a_place;
    DataPlace body_b_place;
};

// A body by name; null when there is none (the world body stands in).
using ConstraintBodyLookup = std::function<Body*(script::idstring)>;
// The names of the bodies a lookup knows, for messages (asked only when a
// name names none).
using ConstraintBodyNames = std::function<std::vector<std::string>()>;

struct ResolvedConstraintInfo : ConstraintSettings {
    Body* body_a = nullptr;
    Body* body_b = nullptr;

    // Bodies by the lookup ("@world" and unknown names: the world body),
    // pivots as points and axes (unit length; a zero axis is (0, 0, 1)) by
    // the placement, angles in radians.
    static ResolvedConstraintInfo resolve(const ConstraintInfo& info, const ConstraintBodyLookup& bodies,
                                          Body* world_body, const Matrix4& placement);
    // A limited hinge from a script's (name, body a, body b, pivot, axis,
    // min angle, max angle, friction): world space, degrees (see the
    // header's failures).
    static ResolvedConstraintInfo from_script_arguments(script::idstring kind, const script::ArgumentList& arguments);
};

class ConstraintsInit {
public:
    using NamedIndex = std::pair<script::idstring, std::int32_t>;

    // The records of a `constraints` element's child elements, in document
    // order; the objects serve the vector forms and target rotations.
    static ConstraintsInit* create(const XMLNode& element, const std::map<script::idstring, Object3D*>& objects);

    // Resolves every record with the lookup and placement and adds it to
    // the manager; (name, index) goes to `out` for each one built. Nothing
    // without a manager. A body name the lookup does not know is said the
    // first time, with the nearest of `body_names`.
    void instantiate(const ConstraintBodyLookup& bodies, const Matrix4& placement,
                     std::vector<NamedIndex>& out, const ConstraintBodyNames& body_names = {}) const;

    const std::vector<ConstraintInfo>& records() const { return records_; }

private:
    std::vector<ConstraintInfo> records_;
    // Whether a record's body names were looked at (once, for all uses).
    mutable std::vector<bool> bodies_said_;
};

class ConstraintManager : public Singleton<ConstraintManager> {
public:
    // Constraints join the physics world; unknown names resolve to the
    // world body (which may be null: such records then build nothing).
    ConstraintManager(PhysicsWorld& world, Body* world_body);
    ~ConstraintManager();
    ConstraintManager(const ConstraintManager&) = delete;
    ConstraintManager& operator=(const ConstraintManager&) = delete;

    Body* world_body() const { return world_body_; }
    PhysicsWorld& physics_world() const { return world_; }

    // -1 when no kit constraint was built (nothing is stored then).
    std::int32_t add_constraint(const ResolvedConstraintInfo& info, bool enabled);
    bool is_constraint_enabled(std::int32_t index) const;
    bool is_in_world(std::int32_t index) const;
    void enable_constraint(std::int32_t index);
    void disable_constraint(std::int32_t index);
    // Powered hinges only: spring_constant, max_force, target_angle (degrees).
    // A number that is not finite throws kvr::ErrorWithCStack
    // "[ConstraintManager] <parameter> needs a finite number".
    void configure_constraint(std::int32_t index, script::idstring parameter, const script::Variant& value);
    // In the world exactly when enabled and both bodies are in one.
    void refresh_constraint(std::int32_t index);
    void add_to_world(std::int32_t index);
    void remove_from_world(std::int32_t index);
    // The two bodies; null where a side has none.
    void constraint_bodies(std::int32_t index, Body*& a, Body*& b) const;
    void release_constraint(std::int32_t index);
    // Every constraint out of the world (bodies left asleep) and released;
    // index 0 is the next.
    void release_all();
    // Refreshes every constraint that joins the body (it entered or left a
    // world).
    void body_changed_world(const Body& body);

    // The kit constraint at the index; null when not in use.
    rigid_body::Constraint* kit_constraint(std::int32_t index) const;
    // Indices handed out and not released.
    std::int32_t used_count() const;

private:
    struct Entry {
        rigid_body::Constraint* constraint = nullptr;
        bool enabled = false;
    };
    bool in_use(std::int32_t index) const;
    bool joinable(std::int32_t index) const;
    std::int32_t allocate_index();

    PhysicsWorld& world_;
    Body* world_body_;
    std::vector<Entry> entries_;
    // 1 in use; 0 or below free, holding the negated next free index.
    std::vector<std::int32_t> slot_states_;
    std::int32_t free_head_ = 0;
};

}  // namespace kvr
