// The "File" library: file objects, the questions it forwards to the
// virtual file system, recursive deletion and the write probe, and a
// compiled script that uses it.
#include "xml/script_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "script/combined_library.h"
#include "script/language/compiler/run_support.h"
#include "script/libraries/script_vector.h"
#include "script/value_test_support.h"
#include "xml/xml_file_support.h"
#include "xml/xml_node_iterator.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptValue;
using test::XMLFiles;

using script::test::call;
using script::test::num;
using script::test::str;

class ScriptFileTest : public ::testing::Test {
protected:
    XMLFiles tree;
    ScriptFileSystem library;
    ScriptValue file_system = library.make_value();

    ScriptValue open(const std::string& path, const char* mode) { return call(file_system, "open", {str(path), str(mode)}); }
    bool ask(const char* member, const std::string& path) { return call(file_system, member, {str(path)}).to_bool(); }
};

TEST_F(ScriptFileTest, FilesReadAndWrite) {
    const ScriptValue missing = open("missing.txt", "r");
    EXPECT_EQ(missing.type_name(), "<ScriptFile>");
    EXPECT_TRUE(call(missing, "at_end").to_bool());
    EXPECT_EQ(call(missing, "read").to_string(), "");

    ScriptValue out = open("out.txt", "w");
    call(out, "puts", {str("abc")});
    call(out, "print", {num(1), str("a"), num(2.5f)});
    call(out, "write", {str("|")});
    call(out, "printf", {str("%d-%s"), num(7), str("x")});
    call(out, "close");
    EXPECT_EQ(out.type_name(), "<destroyed c++class>");
    EXPECT_EQ(tree.data.read("out.txt"), "abc\r\n1a2.5|7-x");

    const ScriptValue in = open("out.txt", "r");
    EXPECT_EQ(call(in, "gets").to_string(), "abc");
    EXPECT_FALSE(call(in, "at_end").to_bool());
    EXPECT_EQ(call(in, "read").to_string(), "1a2.5|7-x");
    EXPECT_TRUE(call(in, "at_end").to_bool());
    // The library's close deletes a file and ignores anything else.
    call(file_system, "close", {num(3)});
    call(file_system, "close", {in});
    EXPECT_EQ(in.type_name(), "<destroyed c++class>");
}

// "read" gives the whole rest of a file past 4 GiB (a sparse file), not its
// first 4 GiB - 1 bytes. It needs over 4 GiB of memory, so it runs only
// when TORVAN_LARGE_TESTS is set.
TEST_F(ScriptFileTest, ReadGivesAllOfAFilePast4GiB) {
    if (std::getenv("TORVAN_LARGE_TESTS") == nullptr) GTEST_SKIP() << "set TORVAN_LARGE_TESTS to run it";
    const std::uint64_t size = (std::uint64_t{1} << 32) + 3;
    {
        std::ofstream huge(tree.data.path("huge.bin"), std::ios::binary);
        huge.seekp(static_cast<std::streamoff>(size - 4));
        huge.write("tail", 4);
    }
    ASSERT_EQ(std::filesystem::file_size(tree.data.path("huge.bin")), size);
    const ScriptValue value = open("huge.bin", "r");
    auto* const file = static_cast<ScriptFile*>(
        static_cast<script::ScriptInterface*>(value.cast_to(ScriptFile::class_id)));
    ASSERT_NE(file, nullptr);
    const std::string text = file->read();
    EXPECT_EQ(text.size(), size);
    EXPECT_EQ(text.substr(text.size() - 4), "tail");
    EXPECT_TRUE(file->at_end());
    call(value, "close");
}

// A file written where it cannot be made is said at the open, with the
// folder meant; a missing file read is a quiet probe.
TEST_F(ScriptFileTest, AFileThatCannotBeWrittenIsSaid) {
    tree.data.write("logs/old.txt", "x");
    const struct {
        const char* path;
        const char* mode;
        const char* said;
    } cases[] = {
        {"missing.txt", "r", ""},
        {"logs/new.txt", "w", ""},
        {"logz/new.txt", "w",
         "[File] The file \"logz/new.txt\" is not opened for writing (\"w\"): its folder logz/ does not "
         "exist (did "
         "you mean logs?); what is written to it is lost\n"},
        {"nowhere/new.txt", "a",
         "[File] The file \"nowhere/new.txt\" is not opened for writing (\"a\"): its folder nowhere/ does "
         "not "
         "exist; what is written to it is lost\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        const ScriptValue file = open(c.path, c.mode);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(file.type_name(), *c.said != 0 ? "<NullScriptFile>" : "<ScriptFile>");
    }
}

TEST_F(ScriptFileTest, NothingOutsideTheDataRoot) {
    testing::internal::CaptureStderr();
    const ScriptValue outside = open("../outside.txt", "w");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "[File] The file \"../outside.txt\" is not opened for writing"),
              std::string::npos);
    EXPECT_EQ(outside.type_name(), "<NullScriptFile>");
    call(outside, "puts", {str("x")});
    call(outside, "printf", {str("%d"), num(1)});
    EXPECT_EQ(call(outside, "gets").to_string(), "");
    EXPECT_TRUE(call(outside, "at_end").to_bool());
    call(outside, "close");
    call(file_system, "close", {outside});
    EXPECT_EQ(outside.type_name(), "<NullScriptFile>");
    EXPECT_FALSE(std::filesystem::exists(tree.data.outside() / "outside.txt"));
    tree.data.write("inside.txt", "x");
    for (const char* path : {"../Data Root/inside.txt", "/../x"}) {
        EXPECT_FALSE(ask("exists", path)) << path;
        EXPECT_FALSE(ask("make_dir", path)) << path;
    }
    EXPECT_FALSE(ask("can_write_to", "../probe.txt"));
}

TEST_F(ScriptFileTest, ListGivesEachNameOnceInLowerCase) {
    tree.data.write("Dir/A.txt", "");
    tree.data.write("Dir/b.txt", "");
    tree.data.write("Dir/c.xml", "");
    tree.data.write("Other/B.TXT", "");
    tree.data.write("Other/d.txt", "");
    tree.files.mount_disk("/dir/", tree.data.path("Other"));
    const ScriptValue names = call(file_system, "list", {str("dir"), str("*.txt"), ScriptValue::from_bool(false)});
    std::string text;
    for (const ScriptValue& name : names.to_script_vector()->elements()) text += name.to_string() + " ";
    EXPECT_EQ(text, "b.txt d.txt a.txt ");
}

TEST_F(ScriptFileTest, DeleteFileEmptiesADirectoryFirst) {
    tree.data.write("gone/a.txt", "");
    tree.data.write("gone/sub/b.txt", "");
    tree.data.write("kept/c.txt", "");
    tree.data.link("gone/link", tree.data.path("kept"));
    EXPECT_TRUE(ask("is_dir", "gone"));
    EXPECT_TRUE(ask("delete_file", "gone"));
    EXPECT_FALSE(tree.exists("gone"));
    // The link went, not what it pointed to.
    EXPECT_TRUE(tree.exists("kept/c.txt"));
    EXPECT_FALSE(ask("delete_file", "gone"));
}

// A void argument reads as the empty path, the root: the whole data folder
// went.
TEST_F(ScriptFileTest, DeleteFileRefusesTheRoot) {
    tree.data.write("kept/c.txt", "");
    for (const ScriptValue& root : {ScriptValue(), str(""), str("/"), str("\\")}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(call(file_system, "delete_file", {root}).to_bool());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("names the root of the file system"),
                  std::string::npos);
    }
    EXPECT_TRUE(tree.exists("kept/c.txt"));
}

TEST_F(ScriptFileTest, CanWriteToProbesAndCleansUp) {
    tree.data.write("dir/x.txt", "x");
    EXPECT_TRUE(ask("can_write_to", "dir"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.data.path("dir")),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(ask("can_write_to", "new.txt"));
    EXPECT_FALSE(tree.exists("new.txt"));
    EXPECT_TRUE(ask("can_write_to", "dir/x.txt"));
    EXPECT_EQ(tree.data.read("dir/x.txt"), "x");
    // With no file system to write to, nothing can be written.
    tree.files.unmount(tree.files.mounts().front().id);
    EXPECT_FALSE(ask("can_write_to", "new.txt"));
}

TEST_F(ScriptFileTest, ParsedDocumentsEndWithTheirRoot) {
    tree.data.write("doc.xml", "<r><a/></r>");
    ScriptValue root = call(file_system, "parse_xml", {str("doc.xml")});
    EXPECT_EQ(call(root, "name").to_string(), "r");
    const ScriptValue iterator = call(root, "iterator");
    root = ScriptValue();
    EXPECT_TRUE(call(iterator, "next").is_void());
    // A missing file gives an empty root, and is said.
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(call(file_system, "parse_xml", {str("none.xml")}), "num_children").to_number(), 0.0f);
    EXPECT_EQ(call(call(file_system, "parse_xml", {str("dco.xml")}), "num_children").to_number(), 0.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[File] parse_xml: No file \"none.xml\"; the node is empty\n"
              "[File] parse_xml: No file \"dco.xml\"; the node is empty (did you mean doc.xml?)\n");
}

TEST_F(ScriptFileTest, AScriptWalksXMLAndWritesAndListsFiles) {
    tree.data.write("units.xml",
                    "<units>\n  <unit name='tank' cost='3'/>\n  text\n  <unit name='jeep' cost='1'/>\n"
                    "  <depot name='north'/>\n</units>");
    const char* const source =
        "import File;\n"
        "run() {\n"
        "  object root := File.parse_xml(\"units.xml\");\n"
        "  object report := root.name() + \":\";\n"
        "  object it := root.iterator();\n"
        "  object node := it.next();\n"
        "  while (node) { report := report + \" \" + node.parameter(\"name\"); node := it.next(); }\n"
        "  for (unit in root.children()) {\n"
        "    if (unit.has_parameter(\"cost\")) { report := report + \" \" + unit.parameter(\"cost\"); }\n"
        "  }\n"
        "  File.make_dir(\"out\");\n"
        "  object file := File.open(\"out/Report.txt\", \"w\");\n"
        "  file.puts(report);\n"
        "  file.close();\n"
        "  File.open(\"out/other.txt\", \"w\").print(root.num_children());\n"
        "  object listed := \"\";\n"
        "  for (name in File.list(\"out\", \"*.txt\", false)) { listed := listed + name + \" \"; }\n"
        "  object back := File.open(\"out/report.txt\", \"r\");\n"
        "  return listed + \"| \" + back.gets();\n"
        "}\n";
    script::CombinedLibrary global;
    global.add_library("File", &library);
    script::test::CompiledProgram program(source, &global);
    ASSERT_EQ(program.errors(), "");
    EXPECT_EQ(program.run("run"), "\"other.txt report.txt | units: tank jeep north 3 1\"");
    EXPECT_EQ(tree.data.read("out/other.txt"), "4");
}

}  // namespace
}  // namespace kvr
