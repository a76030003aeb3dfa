// Starting programs for the scripts' "system" member, behind a narrow
// interface.
//
// A command line is split into arguments at blanks (spaces and tabs); a
// double quote starts or ends a quoted stretch in which blanks belong to
// the argument, and the quotes themselves are dropped. The first argument
// names the program, looked up along PATH unless it holds a '/'. No shell
// runs, so nothing in the text is expanded or interpreted. The program
// inherits the environment, gets no other open files than the standard
// ones, and starts in the given folder.
//
// Nothing here throws. Main thread; a program not waited for is reaped by a
// thread of its own.
//
// The engine names what it needs here; the platform layer implements it.
#pragma once

#include <string>
#include <vector>

namespace kvr::platform {

std::vector<std::string> split_command_line(const std::string& command);

// -1 when the command is empty or the program cannot be started; 1 when
// started and not waited for; otherwise the program's exit status, or -1
// when it did not exit normally (a signal ended it) or the wait failed.
int run_program(const std::string& command, const std::string& working_directory, bool wait);

}  // namespace kvr::platform
