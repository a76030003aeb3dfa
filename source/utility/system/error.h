// The engine's own runtime error.
//
// Core and file-system code throw kvr::ErrorWithCStack for failures that end
// an operation; several subsystems derive their errors from it. Messages
// carry the component's bracketed prefix where the thrower has one. The C
// stack text is kept for the crash report's sake and is always empty: the
// report then leaves its "C STACK:" section out.
#pragma once

#include <stdexcept>
#include <string>

namespace kvr {

class ErrorWithCStack : public std::runtime_error {
public:
    explicit ErrorWithCStack(const std::string& message) : std::runtime_error(message) {}
    explicit ErrorWithCStack(const char* message) : std::runtime_error(message) {}

    // The C call-stack text of the error: always empty.
    std::string c_stack() const { return {}; }
};

}  // namespace kvr
