#include "script/language/operands.h"

#include <cassert>

namespace kvr::script {

void append_text_operand(CodeBytes& code, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    code.insert(code.end(), text.begin(), text.end());
    code.resize(code.size() + (text_operand_size(text.size()) - text.size()), 0);
}

namespace detail {

// Kept out of line: it runs once per name operand, the interned path on
// every later run.
NameOperand intern_name_operand(std::uint8_t* p) {
    const std::string_view text = operand_text(p);
    assert(!text.empty());
    const idstring id(text);
    const std::uint32_t size = text_operand_size(text.size());
    if (fits_interned_form(text.size(), id.id())) write_interned_name(p, id.id(), size);
    return {id, size};
}

}  // namespace detail

}  // namespace kvr::script
