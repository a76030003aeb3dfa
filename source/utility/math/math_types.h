// The engine's geometric value types: Vector2, Vector3, the rotation
// quaternion GQuat, the 4x4 transform Matrix4 and the polar coordinate Polar.
//
// Plain float values, copied by value, with no virtual members. Every
// subsystem, stored data and the scripts rely on these conventions:
// - Row vectors: a point p becomes (p.x, p.y, p.z, 1) * M. Rows 0-2 of a
//   transform are the images of the x, y and z axes, row 3 is the translation,
//   and column 3 is (0, 0, 0, 1) in every matrix built here. In A * B, A acts
//   first.
// - Right-handed with z up: a positive turn about z takes +x towards +y, about
//   x takes +y towards +z, about y takes +z towards +x.
// - GQuat is (x, y, z, w), scalar last; (0, 0, 0, 1) is the identity. q and -q
//   are the same rotation, and operations may return either sign.
// - Euler angles (a, b, c) turn about x by a, then y by b, then z by c, all
//   about fixed axes.
// - Polar is (radius, pitch, spin): spin is the azimuth about +z from +x
//   towards +y, pitch the elevation above the x-y plane towards +z.
// - Angles are radians; only the script layer speaks degrees.
//
// Threads: the values are plain data. The shared constants (Vector3::zero,
// Matrix4::identity) and the square-root tables behind fast_sqrt are built
// once, on first use, and may be reached from any thread.
//
// Nothing here throws. Degenerate input gives degenerate values as each
// operation describes (division by zero is not tested where it says so).
#pragma once

#include <cstdint>

namespace kvr {

struct GQuat;
struct Matrix4;

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
};

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // The process-wide (0, 0, 0).
    static const Vector3& zero();

    static float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vector3 cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }

    float length_squared() const { return x * x + y * y + z * z; }
    float length() const;

    // A vector shorter than 0.0001 becomes (0, 0, 0); any other gets length 1.
    void normalize();
    Vector3 normalized() const;

    // Two unit vectors u and v with n, u and v mutually perpendicular, for a
    // unit n. Every part of the engine that needs such a pair takes this one.
    static void orthonormal_basis(const Vector3& n, Vector3& u, Vector3& v);

    // p * M as a point, translation included.
    static Vector3 transform(const Vector3& p, const Matrix4& m);

    // False when any component is infinite or NaN.
    static bool is_finite(const Vector3& v);

    friend Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vector3 operator*(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vector3 operator*(float s, const Vector3& a) { return a * s; }
    // Multiplies by 1/s; s = 0 is not tested.
    friend Vector3 operator/(const Vector3& a, float s) { return a * (1.0f / s); }
    friend bool operator==(const Vector3& a, const Vector3& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

// 16 floats, row after row; m[r][c] is row r, column c. Kept 16-byte aligned
// for the four-lane operations. A default-built matrix is the identity.
struct alignas(16) Matrix4 {
    float m[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f},
                     {0.0f, 1.0f, 0.0f, 0.0f},
                     {0.0f, 0.0f, 1.0f, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}};

    // The process-wide identity.
    static const Matrix4& identity();

    // All sixteen elements are finite numbers.
    static bool is_finite(const Matrix4& m);

    // Inverts in place by cofactors, four lanes at a time. A singular matrix
    // is not tested for: its inverse has non-finite elements.
    void invert();

    // a * b, all sixteen elements: a acts first.
    static Matrix4 multiply(const Matrix4& a, const Matrix4& b);

    // The rotation of q with row 3 = (t.x, t.y, t.z, 1).
    static Matrix4 from_rotation_translation(const GQuat& q, const Vector3& t);

    // Rx(a) * Ry(b) * Rz(c): about x first, then y, then z.
    static Matrix4 from_euler_angles(float a, float b, float c);

    // The angles of from_euler_angles for a rotation matrix. At gimbal lock
    // (|m[0][2]| >= 0.99999, or NaN) a is 0 and c carries the whole turn.
    static void to_euler_angles(const Matrix4& matrix, float& a, float& b, float& c);

    // Makes rows 0-2 orthonormal in place: row 0 normalised, row 1 made
    // perpendicular to it and normalised, row 2 = row 0 x row 1. Row 3 and
    // column 3 are left alone.
    void orthonormalize();
};

struct GQuat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr GQuat() = default;
    constexpr GQuat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    friend GQuat operator+(const GQuat& a, const GQuat& b) {
        return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    }
    friend GQuat operator-(const GQuat& a, const GQuat& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    }
    friend GQuat operator*(const GQuat& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
    // Multiplies by 1/s; s = 0 is not tested.
    friend GQuat operator/(const GQuat& a, float s) { return a * (1.0f / s); }

    // The Hamilton product a (x) b: rotates by b first, then by a.
    static GQuat multiply(const GQuat& a, const GQuat& b);

    // The inverse (-x, -y, -z, w) / |q|^2; a zero quaternion stays zero.
    void invert();

    // Scales to unit length with the table root (15 significant bits). A zero
    // quaternion becomes the identity.
    void normalize();

    // The axis is used as given: pass a unit axis.
    static GQuat from_axis_angle(const Vector3& axis, float angle);
    // angle = 2 atan2(|xyz|, w); the axis is xyz / |xyz|, or xyz as it is
    // when that length is 0.
    void to_axis_angle(Vector3& axis, float& angle) const;
    float angle() const;

    // Whether a and b are different rotations: some component of a - b (or
    // of a + b when a.w and b.w are not of one sign, zero included) lies
    // beyond +-tolerance. q and -q are therefore the same rotation.
    static bool differs(const GQuat& a, const GQuat& b, float tolerance);

    // The four-component dot product over the product of the lengths; a
    // length of 0 counts as 1.
    static float normalized_dot(const GQuat& a, const GQuat& b);

    // normalize(a + (b - a) t).
    static GQuat nlerp(const GQuat& a, const GQuat& b, float t);
    // Along the shorter arc; close rotations (dot >= 0.95) blend linearly.
    // The trigonometric result is not normalised again.
    static GQuat slerp(const GQuat& a, const GQuat& b, float t);
    // Like slerp, with `spins` extra whole turns of the rotation (negative:
    // the other way); not normalised.
    static GQuat slerp_spin(const GQuat& a, const GQuat& b, float t, std::int32_t spins);

    // The rotation matrix for row vectors (the transpose of the column-vector
    // textbook form). Any length is removed; a zero quaternion gives the
    // identity.
    Matrix4 to_matrix() const;

    // From orthonormal rows 0-2 of m. The identity gives (0, 0, 0, -1).
    void set_from_rotation_matrix(const Matrix4& m);
    // As set_from_rotation_matrix after normalising rows 0-2 (removing
    // scale); a row shorter than 0.0001 counts as zero.
    void set_from_matrix(const Matrix4& m);
};

struct Polar {
    float radius = 0.0f;
    float pitch = 0.0f;
    float spin = 0.0f;

    constexpr Polar() = default;
    constexpr Polar(float radius_, float pitch_, float spin_) : radius(radius_), pitch(pitch_), spin(spin_) {}

    // The point at p from origin.
    static Vector3 to_vector(const Polar& p, const Vector3& origin);
    // The polar form of a - b; (0, 0, 0) when the points are equal.
    static Polar from_vector(const Vector3& a, const Vector3& b);
    // Component-wise a - b, with the spin difference wrapped into [-pi, pi].
    static Polar subtract(const Polar& a, const Polar& b);
};

// The table square root of a non-negative float, with 15 significant mantissa
// bits. The input 0 gives a tiny non-zero value; negative input, infinity and
// NaN give a meaningless (but harmless) result.
float fast_sqrt(float v);
// fast_sqrt, except that 0 gives 0.
float fast_sqrt_or_zero(float v);
// std::fmod(x, y) to the bit (sign of x, magnitude below |y|), without the
// C library's loop over the exponent difference while |x / y| < 2^29: the
// wrap of a looping animation at a clock time that keeps growing.
float float_remainder(float x, float y);
// Fills the tables of fast_sqrt; done at most once, also when several threads
// ask. fast_sqrt fills them itself on first use, so calling this only moves
// the cost to a moment of the caller's choosing.
void build_sqrt_tables();

}  // namespace kvr
