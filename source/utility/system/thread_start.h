// Why a thread did not start, in words a user can act on.
#pragma once

#include <string>
#include <system_error>

namespace kvr {

// The reason of the std::system_error that std::thread throws: the system's
// words, and the limit they mean where they mean one.
inline std::string thread_start_failure(const std::system_error& error) {
    std::string text = error.code().message();
    if (error.code() == std::errc::resource_unavailable_try_again)
        // Also what a stack that does not fit the memory limit gives.
        text +=
            " (the limit of the user's threads and processes, ulimit -u, or the process's memory limit, "
            "ulimit -v, is reached)";
    else if (error.code() == std::errc::not_enough_memory)
        text += " (no memory for its stack)";
    return text;
}

}  // namespace kvr
