#include "application/level_script_check.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "utility/text/near_name.h"

namespace {

// The functions the application calls, in the order it calls them.
constexpr std::array<std::string_view, 4> called = {"init", "update", "paused_update", "render"};

bool is_called(std::string_view name) {
    return std::find(called.begin(), called.end(), name) != called.end();
}

}  // namespace

std::vector<std::string> level_script_warnings(const std::vector<std::string>& functions) {
    std::vector<std::string> sorted = functions;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string_view> others;
    bool has_any = false;
    for (const std::string& name : sorted) {
        if (is_called(name))
            has_any = true;
        else
            others.push_back(name);
    }
    std::vector<std::string> warnings;
    if (!has_any) {
        warnings.push_back(
            "The level script has no function init() or update(), so nothing of it runs (the game goes on "
            "until it is asked to end)");
    }
    for (const std::string_view name : called) {
        if (std::binary_search(sorted.begin(), sorted.end(), name)) continue;
        const std::string near = kvr::nearest_name(name, others);
        if (!near.empty()) {
            warnings.push_back("The level script has no function " + std::string(name) + "(), so its " +
                               near + "() is never called (did you mean " + std::string(name) + "?)");
        }
    }
    return warnings;
}
