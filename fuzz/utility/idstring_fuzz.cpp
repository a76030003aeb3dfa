// Interning any bytes gives an id whose text is those bytes, and finds it
// again. The table keeps every text for the life of the process, so the
// target interns new texts only until they hold some 64 MB; after that a
// text is interned only when the table holds it already. The target then
// runs at length without growing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utility/text/idstring.h"

namespace fuzz::idstring {

namespace {

// The texts' bytes and an allowance for each entry's own.
constexpr std::size_t interned_bytes_budget = std::size_t{64} << 20;
constexpr std::size_t entry_bytes = 64;
std::size_t interned_bytes = 0;

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto& table = kvr::script::idstring_table::instance();
    const std::int32_t found = table.find(text);
    if (found >= 0 && table.text(found) != text) std::abort();
    if (found < 0) {
        if (interned_bytes + size + entry_bytes > interned_bytes_budget) return 0;
        interned_bytes += size + entry_bytes;
    }
    const std::int32_t id = table.intern(text);
    if (table.text(id) != text || table.find(text) != id || (found >= 0 && id != found)) std::abort();
    return 0;
}

}  // namespace fuzz::idstring
