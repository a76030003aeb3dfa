// The Math library's rotations, reference frames and random directions.
#include <cmath>

#include "script/libraries/math_library.h"
#include "utility/math/random.h"

namespace kvr::script {
namespace {

constexpr float fraction_scale = 0.000030518509f;  // 1/32767: reaches 1
constexpr float two_pi = 6.2831855f;
constexpr float spread_radians = 0.017453292f;
constexpr float random_tilt_scale = 0.00000053264847f;  // pi/180/32767

float fraction() { return static_cast<float>(random_draw()) * fraction_scale; }

// Half a degree turn through 1/180 and pi, as the rotation builders do.
float builder_radians(float degrees) { return degrees * 0.0055555557f * 3.1415927f; }

// A vector perpendicular to v; a unit one for a unit v.
Vector3 perpendicular(const Vector3& v) {
    Vector3 h;
    if (std::fabs(v.x) < 0.01f) {
        h = {1.0f, v.y, v.z};
    } else if (std::fabs(v.y) < 0.01f) {
        h = {v.x, 1.0f, v.z};
    } else {
        h = {0.0f, v.y, v.z};
    }
    return (h - v * Vector3::dot(h, v)).normalized();
}

// One draw: v's perpendicular turned about v by a random angle.
Vector3 random_turn(const Vector3& v) {
    const Vector3 p = perpendicular(v);
    const Vector3 c = Vector3::cross(v, p);
    const float phi = fraction() * two_pi;
    return p * std::cos(phi) + c * std::sin(phi);
}

// The identity with rows 0-2 replaced by x, y and z.
Matrix4 rows_matrix(const Vector3& x, const Vector3& y, const Vector3& z) {
    Matrix4 m;
    const Vector3* rows[3] = {&x, &y, &z};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r]->x;
        m.m[r][1] = rows[r]->y;
        m.m[r][2] = rows[r]->z;
    }
    return m;
}

GQuat from_rows(const Vector3& x, const Vector3& y, const Vector3& z) {
    GQuat q;
    q.set_from_matrix(rows_matrix(x, y, z));
    return q;
}

// dir tilted by up to angle degrees towards a random side (three draws in
// all with the turn that follows), or dir itself.
Vector3 tilted(const Vector3& dir, float angle) {
    if (!(angle > 0.0f)) return dir;
    const float theta = static_cast<float>(random_draw()) * angle * random_tilt_scale;
    const Vector3 e = random_turn(dir);
    return dir * std::cos(theta) + e * std::sin(theta);
}

}  // namespace

Vector3 MathLibrary::rotate_with(const Vector3& v, const GQuat& r) const {
    // v times the rotation's matrix as a point (its fourth row included).
    return Vector3::transform(v, r.to_matrix());
}

GQuat MathLibrary::yaw_pitch_roll(float a, float b, float c) const {
    GQuat q;
    q.set_from_matrix(Matrix4::from_euler_angles(builder_radians(a), builder_radians(b), builder_radians(c)));
    return q;
}

GQuat MathLibrary::vector_rotation(const Vector3& axis, float angle) const {
    return GQuat::from_axis_angle(axis.normalized(), builder_radians(angle));
}

GQuat MathLibrary::look_at(const Vector3& from, const Vector3& to, const Vector3& up) const {
    const Vector3 y = (to - from).normalized();
    const Vector3 u = up.normalized();
    const Vector3 z = u - y * Vector3::dot(u, y);
    return from_rows(Vector3::cross(y, z), y, z);
}

GQuat MathLibrary::rotation_xyz(const Vector3& x, const Vector3& y, const Vector3& z) const {
    return from_rows(x.normalized(), y.normalized(), z.normalized());
}

GQuat MathLibrary::slerp(const GQuat& a, const GQuat& b, float t) const { return GQuat::slerp(a, b, t); }

Vector3 MathLibrary::random_orthogonal(const Vector3& v) const { return random_turn(v); }

Vector3 MathLibrary::spread(const Vector3& dir, float angle) const {
    float a = angle;
    if (a > 89.0f) {
        a = 89.0f;
    } else if (a < -89.0f) {
        a = -89.0f;
    }
    const float t = std::fabs(std::tan(a * spread_radians));
    const float h = t * 0.5f;
    Vector3 p = perpendicular(dir);
    Vector3 q = Vector3::cross(dir, p);
    p = p.normalized();
    q = q.normalized();
    const float s1 = h - fraction() * t;
    const float s2 = h - fraction() * t;
    return (dir + p * s1 + q * s2).normalized();
}

GQuat MathLibrary::random_rotation_x(const Vector3& dir, float angle) const {
    const Vector3 x = tilted(dir, angle);
    const Vector3 y = random_turn(x);
    return from_rows(x, y, Vector3::cross(x, y));
}

GQuat MathLibrary::random_rotation_y(const Vector3& dir, float angle) const {
    const Vector3 y = tilted(dir, angle);
    const Vector3 z = random_turn(y);
    return from_rows(Vector3::cross(y, z), y, z);
}

GQuat MathLibrary::random_rotation_z(const Vector3& dir, float angle) const {
    const Vector3 z = tilted(dir, angle);
    const Vector3 x = random_turn(z);
    return from_rows(x, Vector3::cross(z, x), z);
}

Vector3 MathLibrary::polar_to_vector_with_reference(const Polar& p, const Vector3& forward,
                                                    const Vector3& up) const {
    const Vector3 f = forward.normalized();
    if (f == Vector3::zero()) return {};
    const Vector3 u = (up - f * Vector3::dot(up, f)).normalized();
    const Vector3 s = Vector3::cross(u, f);
    const Vector3 local = polar_to_vector(p);
    return f * local.x + s * local.y + u * local.z;
}

Polar MathLibrary::vector_to_polar_with_reference(const Vector3& v, const Vector3& forward,
                                                  const Vector3& up) const {
    const Vector3 f = forward.normalized();
    if (f == Vector3::zero()) return {};
    Vector3 u = (up - f * Vector3::dot(up, f)).normalized();
    Vector3 s;
    if (u == Vector3::zero()) {
        s = perpendicular(f);
        u = Vector3::cross(f, s);
    } else {
        s = Vector3::cross(u, f);
    }
    Matrix4 m = rows_matrix(f, s, u);
    m.invert();
    return vector_to_polar(Vector3::transform(v, m));
}

}  // namespace kvr::script
