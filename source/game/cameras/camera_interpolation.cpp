#include "game/cameras/camera_interpolation.h"

#include <algorithm>
#include <cmath>

#include "game/cameras/camera_angles.h"

using kvr::Vector3;

namespace {

// a0 within pi of a1; a difference of exactly pi stays.
float near_angle(float a0, float a1) { return camera_angles::within_pi_of(a0, a1); }

float lerp(float a, float b, float t) { return (1.0f - t) * a + t * b; }

// The share of the way that a step of at most `step` covers; 0 when there
// is no way to go.
float step_fraction(float from, float to, float step) {
    const float way = std::fabs(to - from);
    if (way == 0.0f) return 0.0f;
    return std::clamp(step / way, 0.0f, 1.0f);
}

}  // namespace

Vector3 Spherical::to_vector() const {
    const float c = std::cos(theta);
    return {r * c * std::cos(phi), r * c * std::sin(phi), r * std::sin(theta)};
}

Spherical Spherical::from_vector(const Vector3& v) {
    Spherical s;
    s.r = v.length();
    if (s.r != 0.0f) {
        s.theta = std::asin(std::clamp(v.z / s.r, -1.0f, 1.0f));
        s.phi = std::atan2(v.y, v.x);
    }
    return s;
}

namespace kvr {

XYAngle interpolate_xy_angle(XYAngle from, XYAngle to, float t) {
    from.angle = near_angle(from.angle, to.angle);
    return {lerp(from.x, to.x, t), lerp(from.y, to.y, t), lerp(from.angle, to.angle, t)};
}

Vector3 interpolate_vector(Vector3 a, Vector3 b, float t) {
    const float length_a = a.length();
    const float length_b = b.length();
    if (length_a == 0.0f) return b * t;
    if (length_b == 0.0f) return a * (1.0f - t);
    const Vector3 da = a / length_a;
    const Vector3 db = b / length_b;
    const float length = lerp(length_a, length_b, t);
    Vector3 n = Vector3::cross(da, db);
    if (n.length_squared() < 0.0001f) {
        if (Vector3::dot(da, db) > 0.0f) return db * length;
        const Vector3 helper = da.z > 0.99f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 0.0f, 1.0f);
        n = helper - da * Vector3::dot(da, helper);
    }
    n.normalize();
    const Vector3 p = Vector3::cross(da, n);
    const float theta = t * std::atan2(Vector3::dot(db, p), Vector3::dot(da, db));
    return (p * std::sin(theta) + da * std::cos(theta)) * length;
}

Vector3 interpolate_vector_by_distance(Vector3 a, Vector3 b, float distance) {
    const float length_a = a.length();
    const float length_b = b.length();
    const float r_max = std::max(length_a, length_b);
    const float r_min = std::min(length_a, length_b);
    const float c = std::clamp(Vector3::dot(a, b) / length_b / length_a, -1.0f, 1.0f);
    const float theta = std::acos(c);
    float path;
    if (std::fabs(theta) < 0.00001f) {
        path = r_max - r_min;
    } else if (r_max - r_min < 0.00001f) {
        path = theta * (r_max + r_min) * 0.5f;
    } else {
        // The length of a spiral whose radius changes linearly with the angle.
        const float k = (r_max - r_min) / theta;
        const float f = std::sqrt(k * k + r_max * r_max);
        const float g = std::sqrt(k * k + r_min * r_min);
        path = (std::log((f + r_max) / (r_min + g)) * k * k / 2.0f + f * r_max / 2.0f - g * r_min / 2.0f) / k;
    }
    const float t = std::clamp(distance / path, 0.0f, 1.0f);
    return interpolate_vector(a, b, t);
}

Spherical interpolate_spherical(Spherical from, Spherical to, float t) {
    return Spherical::from_vector(interpolate_vector(from.to_vector(), to.to_vector(), t));
}

XYAngle step_xy_angle(XYAngle from, XYAngle to, float step1, float step2) {
    XYAngle result;
    result.x = lerp(from.x, to.x, step_fraction(from.x, to.x, step1));
    result.y = lerp(from.y, to.y, step_fraction(from.y, to.y, step2));
    const float a0 = near_angle(from.angle, to.angle);
    result.angle = lerp(a0, to.angle, step_fraction(a0, to.angle, step2));
    return result;
}

}  // namespace kvr
