// The fuzz targets by name. Each fuzz/<folder>/<target>_fuzz.cpp defines its
// entry as fuzz::<target>::test_one_input, which libFuzzer's entry calls in
// the target's own program. The replay of a test build links every target
// into one program, which runs the target that its command line names;
// fuzz/CMakeLists.txt makes both the libFuzzer entry and the replay's list,
// so a target names no libFuzzer symbol and the targets' names cannot clash.
// The entry of a target that links the script values ends each input at
// the safe point (script/library_helper.h), as a frame ends, so that what
// the input retired is freed before the next one and libFuzzer's leak
// check sees each input whole; a target needs no call of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fuzz {

// Runs one input; answers 0 (libFuzzer's convention). A fault aborts.
using Entry = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    std::string_view name;  // the file's name without "_fuzz"
    Entry entry;
};

// Every target the replay links, in name order.
std::span<const Target> linked_targets();

}  // namespace fuzz
