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
// Nothing throws once a layer is installed. Main thread (the time
// conversion is reentrant).
//
// The engine names what it needs here as the HostLayer; the platform's
// system role implements it and installs it at start-up. Every call below
// goes to the installed layer and throws std::logic_error "[Platform] No
// host layer installed" when there is none.
#pragma once

#include <cstdint>
#include <string>

namespace kvr::platform {

std::string format_local_time(std::int64_t seconds_since_epoch, const std::string& format);
// Now, in seconds since the epoch.
std::int64_t current_time();
std::string computer_name();

// What the platform implements: the calls above, as they describe them.
class HostLayer {
public:
    virtual std::string format_local_time(std::int64_t seconds_since_epoch, const std::string& format) = 0;
    virtual std::int64_t current_time() = 0;
    virtual std::string computer_name() = 0;

protected:
    ~HostLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
HostLayer* install_host_layer(HostLayer* layer);

}  // namespace kvr::platform
