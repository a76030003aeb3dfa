// 4x4 transforms.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "utility/math/math_types.h"

namespace kvr {

namespace {

constexpr float half_pi = 1.5707964f;
// Beyond this |sin b| the x and z turns can no longer be told apart.
constexpr float gimbal_limit = 0.99999f;

Vector3 row3(const Matrix4& matrix, int r) { return {matrix.m[r][0], matrix.m[r][1], matrix.m[r][2]}; }

void set_row3(Matrix4& matrix, int r, const Vector3& v) {
    matrix.m[r][0] = v.x;
    matrix.m[r][1] = v.y;
    matrix.m[r][2] = v.z;
}

}  // namespace

const Matrix4& Matrix4::identity() {
    static const Matrix4 value;
    return value;
}

// Cramer's rule four lanes at a time (the classic SSE cofactor inversion).
// The rows are loaded as pairs of columns, rotated so that each product of two
// registers yields the 2x2 sub-determinants of a pair of rows; the cofactors
// gather in minor0-3 already transposed. The determinant's reciprocal is the
// approximate one refined by a Newton-Raphson step.
void Matrix4::invert() {
    float* src = &m[0][0];
    const __m128 in0 = _mm_loadu_ps(src);
    const __m128 in1 = _mm_loadu_ps(src + 4);
    const __m128 in2 = _mm_loadu_ps(src + 8);
    const __m128 in3 = _mm_loadu_ps(src + 12);

    // row0 and row2 become columns 0 and 2; row1 and row3 columns 1 and 3
    // with their halves swapped, which lines up the products below.
    __m128 tmp1 = _mm_movelh_ps(in0, in1);  // m00 m01 m10 m11
    __m128 row1 = _mm_movelh_ps(in2, in3);  // m20 m21 m30 m31
    __m128 row0 = _mm_shuffle_ps(tmp1, row1, 0x88);
    row1 = _mm_shuffle_ps(row1, tmp1, 0xDD);
    tmp1 = _mm_movehl_ps(in1, in0);         // m02 m03 m12 m13
    __m128 row3 = _mm_movehl_ps(in3, in2);  // m22 m23 m32 m33
    __m128 row2 = _mm_shuffle_ps(tmp1, row3, 0x88);
    row3 = _mm_shuffle_ps(row3, tmp1, 0xDD);

    __m128 minor0, minor1, minor2, minor3;

    tmp1 = _mm_mul_ps(row2, row3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor0 = _mm_mul_ps(row1, tmp1);
    minor1 = _mm_mul_ps(row0, tmp1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor0 = _mm_sub_ps(_mm_mul_ps(row1, tmp1), minor0);
    minor1 = _mm_sub_ps(_mm_mul_ps(row0, tmp1), minor1);
    minor1 = _mm_shuffle_ps(minor1, minor1, 0x4E);

    tmp1 = _mm_mul_ps(row1, row2);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor0 = _mm_add_ps(_mm_mul_ps(row3, tmp1), minor0);
    minor3 = _mm_mul_ps(row0, tmp1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor0 = _mm_sub_ps(minor0, _mm_mul_ps(row3, tmp1));
    minor3 = _mm_sub_ps(_mm_mul_ps(row0, tmp1), minor3);
    minor3 = _mm_shuffle_ps(minor3, minor3, 0x4E);

    tmp1 = _mm_mul_ps(_mm_shuffle_ps(row1, row1, 0x4E), row3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    row2 = _mm_shuffle_ps(row2, row2, 0x4E);
    minor0 = _mm_add_ps(_mm_mul_ps(row2, tmp1), minor0);
    minor2 = _mm_mul_ps(row0, tmp1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor0 = _mm_sub_ps(minor0, _mm_mul_ps(row2, tmp1));
    minor2 = _mm_sub_ps(_mm_mul_ps(row0, tmp1), minor2);
    minor2 = _mm_shuffle_ps(minor2, minor2, 0x4E);

    tmp1 = _mm_mul_ps(row0, row1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor2 = _mm_add_ps(_mm_mul_ps(row3, tmp1), minor2);
    minor3 = _mm_sub_ps(_mm_mul_ps(row2, tmp1), minor3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor2 = _mm_sub_ps(_mm_mul_ps(row3, tmp1), minor2);
    minor3 = _mm_sub_ps(minor3, _mm_mul_ps(row2, tmp1));

    tmp1 = _mm_mul_ps(row0, row3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor1 = _mm_sub_ps(minor1, _mm_mul_ps(row2, tmp1));
    minor2 = _mm_add_ps(_mm_mul_ps(row1, tmp1), minor2);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor1 = _mm_add_ps(_mm_mul_ps(row2, tmp1), minor1);
    minor2 = _mm_sub_ps(minor2, _mm_mul_ps(row1, tmp1));

    tmp1 = _mm_mul_ps(row0, row2);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor1 = _mm_add_ps(_mm_mul_ps(row3, tmp1), minor1);
    minor3 = _mm_sub_ps(minor3, _mm_mul_ps(row1, tmp1));
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor1 = _mm_sub_ps(minor1, _mm_mul_ps(row3, tmp1));
    minor3 = _mm_add_ps(_mm_mul_ps(row1, tmp1), minor3);

    // det = row0 . minor0, summed across the lanes; then r = 2 r0 - det r0^2.
    __m128 det = _mm_mul_ps(row0, minor0);
    det = _mm_add_ps(_mm_shuffle_ps(det, det, 0x4E), det);
    det = _mm_add_ss(_mm_shuffle_ps(det, det, 0xB1), det);
    tmp1 = _mm_rcp_ss(det);
    det = _mm_sub_ss(_mm_add_ss(tmp1, tmp1), _mm_mul_ss(det, _mm_mul_ss(tmp1, tmp1)));
    det = _mm_shuffle_ps(det, det, 0x00);

    _mm_store_ps(src, _mm_mul_ps(det, minor0));
    _mm_store_ps(src + 4, _mm_mul_ps(det, minor1));
    _mm_store_ps(src + 8, _mm_mul_ps(det, minor2));
    _mm_store_ps(src + 12, _mm_mul_ps(det, minor3));
}

Matrix4 Matrix4::multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

Matrix4 Matrix4::from_rotation_translation(const GQuat& q, const Vector3& t) {
    Matrix4 result = q.to_matrix();
    result.m[3][0] = t.x;
    result.m[3][1] = t.y;
    result.m[3][2] = t.z;
    result.m[3][3] = 1.0f;
    return result;
}

Matrix4 Matrix4::from_euler_angles(float a, float b, float c) {
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    Matrix4 r;
    auto& m = r.m;
    m[0][0] = cb * cc;
    m[0][1] = cb * sc;
    m[0][2] = -sb;
    m[1][0] = sa * sb * cc - ca * sc;
    m[1][1] = sa * sb * sc + ca * cc;
    m[1][2] = sa * cb;
    m[2][0] = ca * sb * cc + sa * sc;
    m[2][1] = ca * sb * sc - sa * cc;
    m[2][2] = ca * cb;
    return r;
}

void Matrix4::to_euler_angles(const Matrix4& matrix, float& a, float& b, float& c) {
    const auto& m = matrix.m;
    const float s = m[0][2];
    if (-gimbal_limit < s && s < gimbal_limit) {
        b = std::asin(-std::clamp(s, -1.0f, 1.0f));
        a = std::atan2(m[1][2], m[2][2]);
        c = std::atan2(m[0][1], m[0][0]);
    } else {
        b = s < 0.0f ? half_pi : -half_pi;
        a = 0.0f;
        c = std::atan2(-m[1][0], m[1][1]);
    }
}

void Matrix4::orthonormalize() {
    Vector3 x = row3(*this, 0);
    x.normalize();
    Vector3 y = row3(*this, 1);
    y = y - x * Vector3::dot(y, x);
    y.normalize();
    set_row3(*this, 0, x);
    set_row3(*this, 1, y);
    set_row3(*this, 2, Vector3::cross(x, y));
}

}  // namespace kvr
