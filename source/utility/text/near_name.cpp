#include "utility/text/near_name.h"

#include <algorithm>
#include <limits>

#include "utility/text/ascii.h"

namespace kvr {

namespace {

std::size_t allowed_edits(std::size_t length) { return length <= 4 ? 1 : length <= 8 ? 2 : 3; }

}  // namespace

std::size_t name_distance(std::string_view a, std::string_view b) {
    // Three rows of the optimal-string-alignment table.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = ascii_lower(a[i - 1]) == ascii_lower(b[j - 1]);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && ascii_lower(a[i - 1]) == ascii_lower(b[j - 2]) &&
                ascii_lower(a[i - 2]) == ascii_lower(b[j - 1]))
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::string nearest_name(std::string_view name, const std::vector<std::string_view>& candidates) {
    const std::size_t allowed = allowed_edits(name.size());
    std::size_t best = std::numeric_limits<std::size_t>::max();
    std::string_view found;
    for (const std::string_view candidate : candidates) {
        // Far longer or shorter names cannot be near: skip the table.
        const std::size_t gap =
            candidate.size() > name.size() ? candidate.size() - name.size() : name.size() - candidate.size();
        if (gap > allowed || candidate.empty()) continue;
        const std::size_t distance = name_distance(name, candidate);
        if (distance < best && distance <= allowed) {
            best = distance;
            found = candidate;
            if (distance == 0) break;
        }
    }
    return std::string(found);
}

std::string did_you_mean(std::string_view name, const std::vector<std::string_view>& candidates) {
    const std::string near = nearest_name(name, candidates);
    return near.empty() ? std::string() : " (did you mean " + near + "?)";
}

}  // namespace kvr
