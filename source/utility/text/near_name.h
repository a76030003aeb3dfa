// Near names: what a mistyped name was probably meant to be, for messages
// such as "cant find member: fovv in type <Camera> (did you mean fov?)".
//
// Names compare without regard to ASCII case; the distance is the number of
// single-character insertions, deletions, substitutions and swaps of two
// neighbours that turn one into the other. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

// The edit distance described above.
std::size_t name_distance(std::string_view a, std::string_view b);

// The candidate nearest to `name` when it is near enough to be a slip: at
// most one edit for names up to four characters, two up to eight, three
// beyond. The first of equally near candidates wins; a candidate equal to
// the name (but for case) wins at once. Empty when none is near enough.
std::string nearest_name(std::string_view name, const std::vector<std::string_view>& candidates);

// " (did you mean <near>?)" for a near candidate, else the empty text.
std::string did_you_mean(std::string_view name, const std::vector<std::string_view>& candidates);

}  // namespace kvr
