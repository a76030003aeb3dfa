#include "utility/text/expression_builtins.h"

#include <array>
#include <iterator>

#include <cmath>
#include <cstdlib>

#include "utility/math/random.h"
#include "utility/text/expression.h"

namespace kvr {

namespace {

// Arithmetic runs in extended precision; each component is stored as a float.
using Wide = long double;

Vector3 number(float v) { return Vector3{v, v, v}; }
Vector3 truth(bool value) { return value ? number(1.0f) : number(0.0f); }
Wide wide_length(const Vector3& a) {
    return std::sqrt(Wide(a.z) * a.z + Wide(a.y) * a.y + Wide(a.x) * a.x);
}
Vector3 narrow(Wide x, Wide y, Wide z) {
    return Vector3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// Two-operand operators: b is on top, a below it.
template <typename Op>
void binary(ExpressionStack& stack, Op op) {
    const Vector3 b = stack.pop();
    const Vector3 a = stack.pop();
    stack.push(op(a, b));
}

void empty_stack(ExpressionStack& stack) { stack.clear(); }
void no_operation(ExpressionStack&) {}

void logical_or(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) { return truth(a.x != 0 || b.x != 0); });
}
void logical_and(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) { return truth(!(a.x == 0 || b.x == 0)); });
}
void equal(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) { return truth(a.x == b.x); });
}
void not_equal(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) { return truth(!(a.x == b.x)); });
}
void less(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) { return truth(a.x < b.x); });
}
void less_equal(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) { return truth(a.x <= b.x); });
}
void greater(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) { return truth(a.x > b.x); });
}
void greater_equal(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) { return truth(a.x >= b.x); });
}
void add(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) {
        return narrow(Wide(a.x) + b.x, Wide(a.y) + b.y, Wide(a.z) + b.z);
    });
}
void subtract(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) {
        return narrow(Wide(a.x) - b.x, Wide(a.y) - b.y, Wide(a.z) - b.z);
    });
}
void multiply(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) {
        return narrow(Wide(a.x) * b.x, Wide(a.y) * b.y, Wide(a.z) * b.z);
    });
}
void divide(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) {
        return narrow(Wide(a.x) / b.x, Wide(a.y) / b.y, Wide(a.z) / b.z);
    });
}

void negate(ExpressionStack& s) {
    const Vector3 a = s.pop();
    s.push(Vector3{-a.x, -a.y, -a.z});
}
void logical_not(ExpressionStack& s) { s.push(truth(s.pop().x == 0)); }
// Double suffices here: one float argument, one rounding to float.
void sine(ExpressionStack& s) { s.push(static_cast<float>(std::sin(double{s.pop().x}))); }
void cosine(ExpressionStack& s) { s.push(static_cast<float>(std::cos(double{s.pop().x}))); }

void vector(ExpressionStack& s) {
    const Vector3 c = s.pop();
    const Vector3 b = s.pop();
    const Vector3 a = s.pop();
    s.push(Vector3{a.x, b.x, c.x});
}
void normal(ExpressionStack& s) {
    const Vector3 a = s.pop();
    const Wide length = wide_length(a);
    if (length < Wide(0.0001)) {
        s.push(0.0f);
        return;
    }
    const Wide scale = 1 / length;
    s.push(narrow(a.x * scale, a.y * scale, a.z * scale));
}
void length(ExpressionStack& s) { s.push(static_cast<float>(wide_length(s.pop()))); }

// One draw of 0..32767 from the engine's generator, shared with every other
// user of randomness.
void random_fraction(ExpressionStack& s) {
    const int draw = random_draw();
    s.push(static_cast<float>(Wide(draw) * (Wide(1) / 32767)));
}

void test(ExpressionStack& s) {
    const Vector3 c = s.pop();
    const Vector3 b = s.pop();
    const Vector3 a = s.pop();
    s.push(a.x != 0 ? b : c);
}
void absolute(ExpressionStack& s) { s.push(std::fabs(s.pop().x)); }
void component_x(ExpressionStack& s) { s.push(s.pop().x); }
void component_y(ExpressionStack& s) { s.push(s.pop().y); }
void component_z(ExpressionStack& s) { s.push(s.pop().z); }
void dot(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) {
        return number(static_cast<float>(Wide(a.x) * b.x + Wide(a.y) * b.y + Wide(a.z) * b.z));
    });
}
void cross(ExpressionStack& s) {
    binary(s, [](const Vector3& a, const Vector3& b) {
        return narrow(Wide(a.y) * b.z - Wide(a.z) * b.y, Wide(a.z) * b.x - Wide(a.x) * b.z,
                      Wide(a.x) * b.y - Wide(a.y) * b.x);
    });
}
// Limits from above; the lower bound counts only when it exceeds the upper one.
void clamp(ExpressionStack& s) {
    const Vector3 c = s.pop();
    const Vector3 b = s.pop();
    const Vector3 a = s.pop();
    s.push(a.x < c.x ? a.x : (c.x < b.x ? b.x : c.x));
}

}  // namespace

std::span<const BuiltinFunction> builtin_functions() {
    struct Builtin {
        const char* name;
        ExpressionCallback callback;
        int precedence;
    };
    static constexpr Builtin builtins[] = {
        {";", empty_stack, 0},     {",", no_operation, 1},     {"||", logical_or, 4},   {"or", logical_or, 4},
        {"&&", logical_and, 5},    {"and", logical_and, 5},    {"==", equal, 9},        {"!=", not_equal, 9},
        {"<>", not_equal, 9},      {"<", less, 10},            {"<=", less_equal, 10},  {">", greater, 10},
        {">=", greater_equal, 10}, {"+", add, 12},             {"-", subtract, 12},     {"*", multiply, 13},
        {"/", divide, 13},         {"u-", negate, 16},         {"u+", no_operation, 16}, {"!", logical_not, 16},
        {"not", logical_not, 16},  {"sin", sine, 17},          {"cos", cosine, 17},     {"vector", vector, 17},
        {"normal", normal, 17},    {"dir", normal, 17},        {"length", length, 17},  {"len", length, 17},
        {"rnd", random_fraction, 17}, {"test", test, 17},      {"abs", absolute, 17},   {"x", component_x, 17},
        {"y", component_y, 17},    {"z", component_z, 17},     {"dot", dot, 17},        {"cross", cross, 17},
        {"clamp", clamp, 17},
    };
    static const auto table = [] {
        std::array<BuiltinFunction, std::size(builtins)> out{};
        for (std::size_t i = 0; i < std::size(builtins); ++i) {
            const Builtin& entry = builtins[i];
            out[i] = {entry.name, entry.callback, entry.precedence, entry.callback == random_fraction};
        }
        return out;
    }();
    return table;
}

}  // namespace kvr
