// Rotation controllers: controllers of the GQuat kind that can also give
// their rotation as a matrix.
//
// RotationController is the base of every rotation controller; it adds
// evaluate_matrix, the rotation as a 4x4 row-vector matrix, which leaves the
// output alone when the controller has no value (as evaluate does).
//
// ConstRotationController: one rotation at every time (the identity when
// made by the object factory; a loaded rotation is kept as stored, also
// when it is not of unit length).
//
// EulerRotationController: three float controllers give the angles about x,
// y and z (radians), applied about the fixed axes in that order
// (Matrix4::from_euler_angles). It gives nothing unless all three are set;
// an angle controller without a value counts as 0. It refers to the angle
// controllers without owning them.
//
// QuatLinearRotationController: key-framed rotations joined by spherical
// interpolation along the shorter arc (GQuat::slerp_spin with no extra
// turns). Keys q and -q are the same rotation, so the path between them
// stays at q; between two rotations half a turn apart (quaternion dot
// product 0, where both arcs are equally short) it runs towards the second
// key as stored. blend_loop eases the ends of a looping animation (below).
//
// QuatBezRotationController: spherical Bezier segments. A key holds its
// rotation and two control rotations (not rates): the out tangent is the
// second control point of the segment that starts at the key, the in
// tangent the third of the one that ends there. A segment is evaluated by de
// Casteljau's construction with slerp_spin (six interpolations).
//
// Before the first key, after the last (unless the list cycles) and across
// a segment of 1e-6 or less the key-framed kinds give the earlier key's
// rotation; without keys they give nothing.
//
// Easing a loop (QuatLinearRotationController::blend_loop with key count N,
// called by the animation-file loader on looping animations): m is
// GQuat::slerp of the first and last key at 0.5, taken before any key
// changes; then for i = 0, 1, ... while i < n / 2 and i < N, with
// w = 1 - i / N, keys i and n - 1 - i each become GQuat::slerp(key, m, w).
// Both end keys thus become m, inner keys move less, a middle key of an odd
// count never moves, and key times stay. N <= 0 or no key: nothing.
//
// Records, after the name: the constant rotation x, y, z, w (16 bytes); the
// Euler controller three reference ids (x, y, z; 0 for none; an id naming
// anything but a float controller leaves that angle null); the key-framed
// kinds their key list with keys of 20 bytes (time, x, y, z, w) and 52 bytes
// (time, value, in tangent, out tangent, each x, y, z, w). None of them
// copies when cloned: clones share them.
//
// Main thread only: evaluation moves the key lists' cached segments.
// Loading fails with the archive's range error and the key list's error for
// keys out of order; saving an Euler controller whose angle controller is
// outside the saved set fails with UnkownReferenceError.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "animation/controller.h"
#include "animation/key_list.h"
#include "animation/keyed_controller.h"
#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {

// Every controller of the rotation kind derives from it, so the kind's id
// is its own (kind_cast).
class RotationController : public TRotationController {
public:
    using class_id_owner = RotationController;

    // The rotation at time as a matrix into *out (row 3 and column 3 those of
    // the identity unless a class says otherwise); out untouched when there
    // is none.
    virtual void evaluate_matrix(const float& time, Matrix4* out) const = 0;
};

// A spherical Bezier key's payload.
struct QuatBezPoint {
    GQuat value;
    GQuat in_tangent;
    GQuat out_tangent;
};

extern template class KeyList<GQuat>;
extern template class KeyList<QuatBezPoint>;

class ConstRotationController : public Class<ConstRotationController, RotationController> {
public:
    static constexpr std::uint32_t class_id = 0x2e540f3c;

    ConstRotationController() = default;
    explicit ConstRotationController(const GQuat& value) : value_(value) {}

    void evaluate(const float& /*time*/, GQuat* out) const override { *out = value_; }
    void evaluate_matrix(const float& /*time*/, Matrix4* out) const override { *out = value_.to_matrix(); }
    std::ostream& write_text(std::ostream& out) const override;
    int memory_size() const override { return 24; }
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    const GQuat& value() const { return value_; }

private:
    GQuat value_;
};

class EulerRotationController : public Class<EulerRotationController, RotationController> {
public:
    static constexpr std::uint32_t class_id = 0x033606e8;

    // Over the angle controllers that are set, even when one is missing.
    float start_time() const override { return earliest_start({x_, y_, z_}); }
    float end_time() const override { return latest_end({x_, y_, z_}); }
    void evaluate(const float& time, GQuat* out) const override;
    void evaluate_matrix(const float& time, Matrix4* out) const override;
    std::ostream& write_text(std::ostream& out) const override;
    int memory_size() const override { return 20; }
    // The angle controllers are filled when the reference map resolves them.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    FloatController* x() const { return x_; }
    FloatController* y() const { return y_; }
    FloatController* z() const { return z_; }

private:
    FloatController* x_ = nullptr;
    FloatController* y_ = nullptr;
    FloatController* z_ = nullptr;
};

class QuatLinearRotationController
    : public Class<QuatLinearRotationController, KeyedController<RotationController, GQuat>> {
public:
    static constexpr std::uint32_t class_id = 0x648a206c;

    void evaluate(const float& time, GQuat* out) const override;
    void evaluate_matrix(const float& time, Matrix4* out) const override;
    // The name, a line end, then "t: <time> cp: ( {x, y, z}, w)" per key.
    std::ostream& write_text(std::ostream& out) const override;
    void blend_loop(int key_count) override;

private:
    // False, q untouched, without keys.
    bool rotation_at(const float& time, GQuat& q) const;
};

class QuatBezRotationController
    : public Class<QuatBezRotationController, KeyedController<RotationController, QuatBezPoint>> {
public:
    static constexpr std::uint32_t class_id = 0x197345a5;

    void evaluate(const float& time, GQuat* out) const override;
    void evaluate_matrix(const float& time, Matrix4* out) const override;
    // The name and a line end, without keys.
    std::ostream& write_text(std::ostream& out) const override;

private:
    bool rotation_at(const float& time, GQuat& q) const;
};

}  // namespace kvr
