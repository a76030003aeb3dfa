#include "game/cameras/target_camera_controllers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "game/cameras/camera_angles.h"
#include "game/cameras/camera_controller.h"
#include "game/cameras/camera_interpolation.h"
#include "physics/body_template_database.h"
#include "physics/raycast.h"
#include "render/line_object_3d.h"
#include "render/render_system.h"
#include "script/interned_name.h"
#include "script/member_conversion.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace target_camera {

namespace {

using camera_angles::direction;
using camera_angles::within_pi_of;
using kvr::script::interned;

// Lengths (centimetres) that cannot be below 0: a distance, a radius.
constexpr kvr::NumberRange<float> length_range{0.0f, std::numeric_limits<float>::max()};

constexpr float degree = 0.01745329238474369f;
constexpr float no_angle = 3.4028235e38f;
// The float whose bits are 0x41F0000F.
constexpr float frame_rate = 30.000028610229492f;

// A parameter value from a script, through the binding's conversion: NaN
// and the infinities are refused with the script's place and the field
// keeps its value, as the camera file's numbers are.
float number_of(const ScriptValue& value) { return kvr::script::detail::Param<float>::get(value); }
Vector3 vector_of(const ScriptValue& value) { return kvr::script::detail::Param<Vector3>::get(value); }

Vector3 normalised_or_zero_(const Vector3& v) {
    const float length = v.length();
    return length < 0.0001f ? Vector3() : v / length;
}

// Within 0.1 along every axis.
bool coincide(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return std::fabs(d.x) <= 0.1f && std::fabs(d.y) <= 0.1f && std::fabs(d.z) <= 0.1f;
}

Vector3 in_frame(const Vector3& v, const Matrix4& frame) {
    return row(frame, 0) * v.x + row(frame, 1) * v.y + row(frame, 2) * v.z;
}

float fraction_of(const kvr::RaycastParameters& parameters) {
    const kvr::RaycastHit hit = parameters.cast();
    return hit.hit ? hit.fraction : 1.0f;
}

// The camera groups' mask, for a radius-15 cast from `from` to `to`.
float camera_cast(const Vector3& from, const Vector3& to) {
    kvr::RaycastParameters parameters;
    parameters.include_mask = camera_group_mask();
    parameters.exclude_mask = 0;
    parameters.sphere_cast_radius = 15.0f;
    parameters.set_ray(from, to);
    return fraction_of(parameters);
}

kvr::LineObject3D* debug_line_object() {
    kvr::RenderSystem* const system = kvr::RenderSystem::instance();
    return system != nullptr ? &system->debug_lines(0) : nullptr;
}

template <class Kind>
class Cloned : public Controller {
public:
    std::unique_ptr<Controller> clone() const override {
        return std::make_unique<Kind>(static_cast<const Kind&>(*this));
    }
};

class DistanceController final : public Cloned<DistanceController> {
public:
    float distance = 1000.0f;
    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        kvr::read_finite_float(e, distance, interned<"distance">(), length_range, "Camera");
    }
    Vector3 apply(const Vector3& in, float) override {
        const Vector3 c = origin(*reference);
        if (distance == 0.0f || coincide(in, c)) return c;
        return c + normalised_or_zero_(in - c) * distance;
    }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"distance">()) distance = number_of(value);
    }
    void draw_debug(const Matrix4& own_frame, const Matrix4& other_frame, std::uint32_t argb) const override {
        if (kvr::LineObject3D* lines = debug_line_object()) {
            const Matrix4& f = track_target ? other_frame : own_frame;
            lines->add_sphere(origin(f), distance == 0.0f ? 0.1f : distance, argb, 20, 2);
        }
    }
};

class HeightController final : public Cloned<HeightController> {
public:
    float height = 1000.0f;
    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        kvr::read_finite_float(e, height, interned<"height">());
    }
    Vector3 apply(const Vector3& in, float) override { return {in.x, in.y, origin(*reference).z + height}; }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"height">()) height = number_of(value);
    }
};

class BehindController final : public Cloned<BehindController> {
public:
    float angle = 0.0f;
    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        if (kvr::read_finite_float(e, angle, interned<"angle">())) angle *= degree;
    }
    Vector3 apply(const Vector3& in, float) override {
        const Vector3 c = origin(*reference);
        const Spherical s = Spherical::from_vector(in - c);
        const Vector3 y = row(*reference, 1);
        return c + direction(s.theta, heading(y * -1.0f) + angle) * s.r;
    }
    bool linear_smoothing() const override { return false; }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"angle">()) angle = number_of(value) * degree;
    }
};

class StickRotationController final : public Cloned<StickRotationController> {
public:
    float speed = 180.0f;
    float stick = 0.0f;
    float angle = no_angle;
    bool absolute = false;
    float min_angle = -10000.0f;
    float max_angle = 10000.0f;
    bool start_pending = false;
    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        kvr::read_finite_float(e, speed, interned<"speed">());
        if (kvr::read_finite_float(e, angle, interned<"start_angle">())) {
            angle *= degree;
            start_pending = true;
        }
        e.read_bool(absolute, interned<"absolute">());
        if (kvr::read_finite_float(e, min_angle, interned<"min_angle">())) min_angle *= degree;
        if (kvr::read_finite_float(e, max_angle, interned<"max_angle">())) max_angle *= degree;
    }
    Vector3 apply(const Vector3& in, float dt) override {
        const Vector3 c = origin(*reference);
        const Spherical s = Spherical::from_vector(in - c);
        const float h = heading(row(*reference, 1));
        if (start_pending) {
            angle = h + angle;
            start_pending = false;
        }
        const float base = absolute && angle != no_angle ? angle : s.phi;
        double turn = static_cast<double>(speed * camera_angles::pi * stick * dt) * (1.0 / 180.0);
        // A stick of 1e38 from a script overflows the float product, and a
        // turn of millions of radians leaves no precision in the angle: the
        // same turn in double, by whole turns brought near 0.
        if (std::isinf(turn) && std::isfinite(stick))
            turn = static_cast<double>(speed) * camera_angles::pi * stick * dt * (1.0 / 180.0);
        if (std::isfinite(turn) && std::fabs(turn) > 64.0 * camera_angles::two_pi)
            turn = std::remainder(turn, static_cast<double>(camera_angles::two_pi));
        float a = base - static_cast<float>(turn);
        if (max_angle - min_angle < camera_angles::two_pi) {
            float n = a - h;
            const float m = (min_angle + max_angle) * 0.5f;
            n = within_pi_of(n, m);
            a = std::clamp(n, min_angle, max_angle) + h;
        }
        angle = a;
        return c + direction(s.theta, a) * s.r;
    }
    void input(float x, float, bool) override { stick = x; }
    bool linear_smoothing() const override { return false; }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"speed">()) {
            speed = number_of(value);
        } else if (name == interned<"start_angle">()) {
            angle = number_of(value) * degree;
        } else if (name == interned<"absolute">()) {
            absolute = number_of(value) != 0.0f;
        }
    }
};

class StickTiltController final : public Cloned<StickTiltController> {
public:
    float speed = 180.0f;
    float stick = 0.0f;
    float angle = no_angle;
    float min_tilt = -70.0f;
    float max_tilt = 70.0f;
    bool absolute = false;
    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        kvr::read_finite_float(e, speed, interned<"speed">());
        if (kvr::read_finite_float(e, angle, interned<"start_angle">())) angle *= degree;
        kvr::read_finite_float(e, min_tilt, interned<"min_tilt">());
        kvr::read_finite_float(e, max_tilt, interned<"max_tilt">());
        e.read_bool(absolute, interned<"absolute">());
    }
    Vector3 apply(const Vector3& in, float dt) override {
        const Vector3 c = origin(*reference);
        const Spherical s = Spherical::from_vector(in - c);
        const float base = absolute && angle != no_angle ? angle : s.theta;
        float e = base - stick * speed * dt * (camera_angles::pi / 180.0f);
        if (e > max_tilt * (camera_angles::pi / 180.0f)) {
            e = max_tilt * (camera_angles::pi / 180.0f);
        } else if (e < min_tilt * (camera_angles::pi / 180.0f)) {
            e = min_tilt * (camera_angles::pi / 180.0f);
        }
        angle = e;
        return c + direction(e, s.phi) * s.r;
    }
    void input(float, float y, bool) override { stick = y; }
    bool linear_smoothing() const override { return false; }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"speed">()) {
            speed = number_of(value);
        } else if (name == interned<"start_angle">()) {
            angle = number_of(value) * degree;
        } else if (name == interned<"min_tilt">()) {
            min_tilt = number_of(value);
        } else if (name == interned<"max_tilt">()) {
            max_tilt = number_of(value);
        } else if (name == interned<"absolute">()) {
            absolute = value.to_bool();
        }
    }
};

class CylinderController final : public Cloned<CylinderController> {
public:
    float radius = 1000.0f;
    Vector3 axis{0.0f, 0.0f, 1.0f};
    bool local = false;
    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        kvr::read_finite_float(e, radius, interned<"radius">(), length_range, "Camera");
        kvr::read_finite_vector3(e, axis, interned<"dir">());
        local = kvr::read_finite_vector3(e, axis, interned<"local_dir">());
    }
    Vector3 axis_in(const Matrix4& frame) const { return local ? in_frame(axis, frame) : axis; }
    Vector3 apply(const Vector3& in, float) override {
        const Vector3 c = origin(*reference);
        const Vector3 a = axis_in(*reference);
        const Vector3 v = in - c;
        const float t = Vector3::dot(v, a);
        const Vector3 p = v - a * t;
        Vector3 across;
        if (Vector3::dot(p, p) > 0.0f) {
            across = normalised_or_zero_(p);
        } else {
            Vector3 q = a;
            if (std::fabs(q.x) < 0.01f) {
                q.x = 1.0f;
            } else if (std::fabs(q.y) < 0.01f) {
                q.y = 1.0f;
            } else {
                q.x = 0.0f;
            }
            across = normalised_or_zero_(q - a * Vector3::dot(q, a));
        }
        return c + a * t + across * radius;
    }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"radius">()) {
            radius = number_of(value);
        } else if (name == interned<"dir">()) {
            axis = vector_of(value);
            local = false;
        } else if (name == interned<"local_dir">()) {
            axis = vector_of(value);
            local = true;
        }
    }
    void draw_debug(const Matrix4& own_frame, const Matrix4& other_frame, std::uint32_t argb) const override {
        if (kvr::LineObject3D* lines = debug_line_object()) {
            const Matrix4& f = track_target ? other_frame : own_frame;
            const Vector3 a = axis_in(f);
            lines->add_cylinder(origin(f) - a * 200.0f, origin(f) + a * 200.0f, radius, argb, 20, 4, 10);
        }
    }
};

class ShoulderController final : public Cloned<ShoulderController> {
public:
    float angle = 0.0f;
    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        if (kvr::read_finite_float(e, angle, interned<"angle">())) angle *= degree;
    }
    Vector3 apply(const Vector3& in, float) override {
        const Vector3 o = origin(*own);
        const Vector3 q = origin(*other);
        const Spherical s = Spherical::from_vector(in - o);
        const Vector3 d = coincide(o, q) ? row(*own, 1) * -1.0f : normalised_or_zero_(o - q);
        return o + direction(s.theta, heading(d) + angle) * s.r;
    }
    bool linear_smoothing() const override { return false; }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"angle">()) angle = number_of(value) * degree;
    }
};

class PlaneController final : public Cloned<PlaneController> {
public:
    Vector3 normal{0.0f, 0.0f, 1.0f};
    bool local = false;
    Vector3 offset;
    Vector3 local_offset;
    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        kvr::read_finite_vector3(e, normal, interned<"normal">());
        local = kvr::read_finite_vector3(e, normal, interned<"local_normal">());
        kvr::read_finite_vector3(e, offset, interned<"offset">());
        kvr::read_finite_vector3(e, local_offset, interned<"local_offset">());
    }
    void plane_in(const Matrix4& frame, Vector3& point, Vector3& n) const {
        point = origin(frame) + offset + in_frame(local_offset, frame);
        n = local ? in_frame(normal, frame) : normal;
    }
    Vector3 apply(const Vector3& in, float) override {
        Vector3 p0;
        Vector3 n;
        plane_in(*reference, p0, n);
        return in - n * Vector3::dot(in - p0, n);
    }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"normal">()) {
            normal = vector_of(value);
            local = false;
        } else if (name == interned<"local_normal">()) {
            normal = vector_of(value);
            local = true;
        } else if (name == interned<"offset">()) {
            offset = vector_of(value);
        } else if (name == interned<"local_offset">()) {
            local_offset = vector_of(value);
        }
    }
    void draw_debug(const Matrix4& own_frame, const Matrix4& other_frame, std::uint32_t argb) const override {
        if (kvr::LineObject3D* lines = debug_line_object()) {
            Vector3 p0;
            Vector3 n;
            plane_in(track_target ? other_frame : own_frame, p0, n);
            lines->add_plane(p0, n, 400.0f, argb, 10);
        }
    }
};

class ObjectRotationController final : public Cloned<ObjectRotationController> {
public:
    idstring forward = interned<"y">();
    idstring up = interned<"z">();
    float distance = 1000.0f;
    void load(const kvr::XMLNode& e) override {
        forward = interned<"y">();
        up = interned<"z">();
        Controller::load(e);
        e.read_id(forward, interned<"forward">());
        e.read_id(up, interned<"up">());
        kvr::read_finite_float(e, distance, interned<"distance">(), length_range, "Camera");
    }
    Vector3 axis(idstring word) const {
        const std::string& w = word.text();
        const Matrix4& r = *reference;
        if (w == "x") return row(r, 0);
        if (w == "-x") return row(r, 0) * -1.0f;
        if (w == "y") return row(r, 1);
        if (w == "-y") return row(r, 1) * -1.0f;
        if (w == "z") return row(r, 2);
        if (w == "-z") return row(r, 2) * -1.0f;
        return {};
    }
    Vector3 apply(const Vector3&, float) override { return origin(*reference) + axis(forward) * distance; }
    Vector3 apply_up(const Vector3&, float) override { return axis(up); }
    bool linear_smoothing() const override { return false; }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"distance">()) distance = number_of(value);
    }
};

class UpVectorController final : public Cloned<UpVectorController> {
public:
    Vector3 apply(const Vector3& in, float) override { return in; }
    Vector3 apply_up(const Vector3&, float) override { return row(*reference, 2); }
    bool linear_smoothing() const override { return false; }
};

// The collision kinds keep reach = indent + 4.
class IndentedController {
public:
    void set_indent(float value) {
        indent = value;
        reach = indent + 4.0f;
    }
    float indent = 1.0f;
    float reach = 5.0f;
};

class NonPenetrationController final : public Cloned<NonPenetrationController>, public IndentedController {
public:
    NonPenetrationController() {
        ray_type_mask = camera_group_mask();
        std::uint32_t none = 0;
        if (kvr::BodyTemplateDatabase* database = kvr::BodyTemplateDatabase::instance())
            database->parse_group_filter("", none, excluded_ray_type_mask);
    }
    float sphere_cast_radius = 5.0f;
    bool planar_cast = true;
    std::uint32_t ray_type_mask = 0;
    std::uint32_t excluded_ray_type_mask = 0;
    kvr::SlotMask slot_mask = kvr::SlotMask::all();
    Vector3 penetration_offset;
    Vector3 normal_offset;

    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        float value = 0.0f;
        if (kvr::read_finite_float(e, value, interned<"indent">())) set_indent(value);
        kvr::read_finite_float(e, sphere_cast_radius, interned<"sphere_cast_radius">(), length_range,
                               "Camera");
        e.read_bool(planar_cast, interned<"planar_cast">());
        std::string text;
        if (e.read_string(text, interned<"ray_type_mask">())) {
            if (kvr::BodyTemplateDatabase* database = kvr::BodyTemplateDatabase::instance())
                database->parse_group_filter(text, ray_type_mask, excluded_ray_type_mask);
        }
        if (e.read_string(text, interned<"slots">())) slot_mask = kvr::SlotMask::parse(text, slot_mask);
    }
    Vector3 apply(const Vector3& in, float) override {
        Vector3 o = origin(*reference);
        if (planar_cast) o.z = in.z;
        const Vector3 v = in - o;
        const float l = v.length();
        const Vector3 u = l == 0.0f ? v : v / l;
        const float cast_length = l + reach;
        kvr::RaycastParameters parameters;
        parameters.include_mask = ray_type_mask;
        parameters.exclude_mask = excluded_ray_type_mask;
        parameters.slot_mask = slot_mask;
        parameters.sphere_cast_radius = sphere_cast_radius;
        parameters.set_ray(o, o + u * cast_length);
        const kvr::RaycastHit hit = parameters.cast();
        const float k = (hit.hit ? hit.fraction : 1.0f) * cast_length - indent;
        const Vector3 result = k > l ? in : o + u * k;
        penetration_offset = result - in;
        normal_offset = hit.normal * Vector3::dot(hit.normal, penetration_offset);
        return result;
    }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"indent">()) {
            set_indent(number_of(value));
        } else if (name == interned<"sphere_cast_radius">()) {
            sphere_cast_radius = number_of(value);
        }
    }
    ScriptValue parameter(idstring name) const override {
        if (name == interned<"penetration_offset">()) return ScriptValue::from_vector3(penetration_offset);
        if (name == interned<"normal_offset">()) return ScriptValue::from_vector3(normal_offset);
        return {};
    }
};

class PopController final : public Cloned<PopController>, public IndentedController {
public:
    float min_r = 100.0f;
    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        float value = 0.0f;
        if (kvr::read_finite_float(e, value, interned<"indent">())) set_indent(value);
        kvr::read_finite_float(e, min_r, interned<"min_r">(), length_range, "Camera");
    }
    Vector3 apply(const Vector3& in, float) override {
        const Vector3 c = origin(*reference);
        const Vector3 v = in - c;
        const float l = v.length();
        const Vector3 u = l == 0.0f ? v : v / l;
        const float cast_length = l + reach;
        float k = camera_cast(c, c + u * cast_length) * cast_length - indent;
        if (k > l) return in;
        k = std::max(k, min_r);
        return c + u * k;
    }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"indent">()) {
            set_indent(number_of(value));
        } else if (name == interned<"min_r">()) {
            min_r = number_of(value);
        }
    }
};

class SmoothPopController final : public Cloned<SmoothPopController>, public IndentedController {
public:
    std::int32_t azimuth_steps = 32;
    std::int32_t elevation_steps = 16;
    float min_r = 100.0f;
    void load(const kvr::XMLNode& e) override {
        Controller::load(e);
        float value = 0.0f;
        if (kvr::read_finite_float(e, value, interned<"indent">())) set_indent(value);
        kvr::read_finite_float(e, min_r, interned<"min_r">(), length_range, "Camera");
    }
    float free_distance(float r, float theta, float phi, const Vector3& c) const {
        const float da = camera_angles::two_pi / static_cast<float>(azimuth_steps);
        const float de = camera_angles::pi / static_cast<float>(elevation_steps);
        float phis[4];
        float thetas[4];
        for (int i = 0; i < 4; ++i) {
            phis[i] = std::floor(phi / da) * da + static_cast<float>(i - 1) * da;
            thetas[i] = std::floor(theta / de) * de + static_cast<float>(i - 1) * de;
        }
        float g[4][4] = {};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                if ((i == 0 || i == 3) && (j == 0 || j == 3)) continue;
                g[i][j] = camera_cast(c, c + direction(thetas[j], phis[i]) * r) * r;
            }
        }
        const auto m = [&](int i, int j) {
            return std::min({r, g[i][j], g[i - 1][j], g[i + 1][j], g[i][j - 1], g[i][j + 1]});
        };
        const float t1 = std::fabs(theta - thetas[1]);
        const float t2 = std::fabs(theta - thetas[2]);
        const float m1 = (m(1, 1) * t2 + m(1, 2) * t1) / (t1 + t2);
        const float m2 = (m(2, 1) * t2 + m(2, 2) * t1) / (t1 + t2);
        const float b = std::fabs(within_pi_of(phi, phis[2]) - phis[2]);
        const float a = std::fabs(within_pi_of(phi, phis[1]) - phis[1]);
        return (m1 * b + m2 * a) / (a + b);
    }
    Vector3 apply(const Vector3& in, float) override {
        const Vector3 c = origin(*reference);
        const Spherical s = Spherical::from_vector(in - c);
        float k = free_distance(s.r + reach, s.theta, s.phi, c) - indent;
        if (k >= s.r) return in;
        k = std::max(k, min_r);
        return c + direction(s.theta, s.phi) * k;
    }
    void set_parameter(idstring name, const ScriptValue& value) override {
        if (name == interned<"indent">()) {
            set_indent(number_of(value));
        } else if (name == interned<"min_r">()) {
            min_r = number_of(value);
        }
    }
};

template <class Kind>
std::unique_ptr<Controller> make() {
    return std::make_unique<Kind>();
}

}  // namespace

float heading(const Vector3& a) { return a.x == 0.0f && a.y == 0.0f ? 0.0f : std::atan2(a.y, a.x); }

void Controller::load(const kvr::XMLNode& element) {
    if (!element.read_id(name_, interned<"name">())) element.read_id(name_, interned<"type">());
    element.read_bool(track_target, interned<"track_target">());
    element.read_int(ref_object, interned<"ref_object">());
}

std::unique_ptr<Controller> make_controller(const kvr::XMLNode& element) {
    using Maker = std::unique_ptr<Controller> (*)();
    static const std::pair<idstring, Maker> kinds[] = {
        {interned<"distance">(), &make<DistanceController>},
        {interned<"height">(), &make<HeightController>},
        {interned<"behind">(), &make<BehindController>},
        {interned<"stick_rotation">(), &make<StickRotationController>},
        {interned<"stick_tilt">(), &make<StickTiltController>},
        {interned<"pop">(), &make<PopController>},
        {interned<"smooth_pop">(), &make<SmoothPopController>},
        {interned<"cylinder">(), &make<CylinderController>},
        {interned<"shoulder">(), &make<ShoulderController>},
        {interned<"plane">(), &make<PlaneController>},
        {interned<"object_rotation">(), &make<ObjectRotationController>},
        {interned<"up_vector">(), &make<UpVectorController>},
        {interned<"non_penetration">(), &make<NonPenetrationController>},
    };
    idstring type;
    element.read_id(type, interned<"type">());
    for (const auto& [word, maker] : kinds) {
        if (word != type) continue;
        std::unique_ptr<Controller> made = maker();
        made->load(element);
        return made;
    }
    return nullptr;
}

kvr::Expression& smoothing_context() {
    static kvr::Expression context = [] {
        kvr::Expression made;
        made.add_variable("d", Vector3());
        return made;
    }();
    return context;
}

Smoothing::Smoothing(const kvr::XMLNode& element) {
    kvr::Expression& context = smoothing_context();
    std::string lerp = "1";
    std::string max_distance = "10000000";
    element.read_string(lerp, interned<"lerp">());
    element.read_string(max_distance, interned<"max_distance">());
    context.compile(lerp, element.source(), element.line(), lerp_);
    context.compile(max_distance, element.source(), element.line(), max_distance_);
    d_index_ = context.find_variable("d");
}

void Smoothing::set_parameter(idstring name, const ScriptValue& value) {
    kvr::ExpressionProgram* program = nullptr;
    if (name == interned<"lerp">()) {
        program = &lerp_;
    } else if (name == interned<"max_distance">()) {
        program = &max_distance_;
    } else {
        return;
    }
    // Compiled aside first: a formula that does not compile keeps the old one.
    kvr::ExpressionProgram compiled;
    smoothing_context().compile(value.to_string(), "", -1, compiled);
    *program = std::move(compiled);
}

float Smoothing::weight(float d, float dt, float& max_step) const {
    kvr::Expression& context = smoothing_context();
    context.variable(d_index_) = Vector3(d, d, d);
    float lerp = context.number(lerp_);
    max_step = context.number(max_distance_);
    // A formula that gives no number (d / d while the followed object
    // stands still) or an endless one passes the proposal through, as the
    // default does, rather than carry NaN into the camera.
    if (!std::isfinite(lerp)) lerp = 1.0f;
    if (std::isnan(max_step)) max_step = std::numeric_limits<float>::infinity();
    if (lerp > 0.0f && lerp < 1.0f) return std::clamp(lerp * dt * frame_rate, 0.0f, 1.0f);
    return lerp;
}

Vector3 Smoothing::limited(const Vector3& current, const Vector3& proposal, const Vector3& blended, float max_step) {
    const Vector3 step = blended - current;
    if (Vector3::dot(step, step) <= max_step * max_step) return blended;
    return current + normalised_or_zero_(proposal - current) * max_step;
}

Vector3 Smoothing::blend_linear(const Vector3& current, const Vector3& proposal, float d, float dt) const {
    float max_step = 0.0f;
    const float w = weight(d, dt, max_step);
    return limited(current, proposal, current * (1.0f - w) + proposal * w, max_step);
}

Vector3 Smoothing::blend_spherical(const Vector3& current, const Vector3& proposal, const Vector3& centre, float d,
                                   float dt) const {
    float max_step = 0.0f;
    const float w = weight(d, dt, max_step);
    const Spherical a = Spherical::from_vector(current - centre);
    const Spherical b = Spherical::from_vector(proposal - centre);
    const XYAngle blend = kvr::interpolate_xy_angle({a.r, a.theta, a.phi}, {b.r, b.theta, b.phi}, w);
    const Vector3 blended = centre + direction(blend.y, blend.angle) * blend.x;
    return limited(current, proposal, blended, max_step);
}

}  // namespace target_camera
