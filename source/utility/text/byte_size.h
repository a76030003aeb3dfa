// A byte count as a fixed-width text with its unit, for statistics.
#pragma once

#include <cstdint>
#include <string>

namespace kvr {

// The value over the largest of 1,000,000,000 "GB", 1,000,000 "MB", 1,000 "KB"
// and 1 " B" that is not above max_divisor and that the value reaches (or that
// is 1, or below which the next divisor is under min_divisor): at most three
// significant digits, padded so that numbers and units line up, e.g.
// "  1.23 MB", " 12.3  MB", "123    MB", "999     B". Empty when no divisor
// qualifies. Statistics pass 1 and 1,000,000,000; 1,000 for both fixes "KB".
std::string format_byte_size(std::int64_t value, std::int32_t min_divisor, std::int32_t max_divisor);

}  // namespace kvr
