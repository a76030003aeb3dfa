// The compiler's whole output for every script source of the repository (test
// data, the demo, the compiler and scanner fuzz seeds): byte code, line
// table, listing with code positions, and messages must stay byte for byte
// what tests/data/compiler/digests.txt records. A change to the compiler's
// inside that alters none of them passes; any difference names the file.
//
// To record the digests anew (only when the output is meant to change):
//     TORVAN_WRITE_COMPILE_DIGESTS=<file> torvan_script_language_tests
//         --gtest_filter='CompileDigest.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/language/compiler/compile_support.h"

namespace kvr::script::test {
namespace {

const std::filesystem::path data_folder = TORVAN_TEST_DATA;
const std::filesystem::path repository = data_folder.parent_path().parent_path();

std::uint64_t fnv1a(const void* data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// "name parsed generated code lines listing messages".
std::string digest_line(const std::string& name, const std::string& source) {
    std::istringstream stream(source);
    StreamScanner scanner("t.tsf", stream);
    Parser parser(scanner);
    Generator generator;
    const bool parsed = parser.parse();
    const bool generated = parsed && parser.generate(generator);
    std::ostringstream listing;
    parser.print_listing(listing);
    const std::string listing_text = listing.str();
    const std::string& messages = parser.error_text();
    const auto& lines = generator.lines();
    return name + " " + (parsed ? "1" : "0") + " " + (generated ? "1" : "0") + " " +
           hex(fnv1a(generator.code().data(), generator.code().size())) + " " +
           hex(fnv1a(lines.data(), lines.size() * sizeof(lines[0]))) + " " +
           hex(fnv1a(listing_text.data(), listing_text.size())) + " " + hex(fnv1a(messages.data(), messages.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Many small functions, as the loading benchmark compiles them.
std::string generated_functions(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "f" + n + "(a, b) {\n    object x := a * 2 + b - " + n + ";\n    if (x > 10) { x := x - 1; }\n";
        text += "    return x + \"" + n + "\".size;\n}\n";
    }
    return text;
}

std::vector<std::string> current_digests() {
    std::vector<std::filesystem::path> files;
    auto gather = [&](const std::filesystem::path& folder, bool scripts_only) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && (!scripts_only || entry.path().extension() == ".tsf"))
                files.push_back(entry.path());
        }
    };
    gather(data_folder, true);
    gather(repository / "demo", true);
    gather(repository / "fuzz" / "corpus" / "compiler", false);
    gather(repository / "fuzz" / "corpus" / "scanner", false);
    std::vector<std::string> lines;
    for (const auto& file : files) {
        const std::string name = std::filesystem::relative(file, repository).generic_string();
        lines.push_back(digest_line(name, read_file(file)));
    }
    lines.push_back(digest_line("(generated functions)", generated_functions(300)));
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(CompileDigest, EveryScriptCompilesToWhatWasRecorded) {
    const std::vector<std::string> actual = current_digests();
    if (const char* target = std::getenv("TORVAN_WRITE_COMPILE_DIGESTS")) {
        std::ofstream out(target);
        for (const std::string& line : actual) out << line << '\n';
        GTEST_SKIP() << "digests written to " << target;
    }
    std::vector<std::string> recorded;
    std::istringstream in(read_file(data_folder / "compiler" / "digests.txt"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) recorded.push_back(line);
    }
    ASSERT_FALSE(recorded.empty());
    for (const std::string& line : actual) {
        EXPECT_TRUE(std::binary_search(recorded.begin(), recorded.end(), line)) << "differs or is new: " << line;
    }
    for (const std::string& line : recorded) {
        EXPECT_TRUE(std::binary_search(actual.begin(), actual.end(), line)) << "not produced any more: " << line;
    }
}

}  // namespace
}  // namespace kvr::script::test
