#include "script/libraries/math_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "script/number_classes.h"
#include "script/script_error.h"
#include "script/script_warning.h"
#include "script/string_class.h"
#include "script/vector_classes.h"
#include "utility/math/random.h"
#include "utility/text/ascii.h"
#include "utility/text/c_number.h"
#include "utility/text/number_reader.h"

namespace kvr::script {
namespace {

// Each function uses exactly its own factor.
constexpr float degrees_to_radians_f = 0.017453292f;
constexpr float radians_to_degrees_f = 57.295776f;
constexpr double vector_angle_degrees = 57.29577791868204;
constexpr double polar_radians = 0.017453293005625408;
constexpr float draw_scale = 0.000030517578125f;  // 2^-15: never reaches 1

// "a number and a text": the kinds of two values, as a script reads them.
std::string kinds_of(const ScriptValue& a, const ScriptValue& b) {
    const auto kind = [](const ScriptValue& value) {
        std::string name = value.type_name();
        if (name.size() > 2 && name.front() == '<' && name.back() == '>')
            name = name.substr(1, name.size() - 2);
        if (name == "string") return std::string("a text");
        if (value.is_void()) return std::string("void");
        const char first = name.empty() ? 'x' : name.front();
        const bool vowel = first == 'a' || first == 'e' || first == 'i' || first == 'o' || first == 'u';
        return std::string(vowel ? "an " : "a ") + name;
    };
    return kind(a) + " and " + kind(b);
}

// The numbers at the start of the text as "%f %f %f" scans them (white
// space before each is skipped), in the "C" locale, up to the first that is
// not a finite number: "nan", "inf" or "1e39" written in a text read as no
// number, so a vector read from a text never carries them.
std::size_t scan_vector(std::string_view text, float (&out)[3]) {
    std::size_t count = 0;
    while (count < 3) {
        const CFloat number = read_c_float(text);
        if (number.length == 0 || !std::isfinite(number.value)) break;
        out[count++] = number.value;
        text.remove_prefix(number.length);
    }
    return count;
}

float clamp_unit(float x) {
    if (x > 1.0f) return 1.0f;
    if (x < -1.0f) return -1.0f;
    return x;
}

}  // namespace

MathLibrary::~MathLibrary() = default;

// ---- Scalars ----

float MathLibrary::pow(float a, float b) const {
    return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
}

float MathLibrary::exp(float x) const {
    return static_cast<float>(std::exp2(static_cast<double>(x) * 1.4426950408889634));
}

float MathLibrary::ln(float x) const {
    if (x < 0.0f) throw_error("Can not take ln on negative values");
    return static_cast<float>(std::log(static_cast<double>(x)));
}

float MathLibrary::cos(float degrees) const {
    return static_cast<float>(std::cos(static_cast<double>(degrees * degrees_to_radians_f)));
}
float MathLibrary::sin(float degrees) const {
    return static_cast<float>(std::sin(static_cast<double>(degrees * degrees_to_radians_f)));
}
float MathLibrary::tan(float degrees) const {
    return static_cast<float>(std::tan(static_cast<double>(degrees * degrees_to_radians_f)));
}

float MathLibrary::acos(float x) const {
    return static_cast<float>(std::acos(static_cast<double>(clamp_unit(x)))) * radians_to_degrees_f;
}
float MathLibrary::asin(float x) const {
    return static_cast<float>(std::asin(static_cast<double>(clamp_unit(x)))) * radians_to_degrees_f;
}
float MathLibrary::atan(float x) const {
    return static_cast<float>(std::atan(static_cast<double>(x))) * radians_to_degrees_f;
}
float MathLibrary::atan2(float y, float x) const {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))) *
           radians_to_degrees_f;
}

float MathLibrary::sqrt(float x) const {
    if (x < 0.0f) throw_error("Can not take sqrt on negative values");
    return std::sqrt(x);
}

float MathLibrary::floor(float x) const { return static_cast<float>(std::floor(static_cast<double>(x))); }
float MathLibrary::round(float x) const {
    return static_cast<float>(std::floor(static_cast<double>(x) + 0.5));
}
float MathLibrary::ceil(float x) const { return static_cast<float>(std::ceil(static_cast<double>(x))); }

float MathLibrary::rand(float a) {
    if (!random_seeded_) {
        random_seed(static_cast<std::uint32_t>(std::time(nullptr)));
        random_seeded_ = true;
    }
    return static_cast<float>(random_draw()) * draw_scale * a;
}

float MathLibrary::abs(float x) const { return x < 0.0f ? -x : x; }

float MathLibrary::sign(float x) const {
    if (x > 0.0f) return 1.0f;
    if (x < 0.0f) return -1.0f;
    return 0.0f;
}

float MathLibrary::clamp(float x, float lo, float hi) const {
    if (x > hi) return hi;
    if (x < lo) return lo;
    return x;
}

ScriptValue MathLibrary::lerp(ScriptValue a, ScriptValue b, float t) const {
    // A text multiplies and adds as text ("ab" * 2, "a" + 1), which mixes
    // into a number by the text's value: a mistake, never a mix.
    for (const auto& [name, value] : {std::pair{"a", &a}, std::pair{"b", &b}}) {
        if (value->is(ClassString::instance()))
            throw_error(std::string("lerp: ") + name + " is the text \"" + value->to_string() +
                        "\", not a number or a vector");
    }
    const ScriptValue m1 = b.multiply(ScriptValue::from_number(t));
    const ScriptValue m2 = a.multiply(ScriptValue::from_number(1.0f - t));
    ScriptValue mixed = m2.add(m1);
    // Void from values that neither multiply nor add: kept, it would end
    // the run where it is used.
    if (mixed.is_void())
        warn("Math", "lerp: a and b are " + kinds_of(a, b) +
                         ", which do not multiply by a number and add; the answer is void");
    return mixed;
}

ScriptValue MathLibrary::step(ScriptValue a, ScriptValue b, float max) const {
    ClassVector3& vectors = ClassVector3::instance();
    if (a.is(vectors) && b.is(vectors)) {
        const Vector3 from = a.to_vector3();
        const Vector3 d = b.to_vector3() - from;
        if (max * max >= d.length_squared()) return b;
        return ScriptValue::from_vector3(from + d.normalized() * max);
    }
    ClassNumber& numbers = ClassNumber::instance();
    if (a.is(numbers) && b.is(numbers)) {
        const float from = a.to_number();
        const float to = b.to_number();
        if (to > from) {
            const float s = from + max;
            return ScriptValue::from_number(to < s ? to : s);
        }
        const float s = from - max;
        return ScriptValue::from_number(to > s ? to : s);
    }
    warn("Math",
         "step: from and to are " + kinds_of(a, b) + ", not two numbers or two vectors; the answer is void");
    return {};
}

std::int64_t MathLibrary::to_int64(float x) const {
    constexpr float limit = 9223372036854775808.0f;  // 2^63
    if (!(x > -limit && x < limit)) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// ---- Vectors and polar values ----

Vector3 MathLibrary::normalize(const Vector3& v) const {
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    if (s > 0.000001f) return v / std::sqrt(s);
    return {0.0f, 0.0f, 1.0f};
}

Vector3 MathLibrary::cross(const Vector3& a, const Vector3& b) const { return Vector3::cross(a, b); }
float MathLibrary::dot(const Vector3& a, const Vector3& b) const { return Vector3::dot(a, b); }
Vector3 MathLibrary::make_vector(float x, float y, float z) const { return {x, y, z}; }

float MathLibrary::vector_angle(const Vector3& a, const Vector3& b) const {
    const float c = clamp_unit(Vector3::dot(a.normalized(), b.normalized()));
    return static_cast<float>(std::acos(static_cast<double>(c)) * vector_angle_degrees);
}

Polar MathLibrary::make_polar(float radius, float pitch, float spin) const {
    return {radius, static_cast<float>(pitch * polar_radians), static_cast<float>(spin * polar_radians)};
}

Polar MathLibrary::vector_to_polar(const Vector3& v) const {
    const float radius = v.length();
    if (radius == 0.0f) return {};
    return {radius, std::asin(clamp_unit(v.z / radius)), std::atan2(v.y, v.x)};
}

Vector3 MathLibrary::polar_to_vector(const Polar& p) const {
    const float flat = p.radius * std::cos(p.pitch);
    return {flat * std::cos(p.spin), flat * std::sin(p.spin), p.radius * std::sin(p.pitch)};
}

// ---- Segments and lines ----

float MathLibrary::distance_to_segment(const Vector3& p, const Vector3& a, const Vector3& b) const {
    const Vector3 d = b - a;
    const float dd = Vector3::dot(d, d);
    // A segment of one point: the distance to that point, not NaN.
    if (dd == 0.0f) return (p - a).length();
    const float t = Vector3::dot(p - a, d) / dd;
    if (t <= 0.0f) return (p - a).length();
    if (t >= 1.0f) return (p - b).length();
    return (p - (a + d * t)).length();
}

Vector3 MathLibrary::line_intersection(const Vector3& p1, const Vector3& p2, const Vector3& q1,
                                       const Vector3& q2) const {
    const Vector3 d1 = (p2 - p1).normalized();
    const Vector3 d2 = (q2 - q1).normalized();
    const float c = Vector3::dot(d1, d2);
    if (c == 1.0f || c == -1.0f) return {};
    const float t2 = (c * Vector3::dot(q1 - p1, d1) + Vector3::dot(p1 - q1, d2)) / (1.0f - c * c);
    const float t1 = Vector3::dot(d1, q1) + c * t2 - Vector3::dot(d1, p1);
    return ((p1 + d1 * t1) + (q1 + d2 * t2)) * 0.5f;
}

// ---- Text ----

std::string MathLibrary::format_float(float x, int digits) const {
    // Negative counts meant nothing sensible, and counts past a double's
    // precision only add noise.
    digits = std::clamp(digits, 0, max_format_digits);
    char text[80];
    const int n = std::snprintf(text, sizeof text, "%#.*f", digits, static_cast<double>(x));
    return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
}

bool MathLibrary::string_is_good_vector(const std::string& s) const {
    float read[3];
    return scan_vector(s, read) == 3;
}

Vector3 MathLibrary::string_to_vector(const std::string& s) const {
    float read[most_listed] = {};
    std::size_t count = 0;
    const NumberFault fault = read_float_list(s, read, most_listed, count);
    if (fault == NumberFault::none) return {read[0], read[1], read[2]};
    // A blank text is no vector written: 0 without a word.
    if (!std::all_of(s.begin(), s.end(), is_ascii_blank))
        warn("Math", "string_to_vector: \"" + s +
                         "\" is not up to three finite numbers apart by spaces; the vector is 0 0 0");
    return {};
}

}  // namespace kvr::script
