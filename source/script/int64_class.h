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

#include "script/script_value.h"
#include "script/value_store.h"

namespace kvr::script {

class ClassInt64 final : public ScriptClass {
public:
    static ClassInt64& instance();
    static ScriptValue make_value(std::int64_t n);
    std::int64_t value(std::uint32_t payload) { return store_.at(static_cast<std::int32_t>(payload)); }

    void add_ref(std::uint32_t payload) override;
    void release(std::uint32_t payload) override;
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

    ValueStore<std::int64_t>& store() { return store_; }

private:
    std::int64_t operand(const ScriptValue& right);

    ValueStore<std::int64_t> store_;
};

}  // namespace kvr::script
