// Errors of the script compiler.
//
// The scanner throws ScannerError, an unresolved name during generation
// ParserError, and a byte-code operand beyond its range GeneratorError. The
// parser turns each into a recorded compile error ("source(line):message");
// the loader throws the collected text. Each carries only its message.
#pragma once

#include <string>

#include "script/script_error.h"

namespace kvr::script {

class ScannerError : public TSBaseError {
public:
    explicit ScannerError(const std::string& message) : TSBaseError(message) {}
};

class ParserError : public TSBaseError {
public:
    explicit ParserError(const std::string& message) : TSBaseError(message) {}
};

class GeneratorError : public TSBaseError {
public:
    explicit GeneratorError(const std::string& message) : TSBaseError(message) {}
};

}  // namespace kvr::script
