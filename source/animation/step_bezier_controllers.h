// Step, Bezier and component controllers of the float, Vector2 and Vector3
// kinds.
//
// Step controllers hold each key's value until the next key: a time exactly
// on a key (other than the first) still gives the key before it, any later
// time the new value; before the first key the first value, after the last
// the last (a cycling list holds the last value until it wraps). Particle
// effects build them in code; archives cannot hold them, since the object
// factory does not know them.
//
// Bezier controllers join their keys with cubic curves. A key stores its
// value and two tangents, rates of change per unit of time: the in tangent
// for the segment that ends at the key, the out tangent for the one that
// starts there. Over a segment from key p to key q of length s, with
// c = s / 3, the control points are p.value, p.value + c p.out,
// q.value - c q.in and q.value, blended at the fraction x in Bernstein form.
// Where the lookup clamps (before the first key, after the last, a segment
// of 1e-6 or less) the result is the earlier key's value.
//
// XYZVector3Controller composes a Vector3 from three float controllers, one
// per axis; each may be null, and an absent one leaves its component of the
// output alone. It refers to them without owning them: they are objects of
// the same archive (or of whoever made them).
//
// Records, after the name: the key-framed ones their key list (key sizes:
// step 8, 12 or 16; Bezier float 16: time, value, in, out; Bezier Vector3 40:
// time, value xyz, in xyz, out xyz); XYZVector3Controller three reference
// ids, x, y and z (0 for none). A reference id that names an object other
// than a float controller leaves that component null. None of them copies
// when cloned: clones share them.
//
// Main thread only: evaluation moves the key lists' cached segments.
// Loading fails with the archive's range error and the key list's error for
// keys out of order; saving an XYZ controller whose component is outside the
// saved set fails with the reference map's UnkownReferenceError.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "animation/controller.h"
#include "animation/key_list.h"
#include "animation/keyed_controller.h"
#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {

struct BezierFloatPoint {
    float value = 0.0f;
    float in_tangent = 0.0f;
    float out_tangent = 0.0f;
};

struct BezierVector3Point {
    Vector3 value;
    Vector3 in_tangent;
    Vector3 out_tangent;
};

extern template class KeyList<BezierFloatPoint>;
extern template class KeyList<BezierVector3Point>;

template <class Base>
class StepController : public KeyedController<Base, typename Base::value_type> {
public:
    using T = typename Base::value_type;

    void evaluate(const float& time, T* out) const override;
    // The name, a line end, then "t: <time> cp: <value>" per key.
    std::ostream& write_text(std::ostream& out) const override;

    void set_key(float time, const T& value) { this->keys_.set_key(time, value); }
};

template <class Base, class Point>
class BezierController : public KeyedController<Base, Point> {
public:
    using T = typename Base::value_type;

    void evaluate(const float& time, T* out) const override;
    // The name alone, without a line end.
    std::ostream& write_text(std::ostream& out) const override;
};

// Particle effects build step controllers in code; archives never hold them.
class StepFloatController : public Class<StepFloatController, StepController<FloatController>> {
public:
    static constexpr std::uint32_t class_id = 0x6da951b2;
    static constexpr bool archived = false;
};
class StepVector2Controller : public Class<StepVector2Controller, StepController<Vector2Controller>> {
public:
    static constexpr std::uint32_t class_id = 0x49b17efb;
    static constexpr bool archived = false;
};
class StepVector3Controller : public Class<StepVector3Controller, StepController<Vector3Controller>> {
public:
    static constexpr std::uint32_t class_id = 0x544e238f;
    static constexpr bool archived = false;
};

class BezierFloatController : public Class<BezierFloatController, BezierController<FloatController, BezierFloatPoint>> {
public:
    static constexpr std::uint32_t class_id = 0x29743550;
    void set_key(float time, const BezierFloatPoint& point) { this->keys_.set_key(time, point); }
};
// Its keys come from archives (or keys() in code).
class BezierVector3Controller
    : public Class<BezierVector3Controller, BezierController<Vector3Controller, BezierVector3Point>> {
public:
    static constexpr std::uint32_t class_id = 0x28db639a;
};

class XYZVector3Controller : public Class<XYZVector3Controller, Vector3Controller> {
public:
    static constexpr std::uint32_t class_id = 0x33da0fc4;

    // The smallest start and the greatest end time of the present
    // components; 0 when there is none.
    float start_time() const override;
    float end_time() const override;
    void evaluate(const float& time, Vector3* out) const override;
    std::ostream& write_text(std::ostream& out) const override;
    int memory_size() const override { return 20; }
    // The components are filled when the reference map resolves them.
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

extern template class StepController<FloatController>;
extern template class StepController<Vector2Controller>;
extern template class StepController<Vector3Controller>;
extern template class BezierController<FloatController, BezierFloatPoint>;
extern template class BezierController<Vector3Controller, BezierVector3Point>;

}  // namespace kvr
