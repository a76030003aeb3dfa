// Any text compiles to a program that evaluates to a value, or raises the
// expression language's error; nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utility/system/error.h"
#include "utility/text/expression.h"

namespace fuzz::expression {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // One context for the process: compiling and running leave it as it
    // was. One changeable variable keeps formulas that name it from folding;
    // each input starts it at the same value.
    static kvr::Expression context;
    static const std::int32_t v = context.add_variable("v", kvr::Vector3{});
    context.variable(v) = kvr::Vector3{1.0f, 2.0f, 3.0f};
    kvr::ExpressionProgram program;
    try {
        context.compile(text, "fuzz.xml", 1, program);
    } catch (const kvr::ErrorWithCStack& error) {
        if (std::string_view(error.what()).rfind("[Expression] ", 0) != 0) std::abort();
        return 0;
    }
    context.value(program);
    context.variable(v) = kvr::Vector3{-4.0f, 0.0f, 1e30f};
    context.number(program);
    return 0;
}

}  // namespace fuzz::expression
