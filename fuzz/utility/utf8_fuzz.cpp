// Any bytes decode; once decoded, 16-bit text survives a round trip through
// UTF-8; and the float reader never reads past its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "utility/text/number_text.h"
#include "utility/text/utf8.h"

namespace fuzz::utf8 {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = kvr::utf8_to_wide(text);
    if (wide.size() > text.size()) std::abort();
    if (kvr::utf8_to_wide(kvr::wide_to_utf8(wide)) != wide) std::abort();
    std::size_t used = 0;
    if (kvr::parse_float_prefix(text, &used) && (used == 0 || used > text.size())) std::abort();
    return 0;
}

}  // namespace fuzz::utf8
