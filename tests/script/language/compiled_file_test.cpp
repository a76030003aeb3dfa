#include "script/language/compiled_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/language/assembler.h"
#include "script/language/compiler/compile_support.h"
#include "utility/files/Archive.h"

namespace kvr::script::test {
namespace {

// The file's bytes, written to a memory store.
std::string written(const CodeBytes& code, const std::vector<std::int32_t>* lines, const std::string& source) {
    auto* store = new MemoryDataStore;
    Archive archive("t.txe", store, 0, 0, true);
    write_compiled_file(archive, code.data(), static_cast<std::uint32_t>(code.size()),
                        lines != nullptr ? lines->data() : nullptr, source, FileStamp{3, 7});
    return {reinterpret_cast<const char*>(store->data()), static_cast<std::size_t>(store->size())};
}

struct ReadBack {
    CompiledFileStatus status;
    CompiledFile file;
    std::string reason;
};

ReadBack read(const std::string& bytes, bool read_lines = true) {
    Archive archive("t.txe", new ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                    static_cast<std::int64_t>(bytes.size()), false);
    ReadBack result{};
    result.status = read_compiled_file(archive, read_lines, result.file, result.reason);
    return result;
}

std::string u32(std::uint32_t value) {
    std::string bytes(4, '\0');
    write_u32(reinterpret_cast<std::uint8_t*>(bytes.data()), value);
    return bytes;
}

// The file ends with what it was compiled from (written here as size 3,
// time 7), which its header's last word announces.
TEST(CompiledFileTest, SmallestFileWithAndWithoutLineSection) {
    const CodeBytes code{0};
    const std::string header = std::string("TXE\0", 4) + u32(1);
    const std::string source = u32(3) + u32(0) + u32(7) + u32(0);
    EXPECT_EQ(written(code, nullptr, "a.tsf"), header + u32(0) + u32(1) + std::string(1, '\0') + source);

    const std::vector<std::int32_t> lines{0};
    const std::string expected = header + u32(20) + u32(1) + std::string(1, '\0') + std::string(3, '\0') +
                                 u32(0) + std::string("a.tsf\0", 6) + u32(0) + source;
    EXPECT_EQ(written(code, &lines, "a.tsf"), expected);
    for (const std::string& bytes : {written(code, nullptr, "a.tsf"), expected}) {
        const ReadBack back = read(bytes);
        ASSERT_EQ(back.status, CompiledFileStatus::loaded) << back.reason;
        EXPECT_TRUE(back.file.has_source_stamp);
        EXPECT_EQ(back.file.source, (FileStamp{3, 7}));
    }
    // A file of an earlier engine: no record, and its header says so.
    const ReadBack earlier = read(header + u32(0) + u32(0) + std::string(1, '\0'));
    ASSERT_EQ(earlier.status, CompiledFileStatus::loaded) << earlier.reason;
    EXPECT_FALSE(earlier.file.has_source_stamp);
    // A word there that is neither 0 nor 1 is no file of ours.
    EXPECT_EQ(read(header + u32(0) + u32(2) + std::string(1, '\0') + source).status,
              CompiledFileStatus::damaged);
}

TEST(CompiledFileTest, CodeOfWholeWordsNeedsNoPadding) {
    const CodeBytes code = assemble_code("push_void\npop\npush_void\nend");
    ASSERT_EQ(code.size(), 4u);
    const std::vector<std::int32_t> lines{3, 3, -1, 0};
    const std::string bytes = written(code, &lines, "s.tsf");
    EXPECT_EQ(bytes.substr(8, 4), u32(20));
    EXPECT_EQ(bytes.substr(20, 4), u32(0));
    EXPECT_EQ(bytes.size(), 20u + 4 + 6 + 16 + file_stamp_bytes);
}

// The compiler's code survives the trip byte for byte; only lines of 1 or
// more come back.
TEST(CompiledFileTest, CompiledProgramRoundTrip) {
    const Compilation compilation("class C { object v; get() { return v; } }\nf(x) {\n  return x + 1;\n}");
    ASSERT_TRUE(compilation.generated) << compilation.errors();
    const CodeBytes& code = compilation.generator.code();
    const std::vector<std::int32_t>& lines = compilation.generator.lines();
    const ReadBack back = read(written(code, &lines, "f.tsf"));
    ASSERT_EQ(back.status, CompiledFileStatus::loaded) << back.reason;
    ASSERT_EQ(back.file.code_size, code.size());
    EXPECT_EQ(std::memcmp(back.file.code.get(), code.data(), code.size()), 0);
    ASSERT_TRUE(back.file.lines);
    std::vector<std::pair<std::uint32_t, std::int32_t>> expected;
    for (std::uint32_t i = 0; i < lines.size(); ++i) {
        if (lines[i] >= 1) expected.emplace_back(i, lines[i]);
    }
    EXPECT_EQ(back.file.lines->entries(), expected);
    EXPECT_FALSE(read(written(code, &lines, "f.tsf"), false).file.lines);
    EXPECT_FALSE(read(written(code, nullptr, "f.tsf")).file.lines);
}

TEST(CompiledFileTest, FilesThatAreNotUsed) {
    const Compilation compilation("f() { return 1; }");
    const CodeBytes& code = compilation.generator.code();
    const std::string good = written(code, &compilation.generator.lines(), "f.tsf");
    const std::string bare = written(code, nullptr, "f.tsf");
    std::string other_section = good;
    other_section.replace(line_section_offset(static_cast<std::uint32_t>(code.size())), 4, u32(7));
    std::string bad_code = bare;
    bad_code[16] = static_cast<char>(200);

    struct Case {
        const char* name;
        std::string bytes;
        CompiledFileStatus status;
        const char* reason;
    };
    const Case cases[] = {
        {"wrong magic", "TXF" + bare.substr(3), CompiledFileStatus::wrong_magic, ""},
        {"too short for a magic", "TX", CompiledFileStatus::wrong_magic, ""},
        {"cut in the header", bare.substr(0, 10), CompiledFileStatus::damaged, "the file ends inside its header"},
        {"cut in the code", bare.substr(0, bare.size() - 1), CompiledFileStatus::damaged,
         "its code size does not fit the file"},
        {"huge code size", bare.substr(0, 4) + u32(0xFFFFFFF0) + bare.substr(8), CompiledFileStatus::damaged,
         "its code size does not fit the file"},
        {"cut in the line table", good.substr(0, good.size() - 1), CompiledFileStatus::damaged,
         "its line section does not fit the file"},
        {"section offset off its place", good.substr(0, 8) + u32(64) + good.substr(12), CompiledFileStatus::damaged,
         "its line section does not fit the file"},
        {"invalid opcode", bad_code, CompiledFileStatus::damaged, "invalid opcode at 0"},
        {"section word not 0", other_section, CompiledFileStatus::loaded, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ReadBack back = read(row.bytes);
        EXPECT_EQ(back.status, row.status);
        if (row.status == CompiledFileStatus::damaged) {
            EXPECT_EQ(back.reason, row.reason);
        }
        if (row.status != CompiledFileStatus::loaded) {
            EXPECT_FALSE(back.file.code);
        }
        EXPECT_FALSE(back.file.lines);
    }
}

TEST(CompiledFileTest, CodeCheck) {
    const std::string long_name(255, 'n');
    struct Case {
        const char* name;
        CodeBytes code;
        const char* problem;
    };
    const Case cases[] = {
        {"smallest program", {0}, ""},
        {"function and class", assemble_code(R"(
                declare_function body f
                begin_class C
                declare_variable v
                end_class
                end
            body:
                set_locals 1
                push_local 0
                jump_if_false other
                push_string "yes"
                end
            other:
                push_void
                end)"),
         ""},
        {"empty", {}, "the code is empty"},
        {"invalid opcode", {200}, "invalid opcode at 0"},
        {"number cut off", {6, 0, 0}, "operand cut off at 0"},
        {"string without its end", {7, 'a', 'b'}, "operand cut off at 0"},
        {"string padding cut off", {7, 'a', 0, 0}, "operand cut off at 0"},
        {"interned name", {2, 0, 1, 0, 0, 5, 0}, "name not in text form at 0"},
        {"name of 255 characters", assemble_code("declare_variable " + long_name + "\nend"),
         "name longer than 254 characters or cut off at 0"},
        {"falls off the end", assemble_code("push_void\npop"), "the code does not end with end or jump"},
        {"jump into an operand", assemble_code("jump 2\npush_number 1\nend"),
         "jump target outside the instructions at 0"},
        {"jump past the end", assemble_code("jump 99\nend"), "jump target outside the instructions at 0"},
        {"function entry elsewhere", assemble_code("declare_function body f\nend\nbody: push_void\nend"),
         "function entry is no set_locals instruction at 0"},
        {"pop of nothing", assemble_code("pop\nend"), "value stack underflow at 0"},
        {"underflow on one path", assemble_code(R"(
                push_true
                jump_if_true skip
                push_void
            skip:
                pop
                end)"),
         "value stack underflow at 7"},
        {"underflow in a loop", assemble_code("loop: push_void\nadd\njump loop"), "value stack underflow at 1"},
        {"underflow in a function only", assemble_code(R"(
                declare_function body f
                end
            body:
                set_locals 0
                call 0
                end)"),
         "value stack underflow at 13"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(verify_code(row.code.data(), static_cast<std::uint32_t>(row.code.size())), row.problem);
    }
}

}  // namespace
}  // namespace kvr::script::test
