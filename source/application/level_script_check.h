// What a level script lacks that its author surely meant it to have.
//
// The application calls a level script's "init" when the level loads and
// its "update", "paused_update" and "render" each frame, and skips each
// that the script does not have. A script with none of them does nothing
// at all (the game then runs until it is asked to end), and one whose
// "inti" was meant as "init" is never called: both are said, once, when
// the level loads.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <vector>

// The warnings for a level script whose top-level functions are `functions`
// (without the file; one text each): none when it has one of the functions
// the application calls and no near name of a missing one.
std::vector<std::string> level_script_warnings(const std::vector<std::string>& functions);
