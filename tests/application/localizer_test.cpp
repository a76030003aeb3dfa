#include "application/localizer.h"

#include <gtest/gtest.h>

#include <string>

#include "script/script_error.h"
#include "xml/xml_file_support.h"

namespace {

using kvr::script::ArgumentList;
using kvr::script::idstring;
using kvr::script::ScriptValue;

// The process-wide localizer, emptied before and after each test, over a
// data folder of its own.
class LocalizerTest : public ::testing::Test {
protected:
    LocalizerTest() { localizer.flush(); }
    ~LocalizerTest() override { localizer.flush(); }

    std::string text(const char* id) const { return localizer.lookup(idstring(id)); }
    void write(const char* file, const std::string& strings) const {
        files.data.write(
            file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><localization>" + strings + "</localization>");
    }

    kvr::test::XMLFiles files;
    Localizer& localizer = Localizer::instance();
};

TEST_F(LocalizerTest, LoadsStringsAndLooksThemUp) {
    EXPECT_EQ(text("title"), "");
    write("en.xml",
          "<string id=\"title\" value=\"T\xC3\xA4ler &amp; Berge\"/>"
          R"(<string id="empty_value" value=""/><string value="no id"/><string id="no_value"/>)"
          R"(<other id="other" value="ignored"/><string id="quit" value="Quit"><child/></string>)");
    EXPECT_TRUE(localizer.load("en.xml"));
    EXPECT_EQ(text("title"), "T\xC3\xA4ler & Berge");
    EXPECT_EQ(text("quit"), "Quit");
    for (const char* absent : {"empty_value", "no_value", "other", "unknown", ""})
        EXPECT_EQ(text(absent), "") << absent;
}

TEST_F(LocalizerTest, LaterFilesOverrideAndEmptyValuesKeepTheEarlierText) {
    write("base.xml", R"(<string id="a" value="base a"/><string id="b" value="base b"/>)");
    write("patch.xml",
          R"(<string id="a" value="patched a"/><string id="b" value=""/><string id="a" value="last a"/>)");
    EXPECT_TRUE(localizer.load("base.xml"));
    EXPECT_TRUE(localizer.load("patch.xml"));
    EXPECT_EQ(text("a"), "last a");
    EXPECT_EQ(text("b"), "base b");
}

TEST_F(LocalizerTest, APathIsReadOnceUntilFlushed) {
    write("en.xml", R"(<string id="a" value="first"/>)");
    EXPECT_TRUE(localizer.load("en.xml"));
    write("en.xml", R"(<string id="a" value="second"/><string id="b" value="new"/>)");
    EXPECT_TRUE(localizer.load("en.xml"));
    EXPECT_EQ(text("a"), "first");
    EXPECT_EQ(text("b"), "");

    localizer.flush();
    EXPECT_EQ(text("a"), "");
    EXPECT_TRUE(localizer.load("en.xml"));
    EXPECT_EQ(text("a"), "second");
    EXPECT_EQ(text("b"), "new");
}

TEST_F(LocalizerTest, UnreadableFilesChangeNothing) {
    write("good.xml", R"(<string id="a" value="kept"/>)");
    ASSERT_TRUE(localizer.load("good.xml"));
    // Broken after its first string: nothing of it is taken.
    files.data.write("broken.xml", R"(<localization><string id="a" value="lost"/><string id=)");
    files.data.write("empty.xml", "");
    files.data.directory("folder");
    testing::internal::CaptureStderr();
    for (const char* path : {"missing.xml", "broken.xml", "empty.xml", "../outside.xml", "folder"}) {
        EXPECT_FALSE(localizer.load(path)) << path;
        EXPECT_EQ(text("a"), "kept") << path;
    }
    testing::internal::GetCapturedStderr();
    // A failed path is not remembered: once it exists, it loads.
    write("missing.xml", R"(<string id="a" value="found"/>)");
    EXPECT_TRUE(localizer.load("missing.xml"));
    EXPECT_EQ(text("a"), "found");
}

// False is all a script sees; the user learns where the file broke.
TEST_F(LocalizerTest, ABrokenFileIsToldWithItsLine) {
    files.data.write("broken.xml", "<localization>\n<string id=\"a\" value=\"lost\"/>\n<string id=");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(localizer.load("broken.xml"));
    EXPECT_FALSE(localizer.load("missing.xml"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[Localizer]"), std::string::npos) << log;
    EXPECT_NE(log.find("broken.xml (3)"), std::string::npos) << log;
    EXPECT_EQ(log.find("missing.xml"), std::string::npos) << "a script tests for a missing file: " << log;
}

TEST_F(LocalizerTest, ScriptMembers) {
    write("en.xml", R"(<string id="greeting" value="Hello"/>)");
    const ScriptValue value = localizer.make_value();
    EXPECT_EQ(value.type_name(), "<Localizer>");
    const auto call = [&](const char* member, ArgumentList arguments) {
        return value.get_member(idstring(member), true).call(arguments);
    };
    EXPECT_TRUE(call("load", {ScriptValue::from_string("en.xml")}).to_bool());
    EXPECT_FALSE(call("load", {ScriptValue::from_string("nothing.xml")}).to_bool());
    EXPECT_EQ(call("lookup", {ScriptValue::from_string("greeting")}).to_string(), "Hello");
    EXPECT_EQ(call("lookup", {ScriptValue::from_string("other")}).to_string(), "");
    EXPECT_TRUE(call("flush", {}).is_void());
    EXPECT_EQ(call("lookup", {ScriptValue::from_string("greeting")}).to_string(), "");
    EXPECT_THROW(call("lookup", {}), kvr::script::TSError);
    // No class id: it is no native object of any class.
    for (std::uint32_t id : {0u, 0x66002C5Au, 0xFFFFFFFFu}) {
        EXPECT_FALSE(localizer.is_a(id));
        EXPECT_EQ(value.cast_to(id), nullptr);
    }
}

}  // namespace
