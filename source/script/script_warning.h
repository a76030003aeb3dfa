// Warnings from native code that scripts call.
//
// A member that answers void or false when its file is missing or broken
// (the Parts fix such answers) still tells the user: warn prints one line on
// standard error, "[<component>] <script>(<line>): <text>", where the script
// position is the innermost script call in progress, as the script language
// locates it; without a running script (native callers, tools), only
// "[<component>] <text>".
//
// The script language fills the handler (registry.handlers<ScriptPosition>())
// at its registration; before that, no position is known. Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace kvr::script {

struct ScriptPosition {
    // "source(line)" of the innermost script call in progress, or empty.
    std::string (*calling)() = nullptr;
};

// The position as the process registry's handler answers it; empty
// without a handler or a running script.
std::string calling_position();

// The line as warn prints it, without the line feed. `where` is a script
// position kept from an earlier call (what an asynchronous read reports
// once it is done), by default the current one.
std::string warning_text(std::string_view component, std::string_view text,
                         const std::string& where = calling_position());

// Prints warning_text and a line feed on standard error.
void warn(std::string_view component, std::string_view text, const std::string& where = calling_position());

}  // namespace kvr::script
