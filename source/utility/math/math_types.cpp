// Vectors, polar coordinates, the table square root and the float remainder.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "utility/math/math_types.h"

namespace kvr {

namespace {

constexpr float min_normal_length = 0.0001f;
// Below this a component counts as zero when picking a helper axis.
constexpr float basis_threshold = 0.01f;
constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;
// A spin difference beyond this many turns is reduced by a remainder instead
// of turn by turn.
constexpr float max_stepped_spin = 64.0f * two_pi;

// Two tables of 32,768 entries, one after the other: the mantissa bits of the
// root of a value in [1, 2), then of a value in [2, 4), by the top 15
// mantissa bits of that value.
struct SqrtTables {
    static constexpr std::uint32_t half_size = 32'768;
    std::uint32_t entries[2 * half_size];

    SqrtTables() {
        for (std::uint32_t i = 0; i < half_size; ++i) {
            entries[i] = mantissa_of_root(0x3F800000u | (i << 8));
            entries[half_size + i] = mantissa_of_root(0x40000000u | (i << 8));
        }
    }

    static std::uint32_t mantissa_of_root(std::uint32_t pattern) {
        // The float root is correctly rounded.
        return std::bit_cast<std::uint32_t>(std::sqrt(std::bit_cast<float>(pattern))) & 0x7FFFFFu;
    }
};

// Built once, on first use from any thread.
const SqrtTables& sqrt_tables() {
    static const SqrtTables tables;
    return tables;
}

}  // namespace

float fast_sqrt(float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    // Halves the unbiased exponent; its parity lands in bit 22, above the top
    // mantissa bits. Wraps for v < 1 by design.
    const std::uint32_t e = ((bits - 0x3F800000u) >> 1) + 0x3F800000u;
    const std::uint32_t index = (e >> 7) & 0xFFFFu;
    return std::bit_cast<float>((e & 0x7F800000u) | sqrt_tables().entries[index]);
}

float fast_sqrt_or_zero(float v) { return v == 0.0f ? 0.0f : fast_sqrt(v); }

void build_sqrt_tables() { sqrt_tables(); }

float float_remainder(float x, float y) {
    // With |q| < 2^29, q * y (24 + 29 bits) and x - q * y are exact in double
    // precision; the rounded quotient is the true one or one further from
    // zero, which one step back corrects.
    const double quotient = std::trunc(static_cast<double>(x) / static_cast<double>(y));
    if (quotient == 0.0) return x;
    if (!(std::fabs(quotient) < 536870912.0)) return std::fmod(x, y);
    const double d = std::fabs(static_cast<double>(y));
    double r = static_cast<double>(x) - quotient * static_cast<double>(y);
    if (x > 0.0f && r < 0.0) r += d;
    if (x < 0.0f && r > 0.0) r -= d;
    if (r == 0.0) return std::copysign(0.0f, x);
    return static_cast<float>(r);
}

const Vector3& Vector3::zero() {
    static const Vector3 value;
    return value;
}

float Vector3::length() const { return std::sqrt(length_squared()); }

void Vector3::normalize() {
    const float l = length();
    if (l < min_normal_length) {
        *this = Vector3();
        return;
    }
    const float inverse = 1.0f / l;
    x *= inverse;
    y *= inverse;
    z *= inverse;
}

Vector3 Vector3::normalized() const {
    Vector3 copy = *this;
    copy.normalize();
    return copy;
}

void Vector3::orthonormal_basis(const Vector3& n, Vector3& u, Vector3& v) {
    u = n;
    if (std::fabs(n.x) < basis_threshold) {
        u.x = 1.0f;
    } else if (std::fabs(n.y) < basis_threshold) {
        u.y = 1.0f;
    } else {
        u.x = 0.0f;
    }
    u = u - n * dot(u, n);
    u.normalize();
    v = cross(n, u);
}

Vector3 Vector3::transform(const Vector3& p, const Matrix4& matrix) {
    const auto& m = matrix.m;
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

bool Vector3::is_finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Matrix4::is_finite(const Matrix4& m) {
    for (const auto& row : m.m) {
        for (const float v : row) {
            if (!std::isfinite(v)) return false;
        }
    }
    return true;
}

Vector3 Polar::to_vector(const Polar& p, const Vector3& origin) {
    const float flat = p.radius * std::cos(p.pitch);
    return Vector3(flat * std::cos(p.spin), flat * std::sin(p.spin), p.radius * std::sin(p.pitch)) + origin;
}

Polar Polar::from_vector(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    const float r = d.length();
    if (r == 0.0f) return {};
    const float s = std::clamp(d.z / r, -1.0f, 1.0f);
    return {r, std::asin(s), std::atan2(d.y, d.x)};
}

Polar Polar::subtract(const Polar& a, const Polar& b) {
    float from = a.spin;
    const float to = b.spin;
    bool stepped = std::fabs(to - from) <= max_stepped_spin;  // false for NaN and infinity too
    if (stepped) {
        // Whole turns one at a time, as long as a turn still moves the value.
        while (stepped && to - from > pi) {
            const float next = from + two_pi;
            stepped = next != from;
            from = next;
        }
        while (stepped && from - to > pi) {
            const float next = from - two_pi;
            stepped = next != from;
            from = next;
        }
    }
    float spin = from - to;
    if (!stepped && !std::isnan(from) && !std::isnan(to)) {
        // Huge spins: a turn is lost in rounding, so reduce the difference at
        // once; double keeps it finite where the float difference would not.
        spin = static_cast<float>(std::remainder(static_cast<double>(a.spin) - static_cast<double>(to),
                                                 static_cast<double>(two_pi)));
    }
    return {a.radius - b.radius, a.pitch - b.pitch, spin};
}

}  // namespace kvr
