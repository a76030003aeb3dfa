// 64-bit integer values ("<int64>"): the results of native functions that
// answer a signed 64-bit integer.
//
// The payload is a slot of the class's store of integers; values are
// immutable, every operation makes a new value. Arithmetic with another
// int64 wraps modulo 2^64; any other right operand counts as its to_number
// truncated toward zero (saturated to the int64 range; NaN throws TSError).
// Division by zero and INT64_MIN / -1 throw TSError. The class object and
// its store are made on first use and never destroyed. Main thread only.
#pragma once

#include <cstdint>

#include "script/stored_class.h"

namespace kvr::script {

class ClassInt64 final : public StoredClass<std::int64_t> {
public:
    static ClassInt64& instance();
    static ScriptValue make_value(std::int64_t n);
    std::int64_t value(std::uint32_t payload) { return element(payload); }

    float to_number(std::uint32_t payload) override;
    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;
    ScriptValue add(std::uint32_t payload, ScriptValue right) override;
    ScriptValue subtract(std::uint32_t payload, ScriptValue right) override;
    ScriptValue multiply(std::uint32_t payload, ScriptValue right) override;
    ScriptValue divide(std::uint32_t payload, ScriptValue right) override;
    bool less(std::uint32_t payload, ScriptValue right) override;
    std::string type_name(std::uint32_t payload) override;

private:
    std::int64_t operand(const ScriptValue& right);
};

}  // namespace kvr::script
