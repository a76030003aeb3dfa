// Any bytes as a command line (arguments split at NUL bytes, as the system
// hands them over): the option walk never reads past the arguments, and a
// value it keeps is one of them, unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/process_entry.h"

namespace {

bool is_argument(const std::vector<std::string>& arguments, const std::string& value) {
    for (const std::string& argument : arguments)
        if (argument == value) return true;
    return false;
}

}  // namespace

namespace fuzz::entry_options {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    const EntryOptions options = parse_entry_options(arguments);
    const bool kept_ok = (options.data_directory.empty() || is_argument(arguments, options.data_directory)) &&
                         (options.renderer_settings_file.empty() ||
                          is_argument(arguments, options.renderer_settings_file)) &&
                         (options.bad_argument.empty() || is_argument(arguments, options.bad_argument));
    if (!kept_ok) std::abort();
    return 0;
}

}  // namespace fuzz::entry_options
