// What the host system tells about itself: the local time as text and the
// computer's name.
//
// format_local_time formats a moment (seconds since the epoch, as
// std::time answers) in the machine's time zone by the C library's
// strftime rules; a text longer than any fixed buffer is still answered
// whole (up to 256 characters for each character of the format), and only
// a format that expands to nothing, or further, answers the empty text.
// computer_name answers the host name, "unknown" when the system does not
// tell.
//
// Nothing throws. Main thread (the time conversion is reentrant).
//
// The engine names what it needs here; the platform layer implements it.
#pragma once

#include <cstdint>
#include <string>

namespace kvr::platform {

std::string format_local_time(std::int64_t seconds_since_epoch, const std::string& format);
// Now, in seconds since the epoch.
std::int64_t current_time();
std::string computer_name();

}  // namespace kvr::platform
