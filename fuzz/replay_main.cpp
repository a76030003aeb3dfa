// Replays kept fuzz inputs through a target's entry without libFuzzer, so
// that every test build (g++ included) runs the seed corpora and the inputs
// that once failed:
//
//   fuzz_replay <target> <file or folder>...
//
// Every target is linked into this one program (fuzz_targets.h), and the
// first argument picks one. Each further argument is a file or a folder
// (every file below it, in name order); a folder that does not exist is
// skipped, so a target may have no regression inputs yet. Names each input
// on stderr before running it, so a crash names its input; fails when the
// target is unknown, when there is nothing to replay or when an input
// cannot be read. Like libFuzzer, calls the initialisation first
// (platform_init.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    const std::string_view name = argc > 1 ? argv[1] : "";
    const auto targets = fuzz::linked_targets();
    const auto target = std::find_if(targets.begin(), targets.end(),
                                     [&](const fuzz::Target& t) { return t.name == name; });
    if (target == targets.end()) {
        std::fprintf(stderr, "usage: %s <target> <file or folder>...\ntargets:", argv[0]);
        for (const fuzz::Target& t : targets) std::fprintf(stderr, " %.*s", static_cast<int>(t.name.size()), t.name.data());
        std::fprintf(stderr, "\n");
        return 1;
    }
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const fs::path path(argv[i]);
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::recursive_directory_iterator(path))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else if (fs::is_regular_file(path)) {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const fs::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.eof() && file.fail()) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s\n", path.c_str());
        // A block of exactly the input's size, as libFuzzer gives it, so the
        // address sanitizer sees a read past the end.
        const auto data = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), data.get());
        target->entry(data.get(), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
