// Interning any bytes gives an id whose text is those bytes, and finds it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utility/text/idstring.h"

namespace fuzz::idstring {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto& table = kvr::script::idstring_table::instance();
    const std::int32_t id = table.intern(text);
    if (table.text(id) != text || table.find(text) != id) std::abort();
    return 0;
}

}  // namespace fuzz::idstring
