#include "script/language/script_rte.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/language/compiled_file.h"
#include "script/language/compiler/compile_support.h"
#include "script/language/machine_stacks.h"
#include "script/language/machine_test_support.h"
#include "script/language/script_vm.h"
#include "script/string_class.h"
#include "support/data_tree.h"
#include "utility/files/file_writer.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/system/system_file.h"

namespace kvr::script::test {
namespace {

// Native functions that answer a fixed text, one per payload.
class TextFunction final : public ScriptClass {
public:
    static TextFunction& instance() {
        static TextFunction* const object = new TextFunction;
        return *object;
    }
    ScriptValue make(const char* text) {
        texts.push_back(text);
        return make_value(static_cast<std::uint32_t>(texts.size() - 1));
    }
    ScriptValue call(std::uint32_t payload, ArgumentList&) override {
        const std::string& text = texts.at(payload);
        if (text.rfind("throw ", 0) == 0) throw TSError(text.substr(6));
        return ClassString::make_value(text);
    }
    std::string type_name(std::uint32_t) override { return "<text function>"; }

    std::vector<std::string> texts;
};

// Native functions that run a function of a loaded script, one per
// payload; one that catches answers its error's text.
class CallBack final : public ScriptClass {
public:
    static CallBack& instance() {
        static CallBack* const object = new CallBack;
        return *object;
    }
    ScriptValue make(ScriptRTE::LoadedScript*& script, const char* function, bool catching) {
        targets.push_back({&script, function, catching});
        return make_value(static_cast<std::uint32_t>(targets.size() - 1));
    }
    ScriptValue call(std::uint32_t payload, ArgumentList&) override {
        const Target& target = targets.at(payload);
        try {
            return (*target.script)->call(idstring(target.function));
        } catch (const ScriptRTE::Error& error) {
            if (!target.catching) throw;
            return ClassString::make_value(error.what());
        }
    }
    std::string type_name(std::uint32_t) override { return "<call back>"; }

    struct Target {
        ScriptRTE::LoadedScript** script;
        const char* function;
        bool catching;
    };
    std::vector<Target> targets;
};

// A native function that answers the script position that called it.
class Where final : public ScriptClass {
public:
    static Where& instance() {
        static Where* const object = new Where;
        return *object;
    }
    ScriptValue make() { return make_value(0); }
    ScriptValue call(std::uint32_t, ArgumentList&) override {
        return ClassString::make_value(ScriptRTE::instance()->calling_position());
    }
    std::string type_name(std::uint32_t) override { return "<where>"; }
};

// A native object whose every member is a property that keeps the script
// position that assigned it (`spot.x := 1`), as a native setter's warning
// names it.
class Spot final : public ScriptClass {
public:
    static Spot& instance() {
        static Spot* const object = new Spot;
        return *object;
    }
    ScriptValue make() { return make_value(0); }
    ScriptValue get_member(std::uint32_t, idstring, bool) override { return make_value(1); }
    void assign(std::uint32_t, ScriptValue) override {
        assigned_at = ScriptRTE::instance()->calling_position();
    }
    std::string type_name(std::uint32_t) override { return "<spot>"; }
    std::string assigned_at;
};

// A native function that releases a loaded script, one per payload.
class Release final : public ScriptClass {
public:
    static Release& instance() {
        static Release* const object = new Release;
        return *object;
    }
    ScriptValue make(ScriptRTE::LoadedScript*& script) {
        targets.push_back(&script);
        return make_value(static_cast<std::uint32_t>(targets.size() - 1));
    }
    ScriptValue call(std::uint32_t payload, ArgumentList&) override {
        ScriptRTE::instance()->release_script(*targets.at(payload));
        return {};
    }
    std::string type_name(std::uint32_t) override { return "<release>"; }

    std::vector<ScriptRTE::LoadedScript**> targets;
};

// A native function that throws, one kind of exception per payload: the
// kinds a native member may throw besides the script's own error.
class Thrower final : public ScriptClass {
public:
    static Thrower& instance() {
        static Thrower* const object = new Thrower;
        return *object;
    }
    ScriptValue make(std::uint32_t kind) { return make_value(kind); }
    ScriptValue call(std::uint32_t payload, ArgumentList&) override {
        switch (payload) {
            case 0:
                return ScriptValue::from_int(std::vector<int>{1, 2}.at(2));
            case 1:
                throw std::length_error("[Thrower] too long");
            case 2:
                throw ErrorWithCStack("[Thrower] component failed");
            default:
                throw std::bad_alloc();
        }
    }
    std::string type_name(std::uint32_t) override { return "<thrower>"; }
};

class ScriptRTETest : public ::testing::Test {
protected:
    ~ScriptRTETest() override { stop(); }

    void start(std::int32_t mode) {
        stop();
        files_ = std::make_unique<VirtualFileSystem>();
        files_->mount_disk("/", data_.root());
        rte_ = std::make_unique<ScriptRTE>("\\data\\lib", mode);
    }
    void stop() {
        rte_.reset();
        files_.reset();
    }

    // Loads the script and calls f: its result, or the error text.
    std::string run(const std::string& path, Library* parent = nullptr, const char* function = "f") {
        try {
            ScriptRTE::LoadedScript* script = rte_->load_script(path, parent);
            const ScriptValue result = script->call(idstring(function));
            const std::string text = result.to_string();
            rte_->release_script(script);
            return text;
        } catch (const ScriptRTE::Error& error) {
            return error.what();
        }
    }

    void set_time(const std::string& relative, int seconds) {
        std::filesystem::last_write_time(
            data_.path(relative),
            std::filesystem::file_time_type(std::chrono::seconds(1'700'000'000 + seconds)));
    }

    kvr::test::DataTree data_;
    std::unique_ptr<VirtualFileSystem> files_;
    std::unique_ptr<ScriptRTE> rte_;
};

// Compiled from a different text than the source beside it, so a call
// tells which of the two ran.
std::string compiled_bytes(const char* source, bool with_lines, const FileStamp& made_from = {}) {
    const Compilation compilation(source);
    auto* store = new MemoryDataStore;
    Archive archive("s.txe", store, 0, 0, true);
    write_compiled_file(archive, compilation.generator.code().data(),
                        static_cast<std::uint32_t>(compilation.generator.code().size()),
                        with_lines ? compilation.generator.lines().data() : nullptr, "scripts\\s.tsf",
                        made_from);
    return {reinterpret_cast<const char*>(store->data()), static_cast<std::size_t>(store->size())};
}

std::optional<FileStamp> compiled_file_source_of(const std::string& bytes) {
    Archive archive("s.txe", new ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                    static_cast<std::int64_t>(bytes.size()), false);
    return compiled_file_source(archive);
}

// A compiled file is used while its source is the one it was compiled from,
// whatever their times say: an update unpacked with its archive's times
// gives a changed source a time before its compiled file's.
TEST_F(ScriptRTETest, SourceOrCompiledFileByStateAndMode) {
    const char* code = "f() { return \"compiled\"; }";
    // What the compiled file says of its source.
    enum Record { made_from_it, another, of_an_earlier_engine };
    enum Source { none, older, newer };
    struct Row {
        const char* name;
        Source source;
        Record record;
        // The compiled file's bytes from the good ones.
        std::string (*damage)(std::string);
        // Per mode 0..4: what f answered ("source", "compiled", or the
        // start of the error) and the compiled file afterwards ("kept",
        // "plain" without line table, "lines" with one).
        const char* results[5][2];
    };
    const auto whole = [](std::string bytes) { return bytes; };
    const auto magic = [](std::string bytes) { return "TXF" + bytes.substr(3); };
    const auto truncated = [](std::string bytes) { return bytes.substr(0, bytes.size() - 2); };
    const auto corrupt = [](std::string bytes) {
        bytes[16] = static_cast<char>(99);
        return bytes;
    };
    const char* no_source =
        "[ScriptRTE] Script scripts\\s has no source to compile, only the compiled file scripts\\s.txe";
    const char* unusable = "[ScriptRTE] Compiled script scripts\\s.txe cannot be used: ";
    const Row rows[] = {
        {"made from the source",
         older,
         made_from_it,
         whole,
         {{"compiled", "kept"},
          {"compiled", "kept"},
          {"compiled", "kept"},
          {"source", "plain"},
          {"source", "lines"}}},
        {"source changed, newer",
         newer,
         another,
         whole,
         {{"source", "kept"},
          {"source", "plain"},
          {"source", "lines"},
          {"source", "plain"},
          {"source", "lines"}}},
        {"source changed, older",
         older,
         another,
         whole,
         {{"source", "kept"},
          {"source", "plain"},
          {"source", "lines"},
          {"source", "plain"},
          {"source", "lines"}}},
        {"an earlier engine's file",
         older,
         of_an_earlier_engine,
         whole,
         {{"source", "kept"},
          {"source", "plain"},
          {"source", "lines"},
          {"source", "plain"},
          {"source", "lines"}}},
        {"only the compiled file",
         none,
         another,
         whole,
         {{"compiled", "kept"},
          {"compiled", "kept"},
          {"compiled", "kept"},
          {no_source, "kept"},
          {no_source, "kept"}}},
        {"only an earlier engine's file",
         none,
         of_an_earlier_engine,
         whole,
         {{"compiled", "kept"},
          {"compiled", "kept"},
          {"compiled", "kept"},
          {no_source, "kept"},
          {no_source, "kept"}}},
        {"bad magic",
         older,
         made_from_it,
         magic,
         {{"source", "kept"},
          {"source", "plain"},
          {"source", "lines"},
          {"source", "plain"},
          {"source", "lines"}}},
        {"truncated",
         older,
         made_from_it,
         truncated,
         {{"source", "kept"},
          {"source", "plain"},
          {"source", "lines"},
          {"source", "plain"},
          {"source", "lines"}}},
        {"corrupt code",
         older,
         made_from_it,
         corrupt,
         {{"source", "kept"},
          {"source", "plain"},
          {"source", "lines"},
          {"source", "plain"},
          {"source", "lines"}}},
        {"only a corrupt file",
         none,
         another,
         corrupt,
         {{unusable, "kept"},
          {unusable, "kept"},
          {unusable, "kept"},
          {no_source, "kept"},
          {no_source, "kept"}}},
        {"only a file of another kind",
         none,
         another,
         magic,
         {{unusable, "kept"},
          {unusable, "kept"},
          {unusable, "kept"},
          {no_source, "kept"},
          {no_source, "kept"}}},
    };
    for (const Row& row : rows) {
        for (std::int32_t mode = 0; mode < 5; ++mode) {
            SCOPED_TRACE(std::string(row.name) + ", mode " + std::to_string(mode));
            std::filesystem::remove_all(data_.path("scripts"));
            FileStamp source;
            if (row.source != none) {
                data_.write("scripts/s.tsf", "f() { return \"source\"; }\n");
                set_time("scripts/s.tsf", row.source == older ? 5 : 15);
                const platform::FileTime time = platform::modification_time(data_.path("scripts/s.tsf"));
                source = {time.size, time.ticks};
            }
            std::string txe =
                compiled_bytes(code, false, row.record == made_from_it ? source : FileStamp{7, 7});
            // A file of an earlier engine: no record, and a header that says so.
            if (row.record == of_an_earlier_engine) {
                txe.resize(txe.size() - file_stamp_bytes);
                txe[12] = 0;
            }
            txe = row.damage(txe);
            data_.write("scripts/s.txe", txe);
            set_time("scripts/s.txe", 10);
            start(mode);
            const std::string result = run("Scripts/S");
            const char* expected = row.results[mode][0];
            if (expected[0] == '[') {
                EXPECT_EQ(result.rfind(expected, 0), 0u) << result;
            } else {
                EXPECT_EQ(result, expected);
            }
            const std::string after = data_.read("scripts/s.txe");
            const std::string state = after == txe ? "kept"
                                      : read_u32(reinterpret_cast<const std::uint8_t*>(after.data()) + 8) == 0
                                          ? "plain"
                                          : "lines";
            EXPECT_EQ(state, row.results[mode][1]);
            // What it writes says what it was compiled from.
            if (state != "kept") EXPECT_EQ(compiled_file_source_of(after), source);
            for (const auto& entry : std::filesystem::directory_iterator(data_.path("scripts")))
                EXPECT_FALSE(is_partial_write(entry.path().string())) << entry.path();
            EXPECT_EQ(rte_->live_programs(), 0);
        }
    }
}

// A compiled file whose source was deleted beside other sources is a
// leftover: it still runs, and says so once. A folder of compiled files
// alone is a game shipped without its sources, and says nothing.
TEST_F(ScriptRTETest, ACompiledFileWhoseSourceIsGoneIsSaidOnceUnlessItsFolderHoldsNoSources) {
    const std::string compiled = compiled_bytes("f() { return \"compiled\"; }", false);
    const std::string said =
        "[ScriptRTE] scripts\\s.txe: its source scripts\\s.tsf is gone; the cache's content is "
        "used (delete s.txe if the source was removed on purpose)\n";
    struct Case {
        const char* folder;
        bool other_source;
        const char* first;
    };
    const Case cases[] = {{"scripts", true, said.c_str()}, {"shipped", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = c.folder;
        data_.write(folder + "/s.txe", compiled);
        data_.write(folder + "/t.txe", compiled);
        if (c.other_source) data_.write(folder + "/t.tsf", "f() { return \"source\"; }\n");
        // A new runtime loads the file anew; the warning stays said.
        for (const char* expected : {c.first, ""}) {
            start(1);
            testing::internal::CaptureStderr();
            EXPECT_EQ(run(folder + "/s"), "compiled");
            EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
        }
    }
}

TEST_F(ScriptRTETest, ProgramsAreSharedByNameAndUnloadedWithTheirLastHandle) {
    data_.write("scripts/a.tsf", "f() { return \"a\"; }");
    data_.write("scripts/b.tsf", "f() { return \"b\"; }");
    start(0);
    ScriptRTE::LoadedScript* first = rte_->load_script("Scripts/A", nullptr);
    ScriptRTE::LoadedScript* second = rte_->load_script("scripts\\a", nullptr);
    ASSERT_EQ(first->program(), second->program());
    const std::int32_t program = first->program();
    EXPECT_EQ(rte_->program_count(program), 2);
    EXPECT_EQ(rte_->program(program).source_path, "scripts\\a.tsf");
    rte_->release_script(first);
    EXPECT_EQ(rte_->find_program("scripts/a"), program);
    EXPECT_EQ(second->call(idstring("f")).to_string(), "a");
    rte_->release_script(second);
    rte_->release_script(second);  // no longer issued: ignored
    rte_->release_script(nullptr);
    EXPECT_EQ(rte_->live_programs(), 0);
    EXPECT_EQ(rte_->find_program("scripts/a"), -1);

    // The freed record serves the next program.
    ScriptRTE::LoadedScript* other = rte_->load_script("scripts/b", nullptr);
    EXPECT_EQ(other->program(), program);
    EXPECT_TRUE(other->call(idstring("missing")).is_void());
    rte_->release_script(other);

    ScriptRTE::LoadedScript* text1 = rte_->load_script_text("f() { return 1; }");
    ScriptRTE::LoadedScript* text2 = rte_->load_script_text("f() { return 1; }");
    EXPECT_NE(text1->program(), text2->program());
    rte_->release_script(text1);
    rte_->release_script(text2);

    EXPECT_EQ(run("scripts/none"), "Script: scripts\\none not found!");
    data_.write("scripts/bad.tsf", "f() {");
    EXPECT_EQ(run("scripts/bad").find("scripts\\bad.tsf"), 0u);
    EXPECT_EQ(rte_->live_programs(), 0);
}

TEST_F(ScriptRTETest, ErrorAndStackTextsCarryTheFailingLines) {
    TestLibrary root;
    root.members["boom"] = TextFunction::instance().make("throw boom failed");
    data_.write("scripts/e.tsf", std::string(11, '\n') + "f() { return 1(); }\n");
    data_.write("scripts/n.tsf",
                "import boom;\n"
                "a() {\n  return b();\n}\n"
                "b() {\n  return c();\n}\n"
                "c() {\n  object x := 1;\n  return boom(x);\n}\n");
    start(1);
    rte_->set_root_library(&root);
    EXPECT_EQ(run("scripts/e"), "scripts\\e.tsf(12): cant call this thing (type: <number>)");
    // A native function fails inside a call: the line of the call.
    EXPECT_EQ(run("scripts/n", nullptr, "a"), "scripts\\n.tsf(10): boom failed");
    EXPECT_EQ(rte_->script_stack_text(), "\tscripts\\n.tsf(10)\n\tscripts\\n.tsf(6)\n\tscripts\\n.tsf(3)\n");
    // Each call from native code starts a new stack.
    EXPECT_EQ(run("scripts/n", nullptr, "c"), "scripts\\n.tsf(10): boom failed");
    EXPECT_EQ(rte_->script_stack_text(), "\tscripts\\n.tsf(10)\n");

    // A script run from native code inside a run: its error's stack goes on
    // from the calls that led to the native call.
    ScriptRTE::LoadedScript* nested = nullptr;
    root.members["back"] = CallBack::instance().make(nested, "inner", false);
    root.members["caught"] = CallBack::instance().make(nested, "outer", true);
    data_.write("scripts/r.tsf",
                "import back;\n"
                "import caught;\n"
                "a() {\n  return b();\n}\n"
                "b() {\n  return back();\n}\n"
                "inner() {\n  return 1();\n}\n"
                "c() {\n  caught();\n  return 2();\n}\n"
                "outer() {\n  return inner();\n}\n");
    nested = rte_->load_script("scripts/r", nullptr);
    const auto error_of = [&](const char* function) -> std::string {
        try {
            nested->call(idstring(function));
        } catch (const ScriptRTE::Error& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_EQ(error_of("a"), "scripts\\r.tsf(10): cant call this thing (type: <number>)");
    EXPECT_EQ(rte_->script_stack_text(), "\tscripts\\r.tsf(10)\n\tscripts\\r.tsf(7)\n\tscripts\\r.tsf(4)\n");
    // A native function that catches a script's error and goes on leaves
    // none of its positions behind.
    EXPECT_EQ(error_of("c"), "scripts\\r.tsf(14): cant call this thing (type: <number>)");
    EXPECT_EQ(rte_->script_stack_text(), "\tscripts\\r.tsf(14)\n");
    rte_->release_script(nested);

    // Mode 1 saved no line table: the position has no line.
    start(1);
    EXPECT_EQ(run("scripts/e"), "scripts\\e.tsf(-1): cant call this thing (type: <number>)");
    start(2);
    rte_->set_skip_line_tables(true);
    std::filesystem::remove(data_.path("scripts/e.txe"));
    EXPECT_EQ(run("scripts/e"), "scripts\\e.tsf(12): cant call this thing (type: <number>)");
    EXPECT_EQ(run("scripts/e"), "scripts\\e.tsf(12): cant call this thing (type: <number>)");
    start(2);
    rte_->set_skip_line_tables(true);
    EXPECT_EQ(run("scripts/e"), "scripts\\e.tsf(-1): cant call this thing (type: <number>)");

    ScriptRTE::LoadedScript* text = rte_->load_script_text("f() {\n  return 1();\n}");
    try {
        text->call(idstring("f"));
        ADD_FAILURE() << "no error";
    } catch (const ScriptRTE::Error& error) {
        EXPECT_STREQ(error.what(), "<string>(2): cant call this thing (type: <number>)");
    }
    rte_->release_script(text);
    // Positions of no loaded program.
    position_stack.clear();
    const std::uint8_t stray = 0;
    position_stack.push(&stray);
    EXPECT_EQ(rte_->script_stack_text(), "\t?\?\?(0)\n");
    EXPECT_EQ(rte_->format_error(VMError("lost", &stray)), "?\?\?(-1): lost");
    position_stack.clear();
}

// Whatever a native member throws is the script's error at the line that
// called it, and the script goes on running.
TEST_F(ScriptRTETest, NativeMembersErrorsOfAnyKindNameTheScriptsLine) {
    TestLibrary root;
    for (const std::uint32_t kind : {0u, 1u, 2u, 3u})
        root.members["throws" + std::to_string(kind)] = Thrower::instance().make(kind);
    data_.write("scripts/t.tsf",
                "import throws0; import throws1; import throws2; import throws3;\n"
                "past_end() {\n  return \"hello\"(6);\n}\n"
                "before_start() {\n  return \"hello\".substring(-1);\n}\n"
                "range() {\n  return throws0();\n}\n"
                "length() {\n  return throws1();\n}\n"
                "component() {\n  return throws2();\n}\n"
                "memory() {\n  object s := \"x\";\n  return s + throws3();\n}\n"
                "good() {\n  return 7;\n}\n");
    start(1);
    rte_->set_root_library(&root);
    ScriptRTE::LoadedScript* const script = rte_->load_script("scripts/t", nullptr);
    const struct {
        const char* function;
        std::string error;  // "<place>" stands for the script's file and line
    } cases[] = {
        {"past_end", "<place>(3): invalid string position"},
        {"before_start", "<place>(6): invalid string position"},
        {"range", std::string("<place>(9): ") +
                      [] {
                          try {
                              (void)std::vector<int>{1, 2}.at(2);
                          } catch (const std::out_of_range& error) {
                              return std::string(error.what());
                          }
                          return std::string();
                      }()},
        {"length", "[Thrower] <place>(12): too long"},
        {"component", "[Thrower] <place>(15): component failed"},
        {"memory", "<place>(19): std::bad_alloc"},
    };
    for (const auto& c : cases) {
        try {
            script->call(idstring(c.function));
            ADD_FAILURE() << c.function << ": no error";
        } catch (const ScriptRTE::Error& error) {
            std::string expected = c.error;
            expected.replace(expected.find("<place>"), 7, "scripts\\t.tsf");
            EXPECT_EQ(error.what(), expected) << c.function;
        }
        EXPECT_EQ(value_stack.size(), 0u) << c.function;
        EXPECT_EQ(local_stack.size(), 0u) << c.function;
        EXPECT_EQ(script->call(idstring("good")).to_number(), 7.0f) << c.function;
    }
    rte_->release_script(script);
}

TEST_F(ScriptRTETest, CallingPositionIsTheInnermostScriptCall) {
    TestLibrary root;
    root.members["where"] = Where::instance().make();
    data_.write("scripts/w.tsf",
                "import where;\n"
                "f() {\n  return g();\n}\n"
                "g() {\n  object x := 1;\n  return where();\n}\n");
    start(2);
    rte_->set_root_library(&root);
    EXPECT_EQ(run("scripts/w"), "scripts\\w.tsf(7)");
    // No script runs: no position, whatever the last run left.
    EXPECT_EQ(rte_->calling_position(), "");
    // A native property's assignment is a call of its own.
    root.members["spot"] = Spot::instance().make();
    data_.write("scripts/s.tsf", "import spot;\nf() {\n  object x := 1;\n  spot.x := 2;\n  return 0;\n}\n");
    run("scripts/s");
    EXPECT_EQ(Spot::instance().assigned_at, "scripts\\s.tsf(4)");
}

TEST_F(ScriptRTETest, ImportScopeOrder) {
    TestLibrary parent;
    TestLibrary root;
    parent.members["x.name"] = TextFunction::instance().make("parent");
    root.members["x.name"] = TextFunction::instance().make("root");
    data_.write("levels/one/level.tsf", "import x.name;\nf() { return name(); }");
    data_.write("levels/one/lib/x.tsf", "name() { return \"own folder\"; }");
    data_.write("data/lib/x.tsf", "name() { return \"library folder\"; }");
    start(0);
    rte_->set_root_library(&root);
    EXPECT_EQ(run("levels/one/level", &parent), "parent");
    EXPECT_EQ(run("levels/one/level"), "root");
    rte_->set_root_library(nullptr);
    EXPECT_EQ(run("levels/one/level"), "own folder");
    std::filesystem::remove(data_.path("levels/one/lib/x.tsf"));
    start(0);
    EXPECT_EQ(run("levels/one/level"), "library folder");

    // A script's own folder library is the "lib" folder beside it, also in
    // the library folder.
    data_.write("data/lib/main.tsf", "import only;\nf() { return only; }");
    data_.write("data/lib/lib/only.tsf", "g() { return 2; }");
    start(0);
    EXPECT_EQ(run("data/lib/main"), "<library>");
}

TEST_F(ScriptRTETest, ScriptFolders) {
    data_.write("data/lib/ui/menu.tsf", "open() { return \"menu open\"; }");
    data_.write("data/lib/a.tsf", "b() { return \"member b\"; }");
    data_.write("data/lib/a/b.tsf", "g() { return \"script b\"; }");
    data_.write("data/lib/dotted.dir/s.tsf", "g() { return 1; }");
    data_.link("data/lib/loop", data_.path("data/lib"));
    data_.write("levels/main.tsf",
                "import UI.Menu.open, a.b, ui.menu;\nf() { return open() + \" \" + b(); }");
    start(2);
    ScriptRTE::LoadedScript* main = rte_->load_script("levels/main", nullptr);
    EXPECT_EQ(main->call(idstring("f")).to_string(), "menu open member b");
    // Two imports of one script share its machine.
    EXPECT_EQ(rte_->program_count(rte_->find_program("data/lib/ui/menu")), 1);
    EXPECT_TRUE(std::filesystem::exists(data_.path("data/lib/ui/menu.txe")));
    for (const auto& entry : std::filesystem::directory_iterator(data_.path("data/lib/ui")))
        EXPECT_FALSE(is_partial_write(entry.path().string())) << entry.path();
    rte_->release_script(main);
    EXPECT_EQ(rte_->live_programs(), 0);

    // Added after the folder was read: not seen.
    data_.write("data/lib/late.tsf", "g() { return 1; }");
    const struct {
        const char* name;
        const char* expected;
    } missing[] = {{"ui", "(ui)"},
                   {"late", "(late)"},
                   {"loop.ui.menu", "(loop.ui.menu)"},
                   {"ui.menu.shut", "(ui.menu.shut)"},
                   {"dotted.dir.s", "(dotted.dir.s)"},
                   // A slip is said with the name meant: a script, a
                   // script in a folder, a script's function.
                   {"ui.mneu", "(ui.mneu) (did you mean ui.menu?)"},
                   {"ui.menu.opne", "(ui.menu.opne) (did you mean ui.menu.open?)"},
                   {"a.c", "(a.c) (did you mean a.b?)"},
                   {"UI.Menus", "(UI.Menus) (did you mean ui.menu?)"}};
    for (const auto& row : missing) {
        SCOPED_TRACE(row.name);
        data_.write("levels/bad.tsf", std::string("import ") + row.name + ";\nf() { return 1; }");
        EXPECT_EQ(
            run("levels/bad"),
            std::string("levels\\bad.tsf(1): Script error: Cant find object to import ") + row.expected);
        EXPECT_EQ(rte_->live_programs(), 0);
    }
}

// A folder's scripts that import themselves or each other meet the machine
// entered already: a script scope asks the folder, never a scope that asks
// it back, so nothing nests.
TEST_F(ScriptRTETest, ScriptsThatImportEachOtherLoadOnce) {
    data_.write("data/lib/a.tsf", "import a, b;\nname() { return \"a\"; }\nother() { return b.name(); }");
    data_.write("data/lib/b.tsf", "import a;\nname() { return \"b\" + a.name(); }");
    data_.write("levels/main.tsf", "import a.other;\nf() { return other(); }");
    start(0);
    EXPECT_EQ(run("levels/main"), "ba");
    EXPECT_EQ(rte_->live_programs(), 0);
}

TEST_F(ScriptRTETest, FailedImportsAreNotKept) {
    TestLibrary root;
    root.members["present"] = ScriptValue::from_number(1.0f);
    // The failed import is named with the line it is written on.
    data_.write("data/lib/broken.tsf",
                "// Needs the root's member.\nimport present,\n    needed;\nf() { return \"fixed\"; }");
    data_.write("levels/main.tsf", "import broken.f;\ng() { return f(); }");
    start(0);
    rte_->set_root_library(&root);
    EXPECT_EQ(run("levels/main", nullptr, "g"),
              "data\\lib\\broken.tsf(3): Script error: Cant find object to import (needed)");
    EXPECT_EQ(rte_->live_programs(), 0);
    root.members["needed"] = ScriptValue::from_number(1.0f);
    EXPECT_EQ(run("levels/main", nullptr, "g"), "fixed");

    data_.write("data/lib/syntax.tsf", "f( {");
    data_.write("levels/other.tsf", "import syntax.f;\ng() { return 1; }");
    start(0);
    EXPECT_EQ(run("levels/other").rfind("data\\lib\\syntax.tsf", 0), 0u);
    EXPECT_EQ(rte_->live_programs(), 0);
}

// A misspelt import whose right name the code uses fails the compile where
// the name is used ("Id not found"): the import is said first, at its own
// line, with the name meant; for a level and for a library script alike.
TEST_F(ScriptRTETest, AMisspeltImportIsSaidAtItsLineWhenTheCompileFails) {
    TestLibrary root;
    root.members["Containers"] = ScriptValue::from_number(1.0f);
    root.members["present"] = ScriptValue::from_number(2.0f);
    data_.write("levels/main.tsf",
                "// Uses the root's member.\nimport Contaners, present;\nf() { return Containers; }");
    data_.write("data/lib/helper.tsf", "import presnt;\nf() { return present; }");
    data_.write("levels/uses_helper.tsf", "import helper.f;\ng() { return f(); }");
    start(0);
    rte_->set_root_library(&root);
    const std::string level = run("levels/main");
    EXPECT_EQ(
        level.rfind("levels\\main.tsf(2): Script error: Cant find object to import (Contaners) (did you mean "
                    "Containers?)\nlevels\\main.tsf(3)",
                    0),
        0u)
        << level;
    EXPECT_NE(level.find("Id not found \"Containers\""), std::string::npos) << level;
    EXPECT_EQ(level.find("(present)"), std::string::npos) << "an import that is there is not said";
    const std::string library = run("levels/uses_helper", nullptr, "g");
    EXPECT_EQ(
        library.rfind("data\\lib\\helper.tsf(1): Script error: Cant find object to import (presnt) (did "
                      "you mean present?)\n",
                      0),
        0u)
        << library;
    EXPECT_EQ(rte_->live_programs(), 0);
}

TEST_F(ScriptRTETest, ArchiveScannerReadsLinesAndZeroBytes) {
    const std::string text("a\r\nb\0c\rd", 8);
    Archive archive("x.tsf", new ConstMemoryDataStore(text.data(), text.size()), 0, 8, false);
    ScriptRTE::ArchiveScanner scanner(archive);
    std::vector<std::int32_t> read;
    for (std::int32_t c = scanner.get_char(); c != 0; c = scanner.get_char()) read.push_back(c);
    EXPECT_EQ(read, (std::vector<std::int32_t>{'a', '\n', 'b', Scanner::nul_byte, 'c', '\n', 'd', '\n'}));
    EXPECT_EQ(scanner.source_name(), "x.tsf");

    start(0);
    data_.write("scripts/z.tsf", std::string("f() {\n  return 1;\0\n}", 20));
    EXPECT_EQ(run("scripts/z").rfind("scripts\\z.tsf(2): Unrecognized token", 0), 0u);
}

// Scripts as other editors save them: a UTF-8 byte-order mark, CR LF or
// CR-only line ends read as plain UTF-8 with LF, and errors name the line
// the editor shows; wide text is refused by name.
TEST_F(ScriptRTETest, SourceTextFromOtherEditors) {
    // f answers 7; the same with its line 3 broken (a missing ';').
    const std::string good[] = {"// a script", "f() {", "  return 7;", "}"};
    const std::string bad[] = {"// a script", "f() {", "  return 7", "}"};
    const auto joined = [](const std::string(&lines)[4], const std::string& end) {
        std::string text;
        for (const std::string& line : lines) text += line + end;
        return text;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const auto wide = [](const std::string& text, bool little, bool utf32, bool mark) {
        std::string out;
        const std::size_t unit = utf32 ? 4 : 2;
        const auto put = [&](unsigned c) {
            std::string bytes(unit, '\0');
            for (std::size_t i = 0; i < unit; ++i) {
                const std::size_t shift = 8 * (little ? i : unit - 1 - i);
                bytes[i] = static_cast<char>((c >> shift) & 0xFF);
            }
            out += bytes;
        };
        if (mark) put(0xFEFF);
        for (const char c : text) put(static_cast<unsigned char>(c));
        return out;
    };
    struct Row {
        const char* name;
        std::string bytes;
        std::string expected;  // f's answer, or the start of the error (which names the file)
    };
    const std::string utf16 = "[ScriptRTE] scripts\\e.tsf is UTF-16 ";
    const std::string utf32 = "[ScriptRTE] scripts\\e.tsf is UTF-32 ";
    const Row rows[] = {
        {"LF", joined(good, "\n"), "7"},
        {"CR LF", joined(good, "\r\n"), "7"},
        {"CR", joined(good, "\r"), "7"},
        {"mark, CR LF", bom + joined(good, "\r\n"), "7"},
        {"mark only", bom, ""},
        {"LF, error", joined(bad, "\n"), "scripts\\e.tsf(4):"},
        {"CR LF, error", joined(bad, "\r\n"), "scripts\\e.tsf(4):"},
        {"CR, error", joined(bad, "\r"), "scripts\\e.tsf(4):"},
        {"mark, CR, error", bom + joined(bad, "\r"), "scripts\\e.tsf(4):"},
        // A CR in a string ends its line there, as the editor shows it.
        {"CR in a string", "f() {\r  return \"a\rb\";\r}",
         "scripts\\e.tsf(3): Can't have strings over multiple lines"},
        // A mark further on is no mark.
        {"mark inside", "f() {\n" + bom + "return 7; }", "scripts\\e.tsf(2): Unrecognized token (byte 0xEF)"},
        {"UTF-16 LE", wide(joined(good, "\r\n"), true, false, true),
         utf16 + "little-endian text (its byte-order mark is FF FE); scripts are read as UTF-8: save it as "
                 "UTF-8"},
        {"UTF-16 BE", wide(joined(good, "\n"), false, false, true),
         utf16 + "big-endian text (its byte-order mark is FE FF)"},
        {"UTF-32 LE", wide(joined(good, "\n"), true, true, true),
         utf32 + "little-endian text (its byte-order mark is FF FE 00 00)"},
        {"UTF-32 BE", wide(joined(good, "\n"), false, true, true),
         utf32 + "big-endian text (its byte-order mark is 00 00 FE FF)"},
        {"UTF-16 LE, no mark", wide(joined(good, "\n"), true, false, false),
         utf16 + "little-endian text (no byte-order mark; its first character has a zero byte)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        data_.write("scripts/e.tsf", row.bytes);
        start(0);
        const std::string answer = run("scripts/e");
        if (row.expected.find("e.tsf") == std::string::npos) {
            EXPECT_EQ(answer, row.expected);
        } else {
            EXPECT_EQ(answer.substr(0, row.expected.size()), row.expected) << answer;
        }
        // The refusal is the one message.
        if (row.expected.starts_with("[ScriptRTE]")) {
            EXPECT_EQ(answer.find('\n'), std::string::npos) << answer;
        }
    }
}

// A script released by native code that it called goes on to the end of
// its run, then goes.
TEST_F(ScriptRTETest, ScriptReleasedDuringItsOwnRun) {
    TestLibrary root;
    ScriptRTE::LoadedScript* script = nullptr;
    root.members["drop"] = Release::instance().make(script);
    data_.write("scripts/d.tsf",
                "import drop;\n"
                "object g;\n"
                "f() {\n  g := 5;\n  drop();\n  return g + 1;\n}\n");
    start(0);
    rte_->set_root_library(&root);
    script = rte_->load_script("scripts/d", nullptr);
    EXPECT_EQ(script->call(idstring("f")).to_string(), "6");
    EXPECT_EQ(rte_->live_programs(), 0);
}

}  // namespace
}  // namespace kvr::script::test
