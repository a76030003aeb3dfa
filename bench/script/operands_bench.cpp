// Operand decoding as the machine's loop does it: opcode byte, operand read,
// advance. Names are read after their first run, in the interned form.
#include <benchmark/benchmark.h>

#include <string>

#include "script/language/opcodes.h"
#include "script/language/operands.h"

namespace {

using namespace kvr::script;

CodeBytes sample_code() {
    CodeBytes code;
    auto put = [&code](Opcode op) { code.push_back(static_cast<std::uint8_t>(op)); };
    auto put_u32 = [&code](std::uint32_t value) {
        code.resize(code.size() + 4);
        write_u32(code.data() + code.size() - 4, value);
    };
    for (int i = 0; i < 256; ++i) {
        put(Opcode::push_local);
        code.push_back(static_cast<std::uint8_t>(i & 7));
        put(Opcode::push_number);
        put_u32(std::bit_cast<std::uint32_t>(static_cast<float>(i)));
        put(Opcode::get_member);
        append_text_operand(code, "member_" + std::to_string(i & 15));
        put(Opcode::add);
        put(Opcode::jump_if_false);
        put_u32(static_cast<std::uint32_t>(i));
        put(Opcode::push_global);
        code.resize(code.size() + 2);
        write_u16(code.data() + code.size() - 2, static_cast<std::uint16_t>(i));
    }
    put(Opcode::end);
    return code;
}

void BM_DecodeInstructions(benchmark::State& state) {
    CodeBytes code = sample_code();
    std::size_t instructions = 0;
    for (auto _ : state) {
        std::uint32_t sum = 0;
        std::uint8_t* ip = code.data();
        for (;;) {
            const auto op = static_cast<Opcode>(*ip++);
            if (op == Opcode::end) break;
            switch (op) {
                case Opcode::push_local:
                    sum += *ip++;
                    break;
                case Opcode::push_number:
                    sum += static_cast<std::uint32_t>(read_f32(ip));
                    ip += 4;
                    break;
                case Opcode::push_global:
                    sum += read_u16(ip);
                    ip += 2;
                    break;
                case Opcode::jump_if_false:
                    sum += read_u32(ip);
                    ip += 4;
                    break;
                case Opcode::get_member: {
                    const NameOperand name = take_name(ip);
                    sum += static_cast<std::uint32_t>(name.id.id());
                    ip += name.size;
                    break;
                }
                default:
                    break;
            }
            ++instructions;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(instructions));
}
BENCHMARK(BM_DecodeInstructions);

}  // namespace
