// A small assembler and disassembler of byte code for tests: programs are
// written in a readable form instead of byte lists.
//
// One instruction a line, operands separated by blanks or commas, ';' starts
// a comment:
//
//   loop:                         ; a label is the offset of what follows
//       push_local 0              ; u8 and u16 operands: decimal
//       push_number 1.5           ; f32: any float text strtof reads
//       jump_if_false done        ; offsets: a label or a number
//       get_member size           ; names: a word or a "quoted text"
//       push_string "a\"b\n"      ; texts: \" \\ \n \t \xHH escapes
//       declare_function body f   ; offset, then name
//       .byte 48 0                ; raw bytes (invalid opcodes, padding)
//
// assemble() throws std::invalid_argument "line N: ..." on bad input.
// disassemble() writes one line per instruction in the same form (names and
// texts quoted, offsets as numbers, interned names as their text), so that
// text-form code assembles back to the same bytes; it throws
// std::out_of_range when an operand runs past the end.
#pragma once

#include <charconv>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "script/language/opcodes.h"
#include "script/language/operands.h"

namespace kvr::script::test {

struct Assembly {
    CodeBytes code;
    std::map<std::string, std::uint32_t, std::less<>> labels;
};

namespace detail {

struct Token {
    std::string text;
    bool quoted = false;
};

inline std::vector<Token> split_line(std::string_view line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        Token token;
        if (c == '"') {
            token.quoted = true;
            for (++i;; ++i) {
                if (i >= line.size()) throw std::invalid_argument("unterminated text");
                char d = line[i];
                if (d == '"') break;
                if (d == '\\' && i + 1 < line.size()) {
                    const char e = line[++i];
                    if (e == 'n') {
                        d = '\n';
                    } else if (e == 't') {
                        d = '\t';
                    } else if (e == 'x' && i + 2 < line.size()) {
                        d = static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16));
                        i += 2;
                    } else {
                        d = e;
                    }
                }
                token.text += d;
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != ';' &&
                   line[i] != '\r') {
                token.text += line[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

inline std::uint32_t parse_unsigned(const std::string& text, std::uint32_t limit) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > limit) {
        throw std::invalid_argument("bad number '" + text + "' (at most " + std::to_string(limit) + ")");
    }
    return value;
}

inline Opcode parse_opcode(const std::string& word) {
    for (std::uint32_t op = 0; op < opcode_count; ++op) {
        if (opcode_info[op].name == word) return static_cast<Opcode>(op);
    }
    throw std::invalid_argument("unknown opcode '" + word + "'");
}

}  // namespace detail

inline Assembly assemble(std::string_view source) {
    Assembly out;
    struct Fixup {
        std::size_t position;
        std::string label;
        int line;
    };
    std::vector<Fixup> fixups;
    int line_number = 0;
    std::istringstream lines{std::string(source)};
    for (std::string line; std::getline(lines, line);) {
        ++line_number;
        try {
            std::vector<detail::Token> tokens = detail::split_line(line);
            std::size_t next = 0;
            while (next < tokens.size() && !tokens[next].quoted && tokens[next].text.ends_with(':')) {
                const std::string label = tokens[next].text.substr(0, tokens[next].text.size() - 1);
                if (!out.labels.emplace(label, static_cast<std::uint32_t>(out.code.size())).second) {
                    throw std::invalid_argument("label '" + label + "' defined twice");
                }
                ++next;
            }
            if (next == tokens.size()) continue;
            const std::string& word = tokens[next++].text;
            std::vector<detail::Token> operands(tokens.begin() + static_cast<std::ptrdiff_t>(next),
                                                tokens.end());

            if (word == ".byte") {
                for (const detail::Token& byte : operands) {
                    out.code.push_back(static_cast<std::uint8_t>(detail::parse_unsigned(byte.text, 255)));
                }
                continue;
            }
            const Opcode op = detail::parse_opcode(word);
            const Operands layout = info(op).operands;
            const std::size_t wanted = layout == Operands::none ? 0 : layout == Operands::offset_name ? 2 : 1;
            if (operands.size() != wanted) {
                throw std::invalid_argument(word + " takes " + std::to_string(wanted) + " operand(s)");
            }
            out.code.push_back(static_cast<std::uint8_t>(op));
            auto put_u32 = [&out](std::uint32_t value) {
                out.code.resize(out.code.size() + 4);
                write_u32(out.code.data() + out.code.size() - 4, value);
            };
            auto put_offset = [&](const detail::Token& token) {
                const char first = token.text.empty() ? ' ' : token.text[0];
                if (first >= '0' && first <= '9') {
                    put_u32(detail::parse_unsigned(token.text, 0xFFFFFFFFu));
                } else {
                    fixups.push_back({out.code.size(), token.text, line_number});
                    put_u32(0);
                }
            };
            switch (layout) {
                case Operands::none:
                    break;
                case Operands::u8:
                    out.code.push_back(
                        static_cast<std::uint8_t>(detail::parse_unsigned(operands[0].text, 255)));
                    break;
                case Operands::u16: {
                    out.code.resize(out.code.size() + 2);
                    write_u16(out.code.data() + out.code.size() - 2,
                              static_cast<std::uint16_t>(detail::parse_unsigned(operands[0].text, 0xFFFF)));
                    break;
                }
                case Operands::offset:
                    put_offset(operands[0]);
                    break;
                case Operands::f32: {
                    char* end = nullptr;
                    const float value = std::strtof(operands[0].text.c_str(), &end);
                    if (operands[0].text.empty() || *end != '\0')
                        throw std::invalid_argument("bad number '" + operands[0].text + "'");
                    put_u32(std::bit_cast<std::uint32_t>(value));
                    break;
                }
                case Operands::name:
                case Operands::string:
                    append_text_operand(out.code, operands[0].text);
                    break;
                case Operands::offset_name:
                    put_offset(operands[0]);
                    append_text_operand(out.code, operands[1].text);
                    break;
                case Operands::invalid:
                    break;
            }
        } catch (const std::invalid_argument& error) {
            throw std::invalid_argument("line " + std::to_string(line_number) + ": " + error.what());
        }
    }
    for (const Fixup& fixup : fixups) {
        const auto label = out.labels.find(fixup.label);
        if (label == out.labels.end()) {
            throw std::invalid_argument("line " + std::to_string(fixup.line) + ": unknown label '" +
                                        fixup.label + "'");
        }
        write_u32(out.code.data() + fixup.position, label->second);
    }
    return out;
}

inline CodeBytes assemble_code(std::string_view source) { return assemble(source).code; }

// One decoded instruction of a checked walk.
struct Instruction {
    std::uint32_t offset;  // of the opcode byte
    std::uint8_t opcode;   // may be invalid (48-255)
    std::uint32_t size;    // opcode and operands; 1 for an invalid opcode
};

// Walks the code from offset 0, checking that every operand lies inside it.
inline std::vector<Instruction> walk(const CodeBytes& code) {
    std::vector<Instruction> out;
    std::size_t at = 0;
    auto fail = [&at]() { throw std::out_of_range("operand past the end at " + std::to_string(at)); };
    while (at < code.size()) {
        const std::uint8_t byte = code[at];
        std::size_t size = 1;
        if (is_valid_opcode(byte)) {
            const Operands layout = opcode_info[byte].operands;
            std::size_t operand = at + 1 + fixed_operand_size(layout);
            if (operand > code.size()) fail();
            if (layout == Operands::name || layout == Operands::string || layout == Operands::offset_name) {
                std::size_t text_size = 0;
                if (layout != Operands::string && operand < code.size() && code[operand] == 0) {
                    if (operand + 5 > code.size()) fail();
                    text_size = code[operand + 4];
                } else {
                    std::size_t end = operand;
                    while (end < code.size() && code[end] != 0) ++end;
                    if (end == code.size()) fail();
                    text_size = text_operand_size(end - operand);
                }
                operand += text_size;
                if (operand > code.size()) fail();
            }
            size = operand - at;
        }
        out.push_back({static_cast<std::uint32_t>(at), byte, static_cast<std::uint32_t>(size)});
        at += size;
    }
    return out;
}

inline std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[(c >> 4) & 0xF];
            out += digits[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

inline std::string disassemble(const CodeBytes& code) {
    std::ostringstream out;
    for (const Instruction& instruction : walk(code)) {
        if (!is_valid_opcode(instruction.opcode)) {
            out << ".byte " << unsigned{instruction.opcode} << '\n';
            continue;
        }
        const OpcodeInfo& op = opcode_info[instruction.opcode];
        const std::uint8_t* p = code.data() + instruction.offset + 1;
        auto name_text = [](const std::uint8_t* q) {
            return is_interned_name(q) ? idstring::text(interned_name_id(q)) : std::string(operand_text(q));
        };
        out << op.name;
        switch (op.operands) {
            case Operands::u8:
                out << ' ' << unsigned{p[0]};
                break;
            case Operands::u16:
                out << ' ' << read_u16(p);
                break;
            case Operands::offset:
                out << ' ' << read_u32(p);
                break;
            case Operands::f32: {
                char text[32];
                const auto result =
                    std::to_chars(text, text + sizeof text, read_f32(p));  // shortest exact form
                out << ' ' << std::string_view(text, static_cast<std::size_t>(result.ptr - text));
                break;
            }
            case Operands::name:
                out << ' ' << quoted(name_text(p));
                break;
            case Operands::string:
                out << ' ' << quoted(operand_text(p));
                break;
            case Operands::offset_name:
                out << ' ' << read_u32(p) << ' ' << quoted(name_text(p + 4));
                break;
            case Operands::none:
            case Operands::invalid:
                break;
        }
        out << '\n';
    }
    return out.str();
}

}  // namespace kvr::script::test
