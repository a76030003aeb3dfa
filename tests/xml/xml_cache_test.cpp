// The binary cache: its bytes, what survives a round trip, when load_file
// takes it, and what a bad or interrupted cache does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "utility/files/Archive.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/file_stamp.h"
#include "utility/system/error.h"
#include "xml/xml_file_support.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_test_support.h"

namespace kvr {
namespace {

using test::CacheWriting;
using test::Rethrow;
using test::XMLFiles;

std::string u32(std::uint32_t value) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::string z(const char* text) { return std::string(text) + '\0'; }

std::string cache_bytes(const XMLParser& document) {
    Archive archive("cache", new MemoryDataStore, 0, 0, true);
    document.write_cache(archive);
    return test::read_all(archive);
}

// Reads bytes as a cache of "doc.xml"; the archive keeps its own copy.
bool read_bytes(XMLParser& document, const std::string& bytes) {
    auto* store = new MemoryDataStore;
    store->write(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Archive archive("doc.xml.bin", store, 0, static_cast<std::int64_t>(bytes.size()), false);
    document.set_file_name("doc.xml");
    return document.read_cache(archive);
}

// What a cache keeps of a node: no lines, sources or names of macro
// definitions.
void cache_view(const XMLNode& node, std::string& out, int depth = 0) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += std::to_string(node.kind());
    if (node.kind() != XMLNode::macro_definition) {
        out += " " + node.name();
        for (const auto& [name, value] : node.parameters()) out += " " + name.text() + "=[" + value + "]";
    }
    if (!node.text().empty()) out += " text=[" + node.text() + "]";
    const XMLMacro& macro = node.macro();
    if (!macro.empty()) {
        out += " macro=[" + macro.signature + "]";
        for (const std::string& parameter : macro.parameters) out += " " + parameter;
        out += " order";
        for (const std::int32_t entry : macro.order) out += " " + std::to_string(entry);
        out += " body=[" + macro.body + "]" + (macro.is_expression ? " expression" : "");
    }
    out += "\n";
    for (const XMLNode* child : node.children()) cache_view(*child, out, depth + 1);
}

std::string view(const XMLNode& node) {
    std::string out;
    cache_view(node, out);
    return out;
}

// Elements keep their lines; other nodes have none in a cache.
void expect_cache_fields(const XMLNode& node, const XMLNode& original, const std::string& file) {
    EXPECT_EQ(node.line(), node.kind() == XMLNode::element ? original.line() : 0) << node.name();
    EXPECT_EQ(node.source(), file);
    EXPECT_EQ(node.parent(), nullptr);
    if (node.kind() == XMLNode::macro_definition) {
        EXPECT_EQ(node.name(), "");
        EXPECT_TRUE(node.parameters().empty());
    }
    ASSERT_EQ(node.num_children(), original.num_children());
    for (std::size_t i = 0; i < node.children().size(); ++i)
        expect_cache_fields(*node.children()[i], *original.children()[i], file);
}

std::string stamp(std::uint64_t size, std::uint64_t time) {
    std::string bytes;
    append_file_stamp(bytes, {size, time});
    return bytes;
}

// "<r a="x">hi<b/></r>" with two included files, as the second version
// wrote it (no lines), as the third did (the lines of r and b follow the
// records), as the fourth did (each element's line follows its kind), and
// as written now (what the text and each included file were when read
// follows the version and each included path).
const std::string tiny_names = u32(5) + z("r") + z("a") + z("x") + z("hi") + z("b");
const std::string tiny_included = u32(2) + z("a.xml") + z("sub\\b.xml");
const std::string tiny_cache_without_lines =
    std::string("XML\x02", 4) + tiny_names +
    u32(1) + u32(0) + u32(1) + u32(1) + u32(2) + u32(2) +  // r, a=x, 2 children
    u32(2) + u32(3) +                                      // "hi"
    u32(1) + u32(4) + u32(0) + u32(0) +                    // <b/>
    tiny_included;
const std::string tiny_cache_line_table =
    std::string("XML\x03", 4) + tiny_cache_without_lines.substr(4) + u32(2) + u32(1) + u32(1);
const std::string tiny_records = u32(1) + u32(1) + u32(0) + u32(1) + u32(1) + u32(2) +
                                 u32(2) +                                     // r of line 1, a=x, 2 children
                                 u32(2) + u32(3) +                            // "hi"
                                 u32(1) + u32(1) + u32(4) + u32(0) + u32(0);  // <b/> of line 1
const std::string tiny_cache_v4 = std::string("XML\x04", 4) + tiny_names + tiny_records + tiny_included;
std::string tiny_cache_made_from(const std::string& text, const std::string& a, const std::string& b) {
    return std::string("XML\x05", 4) + text + tiny_names + tiny_records + u32(2) + z("a.xml") + a +
           z("sub\\b.xml") + b;
}
const std::string tiny_cache = tiny_cache_made_from(stamp(0, 0), stamp(7, 70), stamp(8, 80));
// Read from an older cache, which says nothing of its files.
const std::string tiny_cache_unstamped = tiny_cache_made_from(stamp(0, 0), stamp(0, 0), stamp(0, 0));

TEST(XMLCache, GoldenBytesOfATinyDocument) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory("<r a=\"x\">hi<b/></r>"));
    document.add_included_file("Sub/B.xml", {8, 80});
    document.add_included_file("a.xml", {7, 70});
    EXPECT_EQ(cache_bytes(document), tiny_cache);

    // A text used as a name and as a value is stored once.
    XMLParser shared;
    ASSERT_TRUE(shared.parse_memory("<r a=\"r\"/>"));
    EXPECT_EQ(cache_bytes(shared).substr(20, 12), u32(2) + z("r") + z("a") + u32(1));
}

// Older caches read as they did: a second version's without lines, a
// third version's with the lines of its table; written again, each is a
// cache of this version.
TEST(XMLCache, OlderVersionsStillRead) {
    XMLParser now;
    ASSERT_TRUE(read_bytes(now, tiny_cache));
    EXPECT_EQ(now.root.line(), 1);
    EXPECT_EQ(now.root.children()[1]->line(), 1);
    EXPECT_EQ(cache_bytes(now), tiny_cache);
    std::string now_without_lines = tiny_cache_unstamped;
    now_without_lines.replace(39, 4, u32(0)).replace(75, 4, u32(0));
    const struct {
        const std::string& bytes;
        std::int32_t line;
        const std::string& written;
    } cases[] = {{tiny_cache_without_lines, 0, now_without_lines},
                 {tiny_cache_line_table, 1, tiny_cache_unstamped},
                 {tiny_cache_v4, 1, tiny_cache_unstamped}};
    for (const auto& c : cases) {
        XMLParser old;
        ASSERT_TRUE(read_bytes(old, c.bytes)) << c.line;
        EXPECT_EQ(view(old.root), view(now.root));
        EXPECT_EQ(old.root.line(), c.line);
        EXPECT_EQ(old.root.children()[1]->line(), c.line);
        EXPECT_EQ(old.included_files(), now.included_files());
        EXPECT_EQ(cache_bytes(old), c.written);
    }
}

TEST(XMLCache, EveryNodeKindSurvivesARoundTrip) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        "<root k=\"v\" empty=\"\">\n"
        "  <xdefine name=\"m(a, ab)\">[$a|$ab]</xdefine>\n"
        "  <xdefine name=\"e\" expression=\"1+2\"/>\n"
        "  <item n=\"@m(1,2)\" k=\"@e\">body &amp; <![CDATA[<raw>]]></item>\n"
        "  <k/>\n"
        "</root>"));
    document.root.append_child(new XMLNode);  // a node of kind 0
    const std::string bytes = cache_bytes(document);

    XMLParser back;
    ASSERT_TRUE(read_bytes(back, bytes));
    EXPECT_EQ(view(back.root), view(document.root));
    EXPECT_EQ(view(back.root),
              "1 root k=[v] empty=[]\n"
              "  4 macro=[@m] $a $ab order 1 0 body=[[$a|$ab]]\n"
              "  4 macro=[@e] order body=[1+2] expression\n"
              "  1 item n=[[1|2]] k=[3.000000]\n"
              "    2 #text text=[body & <raw>]\n"
              "  1 k\n"
              "  0 \n");
    expect_cache_fields(back.root, document.root, "doc.xml");
    // Read then written gives the same bytes.
    EXPECT_EQ(cache_bytes(back), bytes);
}

// The name table's storage serves the thread's next document: what an
// earlier, larger table held must not show through.
TEST(XMLCache, EachDocumentReadsItsOwnNameTable) {
    std::string text = "<big>";
    for (int i = 0; i < 300; ++i) text += "<n" + std::to_string(i) + " v=\"" + std::to_string(i) + "\"/>";
    text += "</big>";
    XMLParser big;
    ASSERT_TRUE(big.parse_memory(text));
    const std::string big_bytes = cache_bytes(big);

    XMLParser first;
    ASSERT_TRUE(read_bytes(first, big_bytes));
    EXPECT_EQ(view(first.root), view(big.root));
    XMLParser tiny;
    ASSERT_TRUE(read_bytes(tiny, tiny_cache));
    EXPECT_EQ(view(tiny.root), "1 r a=[x]\n  2 #text text=[hi]\n  1 b\n");
    // Index 5 was in the larger table, not in this one.
    std::string beyond = tiny_cache;
    beyond.replace(beyond.size() - 64, 4, u32(5));  // <b>'s name
    {
        const Rethrow off(false);
        XMLParser bad;
        EXPECT_FALSE(read_bytes(bad, beyond));
    }
    XMLParser again;
    ASSERT_TRUE(read_bytes(again, big_bytes));
    EXPECT_EQ(view(again.root), view(big.root));
}

TEST(XMLCache, VersionOfAnArchive) {
    struct Case {
        std::string bytes;
        std::int32_t version;
    };
    const Case cases[] = {{"XM", 0}, {std::string("XML\x01", 4), 1}, {"XML\xFF", -1}, {"XMX\x01", -1},
                          {"<?xml", -1}};
    for (const Case& c : cases) {
        Archive archive("v", new ConstMemoryDataStore(c.bytes.data(), c.bytes.size()), 0,
                        static_cast<std::int64_t>(c.bytes.size()), false);
        EXPECT_EQ(XMLParser::cache_version(archive), c.version) << c.bytes;
        EXPECT_EQ(archive.position(), 0);
    }
}

// Any cut of a valid cache, and every damaged index or count, fails to
// read and leaves an empty root.
TEST(XMLCache, ABadCacheFailsToRead) {
    const Rethrow off(false);
    for (const std::string* cache : {&tiny_cache, &tiny_cache_line_table}) {
        for (std::size_t length = 4; length < cache->size(); ++length) {
            XMLParser document;
            EXPECT_FALSE(read_bytes(document, cache->substr(0, length))) << length;
            EXPECT_EQ(document.root.kind(), XMLNode::none);
            EXPECT_EQ(document.root.num_children(), 0);
            EXPECT_TRUE(document.included_files().empty());
        }
    }
    struct Patch {
        const char* what;
        const std::string& cache;
        std::size_t offset;
        std::uint32_t value;
    };
    const Patch patches[] = {
        {"name count", tiny_cache, 20, 0xFFFF'FFF0},
        {"line", tiny_cache, 39, 0x8000'0000},
        {"name index", tiny_cache, 43, 5},
        {"parameter count", tiny_cache, 47, 0x1000'0000},
        {"value index", tiny_cache, 55, 0xFFFF'FFFF},
        {"child count", tiny_cache, 59, 0xFFFF'FFFF},
        {"node kind", tiny_cache, 63, 3},
        {"child's line", tiny_cache, 75, 0xFFFF'FFFF},
        {"included count", tiny_cache, 91, 100},
        {"third version's name index", tiny_cache_line_table, 23, 5},
        {"third version's included count", tiny_cache_line_table, 67, 100},
        {"line count", tiny_cache_line_table, tiny_cache_line_table.size() - 12, 3},
        {"line in the table", tiny_cache_line_table, tiny_cache_line_table.size() - 4, 0x8000'0000},
    };
    for (const Patch& patch : patches) {
        std::string bytes = patch.cache;
        bytes.replace(patch.offset, 4, u32(patch.value));
        XMLParser document;
        EXPECT_FALSE(read_bytes(document, bytes)) << patch.what;
    }
    // A macro whose order names a parameter it does not have, or whose
    // expression flag is not 0 or 1.
    const std::string macro_head = std::string("XML\x01", 4) + u32(1) + z("r") + u32(1) + u32(0) + u32(0) + u32(1) +
                                   u32(4) + z("@m") + u32(1) + z("$a") + u32(1);
    XMLParser good;
    EXPECT_TRUE(read_bytes(good, macro_head + u32(0) + z("$a") + '\1' + u32(0)));
    XMLParser bad_order;
    EXPECT_FALSE(read_bytes(bad_order, macro_head + u32(1) + z("$a") + '\0' + u32(0)));
    XMLParser bad_flag;
    EXPECT_FALSE(read_bytes(bad_flag, macro_head + u32(0) + z("$a") + '\2' + u32(0)));

    // Nesting deeper than the text parser allows.
    std::string deep = std::string("XML\x01", 4) + u32(1) + z("e");
    for (int i = 0; i < 1001; ++i) deep += u32(1) + u32(0) + u32(0) + u32(1);
    deep += u32(2) + u32(0);
    XMLParser nested;
    EXPECT_FALSE(read_bytes(nested, deep));

    const Rethrow on(true);
    XMLParser thrown;
    EXPECT_THROW(read_bytes(thrown, tiny_cache.substr(0, 46)), std::range_error);
}

// Loading through the file system.
class XMLCacheFiles : public ::testing::Test {
protected:
    std::optional<XMLFiles> files_;
    XMLFiles& tree = reset();

    // A fresh data folder with a.xml including inc.xml.
    XMLFiles& reset() {
        files_.reset();
        XMLFiles& made = files_.emplace();
        made.data.write("a.xml", "<a>\n<xi:include href='inc.xml'/>\n<own/>\n</a>");
        made.data.write("inc.xml", "<i><from_inc/></i>");
        return made;
    }
    // Loads a.xml; true when it came from the cache.
    bool load(bool& from_cache) {
        XMLParser document;
        const bool loaded = document.load_file("a.xml");
        from_cache = loaded && document.from_cache();
        if (loaded) {
            EXPECT_EQ(view(document.root), "1 a\n  1 from_inc\n  1 own\n");
            EXPECT_EQ(document.root.line(), 1);  // a cache keeps the lines too
            EXPECT_EQ(document.included_files().count("inc.xml"), 1u);
        }
        return loaded;
    }
    // With writing on the text is parsed and its cache renewed, so the next
    // load takes the cache.
    void expect_text_then_cache() {
        const CacheWriting on(true);
        bool from_cache = true;
        ASSERT_TRUE(load(from_cache));
        EXPECT_FALSE(from_cache);
        ASSERT_TRUE(load(from_cache));
        EXPECT_TRUE(from_cache);
    }
    // Nothing left of the writes.
    void expect_no_partial() const {
        for (const auto& entry : std::filesystem::directory_iterator(tree.data.root()))
            EXPECT_FALSE(entry.path().string().ends_with(".partial")) << entry.path();
    }
    // The texts at second 0, the cache written at second 10.
    void write_cache() {
        for (const char* name : {"a.xml", "inc.xml"}) tree.set_time(name, 0);
        const CacheWriting on(true);
        bool from_cache = true;
        ASSERT_TRUE(load(from_cache));
        ASSERT_FALSE(from_cache);
        ASSERT_TRUE(tree.exists("a.xml.bin"));
        tree.set_time("a.xml.bin", 10);
    }
};

TEST_F(XMLCacheFiles, Freshness) {
    struct Case {
        const char* name;
        std::function<void(XMLFiles&)> change;
        bool loads;
        bool from_cache;
    };
    // An update unpacked with its archive's times: a changed text, older
    // than the cache.
    const auto unpacked = [](const char* name, const char* text) {
        return [name, text](XMLFiles& t) {
            t.data.write(name, text);
            t.set_time(name, 5);
        };
    };
    const Case cases[] = {
        {"as made", [](XMLFiles&) {}, true, true},
        {"text of the cache's time", [](XMLFiles& t) { t.set_time("a.xml", 10); }, true, false},
        {"text changed, older than the cache",
         unpacked("a.xml", "<a>\n<xi:include href='inc.xml'/>\n<own/>\n</a> "), true, false},
        {"text of another size, its time kept",
         [](XMLFiles& t) {
             t.data.write("a.xml", "<a>\n<xi:include href='inc.xml'/>\n<own/>\n</a>\n");
             t.set_time("a.xml", 0);
         },
         true, false},
        {"newer text", [](XMLFiles& t) { t.set_time("a.xml", 11); }, true, false},
        {"touched include", [](XMLFiles& t) { t.set_time("inc.xml", 11); }, true, false},
        {"include changed, older than the cache", unpacked("inc.xml", "<i><from_inc/></i> "), true, false},
        {"cache only", [](XMLFiles& t) { std::filesystem::remove(t.data.path("a.xml")); }, true, true},
        {"cache only, include gone",
         [](XMLFiles& t) {
             std::filesystem::remove(t.data.path("a.xml"));
             std::filesystem::remove(t.data.path("inc.xml"));
         },
         true, true},
        {"wrong version",
         [](XMLFiles& t) {
             std::string bytes = t.data.read("a.xml.bin");
             bytes[3] = XMLParser::cache_format_version + 1;
             t.data.write("a.xml.bin", bytes);
         },
         true, false},
        {"wrong version, no text",
         [](XMLFiles& t) {
             std::string bytes = t.data.read("a.xml.bin");
             bytes[3] = XMLParser::cache_format_version + 1;
             t.data.write("a.xml.bin", bytes);
             std::filesystem::remove(t.data.path("a.xml"));
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        write_cache();
        c.change(tree);
        bool from_cache = false;
        EXPECT_EQ(load(from_cache), c.loads);
        EXPECT_EQ(from_cache, c.from_cache);
    }
}

// A cache whose text was deleted beside other texts is a leftover: its
// content is still used, and said once. A folder of caches alone is data
// shipped without its texts, and says nothing.
TEST_F(XMLCacheFiles, ACacheWhoseTextIsGoneIsSaidOnceUnlessItsFolderHoldsNoTexts) {
    const std::string said =
        "[XMLParser] a.xml.bin: its source a.xml is gone; the cache's content is used (delete a.xml.bin if "
        "the source was removed on purpose)\n";
    struct Case {
        const char* name;
        bool include_kept;
        const char* first;
    };
    const Case cases[] = {{"other texts beside it", true, said.c_str()}, {"caches alone", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        write_cache();
        std::filesystem::remove(tree.data.path("a.xml"));
        if (!c.include_kept) std::filesystem::remove(tree.data.path("inc.xml"));
        for (const char* expected : {c.first, ""}) {
            testing::internal::CaptureStderr();
            bool from_cache = false;
            EXPECT_TRUE(load(from_cache));
            EXPECT_TRUE(from_cache);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
        }
    }
    // With its text there, a cache says nothing.
    reset();
    write_cache();
    testing::internal::CaptureStderr();
    bool from_cache = false;
    EXPECT_TRUE(load(from_cache));
    EXPECT_TRUE(from_cache);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A first-version cache read a text of UTF-8 bytes without a declared
// encoding as ISO-8859-1: what it holds beyond ASCII may not be what the
// text says, so the text is read again while it is there.
TEST_F(XMLCacheFiles, AFirstVersionCacheHoldingMoreThanAsciiGivesWayToItsText) {
    struct Case {
        const char* name;
        std::string old_reading;  // what the first-version cache holds
        bool text_there;
        bool from_cache;
        std::string value;
    };
    const Case cases[] = {
        {"beyond ASCII", "caf\xC3\x83\xC2\xA9", true, false, "caf\xC3\xA9"},
        {"beyond ASCII, no text", "caf\xC3\x83\xC2\xA9", false, true, "caf\xC3\x83\xC2\xA9"},
        // Any cache of an earlier engine gives way to its text, which
        // says nothing of what it was made from.
        {"ASCII", "plain", true, false, "plain"},
        {"ASCII, no text", "plain", false, true, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLFiles& files = reset();
        files.data.write("u.xml", c.value == "plain" ? "<u v='plain'/>" : "<u v='caf\xC3\xA9'/>");
        // <u v="..."/> as the first version wrote it.
        const std::string bytes = std::string("XML\x01", 4) + u32(3) + z("u") + z("v") + z(c.old_reading.c_str()) +
                                  u32(1) + u32(0) + u32(1) + u32(1) + u32(2) + u32(0) + u32(0);
        files.data.write("u.xml.bin", bytes);
        files.set_time("u.xml", 0);
        files.set_time("u.xml.bin", 0);
        if (!c.text_there) std::filesystem::remove(files.data.path("u.xml"));
        const CacheWriting on(true);
        XMLParser document;
        ASSERT_TRUE(document.load_file("u.xml"));
        EXPECT_EQ(document.from_cache(), c.from_cache);
        EXPECT_EQ(document.root.parameter("v"), c.value);
        // The text read again leaves a cache of this version.
        EXPECT_EQ(files.data.read("u.xml.bin")[3], c.from_cache ? 1 : XMLParser::cache_format_version);
    }
}

TEST_F(XMLCacheFiles, ParsingTheTextRenewsTheCache) {
    write_cache();
    tree.set_time("inc.xml", 1);
    expect_text_then_cache();
    expect_no_partial();
}

TEST_F(XMLCacheFiles, NoCacheAfterAFailedParseOrWhileWritingIsOff) {
    tree.data.write("bad.xml", "<a>&unknown;</a>");
    {
        const CacheWriting on(true);
        XMLParser document;
        EXPECT_FALSE(document.load_file("bad.xml"));
        EXPECT_FALSE(tree.exists("bad.xml.bin"));
    }
    const CacheWriting off(false);
    bool from_cache = true;
    ASSERT_TRUE(load(from_cache));
    EXPECT_FALSE(tree.exists("a.xml.bin"));
    {
        // The guard turns writing off for its scope only.
        const CacheWriting on(true);
        {
            const XMLCacheWritingGuard guard;
            EXPECT_FALSE(xml_cache_writing_enabled());
            ASSERT_TRUE(load(from_cache));
        }
        EXPECT_TRUE(xml_cache_writing_enabled());
    }
    EXPECT_FALSE(tree.exists("a.xml.bin"));
}

TEST_F(XMLCacheFiles, IncludedFilesAreParsedFromTheirText) {
    const CacheWriting on(true);
    bool from_cache = true;
    ASSERT_TRUE(load(from_cache));
    // The include wrote its own cache but was read from its text; a cache of
    // it that claims other content is not looked at.
    ASSERT_TRUE(tree.exists("inc.xml.bin"));
    XMLParser other;
    ASSERT_TRUE(other.parse_memory("<i><changed/></i>"));
    Archive archive = tree.files.open("inc.xml.bin", "w");
    other.write_cache(archive);
    archive = Archive();
    std::filesystem::remove(tree.data.path("a.xml.bin"));
    ASSERT_TRUE(load(from_cache));
    EXPECT_FALSE(from_cache);
}

TEST_F(XMLCacheFiles, ACorruptCacheFallsBackToTheText) {
    write_cache();
    // The count of included files, which the included path follows, claims
    // more than the file holds.
    std::string bytes = tree.data.read("a.xml.bin");
    const std::size_t count_at = bytes.size() - file_stamp_bytes - std::string("inc.xml").size() - 1 - 4;
    bytes.replace(count_at, 4, u32(0x7FFF'FFFF));
    tree.data.write("a.xml.bin", bytes);
    tree.set_time("a.xml.bin", 0);
    expect_text_then_cache();
    // Without the text the load fails with the parser's error.
    tree.data.write("a.xml.bin", bytes);
    std::filesystem::remove(tree.data.path("a.xml"));
    XMLParser document;
    try {
        document.load_file("a.xml");
        ADD_FAILURE() << "no error";
    } catch (const ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "[XMLParser] Cannot read binary cache a.xml.bin: a count exceeds the file");
    }
    EXPECT_EQ(document.root.num_children(), 0);
    const Rethrow off(false);
    XMLParser quiet;
    EXPECT_FALSE(quiet.load_file("a.xml"));
}

// A store whose disk fills up after a few bytes.
class DiskFullStore : public DataStore {
public:
    explicit DiskFullStore(Archive target) : target_(std::move(target)) {}
    std::uint32_t write(std::uint64_t position, const void* source, std::uint32_t count) override {
        const std::uint64_t room = position < 16 ? 16 - position : 0;
        target_.set_position(static_cast<std::int64_t>(position), 0);
        target_.checked_write(source, static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room)));
        if (count > room) throw DiskError("disk full");
        return count;
    }
    std::uint32_t read(std::uint64_t, void*, std::uint32_t) override { return 0; }

private:
    Archive target_;
};

class DiskFullFileSystem : public DiskFileSystem {
public:
    using DiskFileSystem::DiskFileSystem;
    Archive open(const std::string& path, const std::string& mode) override {
        Archive real = DiskFileSystem::open(path, mode);
        if (mode.find('w') == std::string::npos) return real;
        return Archive(path, new DiskFullStore(real), 0, 0, true);
    }
};

TEST_F(XMLCacheFiles, AnInterruptedWriteKeepsTheOldCache) {
    write_cache();
    const std::string old_cache = tree.data.read("a.xml.bin");
    tree.data.write("a.xml", "<a><xi:include href='inc.xml'/><own/><more/></a>");
    tree.set_time("a.xml", 1);
    tree.files.mount("/", new DiskFullFileSystem(tree.data.root()), true);
    const CacheWriting on(true);
    XMLParser document;
    ASSERT_TRUE(document.load_file("a.xml"));
    EXPECT_EQ(document.root.num_children(), 3);
    EXPECT_EQ(tree.data.read("a.xml.bin"), old_cache);
    expect_no_partial();
}

}  // namespace
}  // namespace kvr
