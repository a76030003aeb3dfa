// Splitting a command line into its program and arguments.
//
// Scripts hand the program one command line ("tool.exe -x \"a b\""); the
// process layer starts the program without a shell, so the words are split
// here by the rules Windows programs use for their command lines: words are
// separated by spaces and tabs; a double quote starts or ends a quoted
// stretch in which spaces belong to the word; 2n backslashes before a quote
// give n backslashes and the quote acts, 2n+1 give n backslashes and a
// literal quote; other backslashes are literal (so "C:\dir\" paths keep
// theirs); "" inside a quoted stretch gives a literal quote. Nothing else is
// special: no variables, globbing, redirection or command separators.
//
// Pure; any thread. Never throws beyond std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvr {

std::vector<std::string> split_command_line(std::string_view line);

}  // namespace kvr
