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
#include <vector>

namespace kvr::script {

class ScriptValue;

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
// As warn, but a line said before is not said again: for lookups that a
// game repeats every frame (an effect a script plays at each landing, one a
// data file's key fires), whose mistake is the same each time.
void warn_once(std::string_view component, std::string_view text,
               const std::string& where = calling_position());

// A look-up by a name that the data must hold (a body, a material, a GUI
// object's path) that found nothing: said at the calling script's line,
// once per line and text, as "[<component>] <line>: <member>: No <kind>
// "<name>" in <owner>; <consequence> (did you mean <near>?)", the near name
// taken from `known` (utility/text/near_name.h), " in <owner>" left out
// when the owner is empty. The member still answers its nothing (void, -1,
// false): kept in silence, that answer ends the run later, elsewhere.
// Members whose point is to ask whether a thing exists (an index that
// answers -1 as its answer) say nothing, and their meanings say so.
void say_not_found(std::string_view component, std::string_view member, std::string_view kind,
                   std::string_view name, std::string_view owner, const std::vector<std::string_view>& known,
                   std::string_view consequence = "the answer is void");

// A text given where a function is wanted (`add("tick", 1)` for
// `add(tick, 1)`): a text calls nothing, so it is said at the script's line,
// "[Script] <line>: <member>: the function is given as the text "tick",
// which calls nothing (name the function without quotes); <consequence>",
// and answers true: the caller then keeps and calls nothing. A number, a
// boolean, a vector or a deleted object is refused alike ("the function is
// given as the number 1, which calls nothing; ..."), and so is a native
// object that answers no call ("... given as an object <ScriptVector>,
// which calls nothing; ..."). False for any other value (void
// included, which some members take as "no callback").
bool refuse_text_for_function(const ScriptValue& function, std::string_view member,
                              std::string_view consequence);

// Says, once per cache file, that the cache's content is used though its
// source is gone (a deleted source otherwise lives on unseen). Only where the
// source's folder still holds other files of the source's extension: a
// folder of caches alone is how a game ships without its sources, and says
// nothing. Paths are those of the global virtual file system.
void warn_cache_without_source(std::string_view component, const std::string& cache,
                               const std::string& source);

}  // namespace kvr::script
