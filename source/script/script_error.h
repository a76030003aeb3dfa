// Script errors.
//
// Every failure of a script operation is thrown, never returned: script
// value operations and native members throw TSError with a fixed English
// text; the compiler's and the machine's errors also derive from
// TSBaseError. Each error carries only its message, answered by what().
#pragma once

#include <stdexcept>
#include <string>

namespace kvr::script {

class TSBaseError : public std::runtime_error {
public:
    explicit TSBaseError(const std::string& message) : std::runtime_error(message) {}
};

class TSError : public TSBaseError {
public:
    explicit TSError(const std::string& message) : TSBaseError(message) {}
};

// A member lookup that was asked to throw found no such member.
class MemberNotFoundError : public TSError {
public:
    explicit MemberNotFoundError(const std::string& message) : TSError(message) {}
};

// What an error that names its own place derives from beside its class (a
// script's error raised inside a member that ran it): the binding passes it
// on as it is, naming no member of its own.
class PlacedError {
public:
    virtual ~PlacedError() = default;
};

[[noreturn]] void throw_error(const std::string& message);

}  // namespace kvr::script
