// Any bytes as a command line for a program: splitting never reads past the
// text, and no word holds a byte the line did not have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "utility/text/command_line.h"

namespace fuzz::command_line {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::size_t total = 0;
    for (const std::string& word : kvr::split_command_line(line)) {
        for (const char c : word)
            if (line.find(c) == std::string_view::npos) std::abort();
        total += word.size();
    }
    if (total > size) std::abort();
    return 0;
}

}  // namespace fuzz::command_line
