// The small controllers of a target camera's chains (target_camera.h) and
// their smoothing.
//
// A controller proposes a new point for the chain's current point (and, for
// the up chain, a new up vector) from its reference frame: by default the
// other frame when track_target is set, else the chain's own anchor frame;
// a reference object of the camera when ref_object names one. The chain
// then smooths from the current point towards the proposal by the
// controller's Smoothing: two formulas ("lerp", "max_distance") that may
// read d, how far the other frame moved since the last smoothed frame.
//
// Made from "controller" elements by make_controller, by type word;
// angles in XML and parameters are degrees. Frames are rows 0-2 the X, Y, Z
// axes and row 3 the position. Main thread only; the smoothing context is
// one per process.
#pragma once

#include <cstdint>
#include <memory>

#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/expression.h"
#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace target_camera {

using kvr::Matrix4;
using kvr::Vector3;
using kvr::script::idstring;
using kvr::script::ScriptValue;

class Controller {
public:
    virtual ~Controller() = default;

    virtual std::unique_ptr<Controller> clone() const = 0;
    // The name ("type" without "name"), track_target and ref_object; each
    // kind then reads its own attributes.
    virtual void load(const kvr::XMLNode& element);
    virtual Vector3 apply(const Vector3& in, float dt) = 0;
    virtual Vector3 apply_up(const Vector3& up, float /*dt*/) { return up; }
    virtual void input(float /*x*/, float /*y*/, bool /*snap*/) {}
    // False: smoothed spherically about the reference position.
    virtual bool linear_smoothing() const { return true; }
    idstring name() const { return name_; }
    // Unknown names are ignored; numbers and vectors convert as script
    // values do (TSError for another type).
    virtual void set_parameter(idstring /*name*/, const ScriptValue& /*value*/) {}
    virtual ScriptValue parameter(idstring /*name*/) const { return {}; }
    virtual void draw_debug(const Matrix4& /*own*/, const Matrix4& /*other*/, std::uint32_t /*argb*/) const {}

    idstring name_;
    bool track_target = true;
    std::int32_t ref_object = -1;
    // Set before every apply; valid during that call only.
    const Matrix4* reference = nullptr;
    const Matrix4* own = nullptr;
    const Matrix4* other = nullptr;
};

// The kind of the element's "type" word, loaded; null for an unknown or
// missing word.
std::unique_ptr<Controller> make_controller(const kvr::XMLNode& element);

class Smoothing {
public:
    // Compiles "lerp" (default "1") and "max_distance" (default
    // "10000000"); a formula that does not compile throws the expression
    // compiler's error.
    explicit Smoothing(const kvr::XMLNode& element);
    Smoothing(const Smoothing&) = default;
    Smoothing& operator=(const Smoothing&) = default;

    // "lerp" and "max_distance" take the value's text as a new formula.
    void set_parameter(idstring name, const ScriptValue& value);

    Vector3 blend_linear(const Vector3& current, const Vector3& proposal, float d, float dt) const;
    Vector3 blend_spherical(const Vector3& current, const Vector3& proposal, const Vector3& centre, float d,
                            float dt) const;

private:
    // The blend weight and the step limit for this d and dt.
    float weight(float d, float dt, float& max_step) const;
    static Vector3 limited(const Vector3& current, const Vector3& proposal, const Vector3& blended, float max_step);

    kvr::ExpressionProgram lerp_;
    kvr::ExpressionProgram max_distance_;
    std::int32_t d_index_ = 0;
};

// The process's smoothing context, with its one variable "d".
kvr::Expression& smoothing_context();

// Frame helpers.
inline Vector3 row(const Matrix4& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
inline Vector3 origin(const Matrix4& m) { return row(m, 3); }
// atan2(a.y, a.x), 0 for a vertical axis.
float heading(const Vector3& a);

}  // namespace target_camera
