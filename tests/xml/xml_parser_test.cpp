#include "xml/xml_parser.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_test_support.h"

namespace kvr {
namespace {

using test::dump;
using test::parse_error;

// Restores the rethrow switch however a test ends.
struct RethrowOff {
    ScopedFlagRestore restore{xml_rethrow_enabled(), &set_xml_rethrow};
    RethrowOff() { set_xml_rethrow(false); }
};

const XMLNode& only_child(const XMLNode& node) {
    EXPECT_EQ(node.num_children(), 1);
    return *node.child(0);
}

TEST(XMLParser, EveryEncodingGivesTheSameTree) {
    VirtualFileSystem files;
    files.mount_disk("/", TORVAN_TEST_DATA "/xml/encodings");
    XMLParser reference;
    ASSERT_TRUE(reference.load_file("utf8_declared.xml"));
    const std::string expected = dump(reference.root);
    EXPECT_EQ(expected,
              "1 menu @3 a=[x & y] b=[\xC3\xA9t\xC3\xA9]\n"
              "  1 item @4 name=[cr\xC3\xA8me]\n"
              "    2 #text @4 text=[tarte \xC3\xA0 la cr\xC3\xA8me]\n"
              "  1 item @5 name=[plain]\n"
              "    2 #text @5 text=[<b> <ok>]\n");
    for (const char* name :
         {"utf8_bom.xml", "latin1.xml", "utf16le_bom.xml", "utf16be_bom.xml", "utf16le.xml", "utf16be.xml",
          "utf32le_bom.xml", "utf32be_bom.xml", "utf32le.xml", "utf32be.xml"}) {
        XMLParser document;
        ASSERT_TRUE(document.load_file(name)) << name;
        EXPECT_EQ(dump(document.root), expected) << name;
        EXPECT_EQ(document.root.source(), name);
    }
}

// The tree without its line numbers, which a rewriting tool may change.
std::string shape(const XMLNode& node) { return std::regex_replace(dump(node), std::regex(" @[0-9]+"), ""); }

// One document as editors and xmllint rewrite it (other_tools/README.md).
TEST(XMLParser, FilesOfOtherToolsGiveTheSameTree) {
    VirtualFileSystem files;
    files.mount_disk("/", TORVAN_TEST_DATA "/xml/other_tools");
    XMLParser reference;
    ASSERT_TRUE(reference.load_file("source.xml"));
    const std::string expected = shape(reference.root);
    EXPECT_EQ(expected,
              "1 units\n"
              "  1 unit name=[tank] armour=[5] kind=[\"heavy\"] note=[a & b <c> AB]\n"
              "    1 script\n"
              "      2 #text text=[if (a < b && c > d) { go(); }]\n"
              "    1 text\n"
              "      2 #text text=[caf\xC3\xA9 'x']\n");
    for (const char* name :
         {"crlf.xml", "bom_crlf.xml", "utf16_bom_crlf.xml", "utf16be_bom.xml", "utf16_bom_declared.xml",
          "xmllint_format.xml", "xmllint_noblanks.xml", "xmllint_utf16.xml", "xmllint_latin1.xml"}) {
        XMLParser document;
        ASSERT_TRUE(document.load_file(name)) << name;
        EXPECT_EQ(shape(document.root), expected) << name;
    }
    XMLParser canonical;
    ASSERT_TRUE(canonical.load_file("xmllint_c14n.xml"));
    // Canonical XML sorts the attributes.
    EXPECT_EQ(shape(canonical.root),
              "1 units\n"
              "  1 unit armour=[5] kind=[\"heavy\"] name=[tank] note=[a & b <c> AB]\n"
              "    1 script\n"
              "      2 #text text=[if (a < b && c > d) { go(); }]\n"
              "    1 text\n"
              "      2 #text text=[caf\xC3\xA9 'x']\n");
    XMLParser stylesheet;
    try {
        stylesheet.load_file("stylesheet.xml");
        ADD_FAILURE() << "stylesheet.xml read";
    } catch (const ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()),
                  "stylesheet.xml (2): Expected identifier (the processing instruction <?xml-stylesheet?> is "
                  "not read: only the XML declaration is)");
    }
}

TEST(XMLParser, TextIsReadInTheEncodingItWasWrittenIn) {
    struct Case {
        std::string_view text;
        std::string_view read;
    };
    const Case cases[] = {
        // Without a declared encoding, UTF-8 bytes are UTF-8 and others ISO-8859-1.
        {"<a>caf\xC3\xA9</a>", "caf\xC3\xA9"},
        {"<?xml version='1.0'?>\n<a>caf\xC3\xA9</a>", "caf\xC3\xA9"},
        {"<a>caf\xE9</a>", "caf\xC3\xA9"},
        {"<a>\xC3\xA9 and \xE9</a>", "\xC3\x83\xC2\xA9 and \xC3\xA9"},
        // Over-long forms and surrogates are no UTF-8.
        {"<a>\xC0\xAF</a>", "\xC3\x80\xC2\xAF"},
        {"<a>\xED\xA0\x80</a>", "\xC3\xAD\xC2\xA0\xC2\x80"},
        // A declared encoding holds; its name in any case and its usual aliases.
        {"<?xml encoding='ISO-8859-1'?><a>\xC3\xA9</a>", "\xC3\x83\xC2\xA9"},
        {"<?xml encoding='latin1'?><a>\xC3\xA9</a>", "\xC3\x83\xC2\xA9"},
        {"<?xml encoding='Latin-1'?><a>\xE9</a>", "\xC3\xA9"},
        {"<?xml encoding='UTF-8'?><a>\xC3\xA9</a>", "\xC3\xA9"},
        {"<?xml encoding='UTF8'?><a>\xC3\xA9</a>", "\xC3\xA9"},
        {"<?xml encoding=\"utf-8\"?><a>\xC3\xA9</a>", "\xC3\xA9"},
        // ASCII reads alike either way: its bytes decide, as undeclared.
        {"<?xml version='1.0' encoding='us-ascii'?><a>caf&#233;</a>", "caf\xC3\xA9"},
        {"<?xml encoding='US-ASCII'?><a>\xC3\xA9</a>", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(c.text)) << c.text;
        EXPECT_EQ(only_child(document.root).text(), c.read) << c.text;
    }
    // Names and values alike.
    XMLParser named;
    ASSERT_TRUE(named.parse_memory("<a v=\"\xC3\xA9\"/>"));
    EXPECT_EQ(named.root.parameter("v"), "\xC3\xA9");
    // A byte-order mark fixes the encoding; the declaration is then not checked.
    XMLParser marked;
    EXPECT_TRUE(marked.parse_memory("\xEF\xBB\xBF<?xml encoding='latin1'?><a/>"));
    // Supplementary characters from UTF-16 surrogates.
    XMLParser wide;
    const std::string_view utf16("<\0a\0>\0\x3D\xD8\x00\xDE<\0/\0a\0>\0", 18);
    ASSERT_TRUE(wide.parse_memory(utf16));
    EXPECT_EQ(only_child(wide.root).text(), "\xF0\x9F\x98\x80");
}

// A UTF-8 file with one byte of another encoding reads as ISO-8859-1, and
// says where that byte is; a declared encoding or a wholly Latin-1 text does
// not warn.
TEST(XMLParser, MixedUtf8IsSaid) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"<a>\n\xC3\xA9 and\n\xE9</a>", "(3): a byte here is not UTF-8 though the rest of the text is"},
        {"<a>\xE9\n\xC3\xA9</a>", "(1): a byte here is not UTF-8"},
        {"<?xml encoding='latin1'?><a>\xC3\xA9 and \xE9</a>", ""},
        {"<a>caf\xE9\n\xE8</a>", ""},
        {"<a>caf\xC3\xA9</a>", ""},
    };
    for (const auto& [text, said] : cases) {
        testing::internal::CaptureStderr();
        XMLParser document;
        EXPECT_TRUE(document.parse_memory(text)) << text;
        const std::string warnings = testing::internal::GetCapturedStderr();
        if (said.empty())
            EXPECT_EQ(warnings, "") << text;
        else
            EXPECT_NE(warnings.find(said), std::string::npos) << warnings;
    }
}

TEST(XMLParser, MalformedDocumentsAndTheirMessages) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"<a><!-- open", "#internal_file (1): XML parser: expected -->"},
        {"<?xml version='1.0'><a/>", "#internal_file (1): Expected > or identifier"},
        {"<?xml 1='1'?><a/>", "#internal_file (1): Expected > or identifier"},
        {"<?xml version='1.0", "#internal_file (1):  Unmatched '"},
        {"<?xml version=\"1.0", "#internal_file (1):  Unmatched \""},
        {"<?xml encoding='windows-1252'?><a/>", "#internal_file (1): Encoding windows-1252 not valid"},
        {"<?xml version='1.0'?>", "#internal_file (1): Unexpected end of file"},
        {"<?xml version='1.0'?>\n\n", "#internal_file (3): Unexpected end of file"},
        {"<!DOCTYPE a", "#internal_file (1): Unexpected end of file"},
        {"<abc", "#internal_file (1): Unexpected end of file: <abc> of line 1 is not closed"},
        // An element that is never closed is named, with the line that opened it.
        {"<a>text", "#internal_file (1): Unexpected end of file: <a> of line 1 is not closed"},
        {"<a>\n  <b x='1'>\n  <c/>\n</a>",
         "#internal_file (4): Identifiers must match: </a> closes <b>, which line 2 opened and nothing "
         "closed"},
        {"<a x='1", "#internal_file (1): Unexpected end of file: <a> of line 1 is not closed"},
        {"<a x=\"1", "#internal_file (1): Unexpected end of file: <a> of line 1 is not closed"},
        {"<a>&amp</a>", "#internal_file (1): Unexpected end of file: <a> of line 1 is not closed"},
        {"<a><![CDATA[x</a>", "#internal_file (1): Unexpected end of file: <a> of line 1 is not closed"},
        {"  x<a/>", "#internal_file (1): Expected < (found 'x')"},
        {"<!DOCTYPE a>\nx", "#internal_file (2): Expected < (found 'x')"},
        {"<a></a x='1'>", "#internal_file (1): Expected >"},
        {"<a/ >", "#internal_file (1): Expected >"},
        {"<1a/>", "#internal_file (1): Expected identifier"},
        {"< a/>", "#internal_file (1): Expected identifier"},
        {"<my-tag/>", "#internal_file (1): Expected identifier"},
        // A processing instruction is named (editors write "<?xml-stylesheet?>" before the root).
        {" <?xml version='1.0'?><a/>",
         "#internal_file (1): Expected identifier (an XML declaration is read only at the very start of the "
         "file)"},
        {"<?pi?><a/>",
         "#internal_file (1): Expected identifier (the processing instruction <?pi?> is not read: only the "
         "XML declaration is)"},
        {"<a>\n<?pi\n?></a>",
         "#internal_file (2): Expected identifier (the processing instruction <?pi?> is not read: only the "
         "XML declaration is)"},
        {"<?xml version='1.0'?>\r\n<?xml-stylesheet type='text/xsl' href='s.xsl'?>\r\n<a/>",
         "#internal_file (2): Expected identifier (the processing instruction <?xml-stylesheet?> is not "
         "read: only the XML declaration is)"},
        {"<a><!x/></a>", "#internal_file (1): Expected identifier"},
        {"<!DOCTYPE a><!DOCTYPE b><a/>", "#internal_file (1): Expected identifier"},
        {"<a>\r\n\r\n</b>",
         "#internal_file (3): Identifiers must match: </b> closes <a>, which line 1 opened and "
         "nothing closed"},
        {"abc", "Archive #internal_file empty (3 bytes; an XML file holds at least 4)"},
        {std::string_view("\0\0\0\0<a/>", 8),
         "Error in archive #internal_file: it begins with four zero bytes, as no XML text does"},
        // What a power cut leaves of a file being written.
        {std::string_view("\0\0\0\0\0\0", 6),
         "Archive #internal_file holds only zero bytes (6), no text: a write cut short, by a power cut or a "
         "crash, "
         "leaves such a file"},
        {"\x4C\x6F\xA7\x94", "Error in archive #internal_file EBCDIC not supported"},
        {"\xEF\xBB<a/>", "#internal_file (1): Expected < (found U+00EF)"},
        // What reads as the end of the text says what really stopped it.
        {"\xEF\xBB\xBF<a>\n\xE9t\xE9</a>",
         "#internal_file (2): Unexpected end of file (invalid UTF-8: byte 0xE9 at byte offset 7)"},
        {"\xEF\xBB\xBF<a>\x80</a>",
         "#internal_file (1): Unexpected end of file (invalid UTF-8: byte 0x80 at byte offset 6)"},
        // A Latin-1 letter in a UTF-8 comment would swallow the comment's end.
        {"<?xml version='1.0' encoding='UTF-8'?><a><!-- caf\xE9 --></a>",
         "#internal_file (1): XML parser: expected --> (invalid UTF-8: byte 0xE9 at byte offset 49)"},
        {"\xEF\xBB\xBF<a>\xE2\x82",
         "#internal_file (1): Unexpected end of file (a character cut off by the end "
         "of the file: byte 0xE2 at byte offset 6)"},
        {std::string_view("<a>x\0y</a>", 10),
         "#internal_file (1): Unexpected end of file (a zero character: byte 0x00 at byte offset 4)"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

// What a text gives when read: its tree, its error and its warnings.
std::string reading(std::string_view bytes) {
    XMLParser document;
    testing::internal::CaptureStderr();
    std::string result;
    try {
        result = document.parse_memory(bytes) ? "parsed\n" : "failed\n";
    } catch (const std::exception& error) {
        result = std::string(error.what()) + "\n";
    }
    return result + dump(document.root) + testing::internal::GetCapturedStderr();
}

// Plain ASCII read from its bytes in place (UTF-8) and the same text in
// UTF-16, which is decoded a character at a time, read alike: trees, lines,
// errors and warnings. The cases are where reading in place must stop and
// leave the text to the character reader: comments after "<" and what it
// looks ahead at, line ends of every kind, entities, macros, CDATA,
// unquoted and repeated attributes, and ends of file.
TEST(XMLParser, ReadingInPlaceReadsAsCharacterByCharacter) {
    const std::string_view cases[] = {
        "<a>\r\n  <b x=\"1\"/>\r  <c/>\n</a>",
        "<a b=\"x<y\" c='q' d=\"v\"\r\n e = \"w\"\n f\n=\n\"z\">t<!-- c -->u</a>",
        "<a><!-- c --><b/>\r\n<!-- d -->\r\n</a>",
        "<a>x<<!-- c -->y</a>",
        "<a><<!-- c --><b/></a>",
        "<a b=\"x<<!-- c -->y\" c=\"<!-- d -->\"/>",
        "<a>\n<!-\n</a>",
        "<a>\n<!\n</a>",
        "<a>\n<\n</a>",
        "<a><\r\nb/></a>",
        "<a x=\"1<!\r\n\">v</a>",
        "<a\n>text\r\n</a\n>",
        "<a\r\nb=\"1\"\r\n/>",
        "<a x=\"1\" x=\"2\" y=3 z='4' x=5 flag/>",
        "<a b=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;\">&amp;&lt;&bogus;&#0;&amp</a>",
        "<a b=\"&amp&lt;\"/>",
        "<a><xdefine name='x' value='y'/><b c=\"@x\">@x @z</b><xdefine name='t'><t "
        "v=\"@x\"/></xdefine>@t</a>",
        "<a><![CDATA[ <x> ]]> tail <![CDATA[]]></a>",
        "<a>  <![CDATA[x]]>  <b/>  </a>",
        "<a></b>",
        "<a><b></a>",
        "<a>\r\n<b x='1'>\r\n</a>",
        "<abc",
        "<a b=\"1\"",
        "<a b=\"1",
        "<a>\r",
        "<a>\r\n",
        "<a><?pi?></a>",
        "<a>\r\n<b/><!-- x --\n--><c/>\r</a>",
        "<a>  </a >",
        "<a><b:c d:e=\"1\"/><_f/></a>",
        "<a\tb\t=\t\"1\"\t/>",
        "<a b=\"\t\">\t</a>",
    };
    for (const std::string_view text : cases) {
        std::string utf16("\xFF\xFE");
        for (const char c : text) {
            utf16.push_back(c);
            utf16.push_back('\0');
        }
        EXPECT_EQ(reading(text), reading(utf16)) << text;
    }
}

TEST(XMLParser, FailuresWithRethrowOff) {
    const RethrowOff off;
    XMLParser document;
    EXPECT_FALSE(document.parse_memory(""));
    EXPECT_FALSE(document.parse_memory("<a"));
    ASSERT_TRUE(document.parse_memory("<a x='1'><b/></a>"));
    EXPECT_FALSE(document.parse_memory("<a x='1'><b/></c>"));
    EXPECT_EQ(document.root.kind(), XMLNode::none);
    EXPECT_EQ(document.root.num_children(), 0);
    EXPECT_TRUE(document.root.parameters().empty());
    EXPECT_FALSE(document.parse_memory("ab"));
}

TEST(XMLParser, RethrowKeepsWhatWasParsed) {
    XMLParser document;
    EXPECT_THROW(document.parse_memory("<a><b/><c/></d>"), ErrorWithCStack);
    EXPECT_EQ(document.root.num_children(), 2);
}

TEST(XMLParser, LineNumbersWithEveryLineEnd) {
    for (const std::string_view end : {"\r\n", "\r", "\n"}) {
        const std::string text =
            "<r>" + std::string(end) + "x" + std::string(end) + "<e/>" + std::string(end) + "</r>";
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(text));
        EXPECT_EQ(document.root.line(), 1);
        ASSERT_EQ(document.root.num_children(), 2);
        EXPECT_EQ(document.root.child(0)->text(), "\nx\n") << "line ends arrive as one line feed";
        EXPECT_EQ(document.root.child(0)->line(), 1);
        EXPECT_EQ(document.root.child(1)->line(), 3);
    }
}

TEST(XMLParser, AttributeForms) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory("<a d=\"x&amp;y\" s='x&amp;y' u=x&amp;y flag b = 1 b=2 n=v/>"));
    EXPECT_EQ(dump(document.root), "1 a @1 d=[x&y] s=[x&amp;y] u=[x&amp;y] flag=[] b=[2] n=[v]\n");
    ASSERT_TRUE(document.parse_memory("<a q=\"&quot;&apos;&lt;&gt;\" c=\"x<!-- gone -->y\"></a>"));
    EXPECT_EQ(document.root.parameter("q"), "\"'<>");
    EXPECT_EQ(document.root.parameter("c"), "xy");
}

TEST(XMLParser, CharacterDataCdataAndComments) {
    XMLParser document;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(
        document.parse_memory("<a>\n  <b> t </b>\n  ab<![CDATA[<c><!-- gone -->&amp;]]>d<!-- a -- b --><e/>"
                              "<!-- x ---><!-- y -- >z --></a>"));
    // XML forbids "--" inside a comment; such comments still end at "-->".
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[XML] #internal_file(3): \"--\" inside a comment, which XML does not allow\n"
              "[XML] #internal_file(3): \"--\" inside a comment, which XML does not allow\n"
              "[XML] #internal_file(3): \"--\" inside a comment, which XML does not allow\n");
    EXPECT_EQ(dump(document.root),
              "1 a @1\n"
              "  1 b @2\n"
              "    2 #text @2 text=[ t ]\n"
              "  2 #text @2 text=[\n  ab<c>&amp;d]\n"
              "  1 e @3\n");
    EXPECT_EQ(document.root.collect_text(), " t \n  ab<c>&amp;d");
}

TEST(XMLParser, UnknownEntitiesAreKeptAndFailTheParse) {
    XMLParser document;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(document.parse_memory("<a v=\"&nbsp;\">\n&#0;<b/></a>"));
    // The file is refused: each reference says why, at its line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[XML] #internal_file(1): &nbsp; is no entity this XML knows (&lt; &gt; &amp; &apos; &quot;); "
              "the file "
              "is not read\n"
              "[XML] #internal_file(2): &#0; names no character that XML allows; the file is not read\n");
    EXPECT_EQ(dump(document.root), "1 a @1 v=[&nbsp;]\n  2 #text @1 text=[\n&#0;]\n  1 b @2\n");
}

TEST(XMLParser, NumericCharacterReferences) {
    // As tools write them: Python's ElementTree writes a line feed in an
    // attribute as "&#10;", and what its encoding lacks as a reference.
    XMLParser document;
    ASSERT_TRUE(
        document.parse_memory("<a v=\"one&#10;two\" w=\"&#x41;&#233;&#x1F600;\" s='&#65;'>&#60;b&#x3e;</a>"));
    EXPECT_EQ(dump(document.root),
              "1 a @1 v=[one\ntwo] w=[A\xC3\xA9\xF0\x9F\x98\x80] s=[&#65;]\n  2 #text @1 text=[<b>]\n");
    // What names no character XML allows refuses the file, as an unknown entity does.
    for (const char* reference : {"&#0;", "&#8;", "&#xD800;", "&#xFFFE;", "&#x110000;", "&#99999999999;",
                                  "&#;", "&#x;", "&#X41;", "&#12a;", "&#-1;", "&# 65;"}) {
        XMLParser refused;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(refused.parse_memory(std::string("<a>") + reference + "</a>")) << reference;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("[XML] #internal_file(1): ") + reference +
                      " names no character that XML allows; the file is not read\n");
    }
}

TEST(XMLParser, PrologAndTrailingText) {
    XMLParser document;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(
        document.parse_memory("\xEF\xBB\xBF<?XmL version = \"1.0\" standalone=yes ? ignored ?>\n"
                              "<!DOCTYPE a [x]>\n<a/>\n<b/>trailing & rubbish"));
    EXPECT_EQ(dump(document.root), "1 a @3\n");
    // What follows the root is not read, and what should not be there says so.
    struct Case {
        std::string_view text;
        std::string_view said;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF<?XmL version = \"1.0\" standalone=yes ? ignored ?>\n<!DOCTYPE a "
         "[x]>\n<a/>\n<b/>trailing & rubbish",
         "[XML] #internal_file(4): a second root element <b> is not read (a document has one root, <a>)\n"},
        {"<a/>\n<!-- a comment -->\n\t \n", ""},
        {"<a/>\n\nrubbish", "[XML] #internal_file(3): text after the root element <a> is not read\n"},
        {"<a/><?pi?>", "[XML] #internal_file(1): what follows the root element <a> is not read\n"},
        {"<a/><!-- open", "[XML] #internal_file(1): what follows the root element <a> is not read\n"},
    };
    testing::internal::GetCapturedStderr();
    for (const Case& c : cases) {
        XMLParser trailing;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(trailing.parse_memory(c.text)) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.text;
    }
}

TEST(XMLParser, FileNamesAndLoading) {
    XMLParser document;
    document.set_file_name("Data/Units//u_A.xml");
    EXPECT_EQ(document.file_name(), "Data/Units//u_A.xml");
    EXPECT_EQ(document.directory(), "data\\units\\");
    EXPECT_EQ(document.file_part(), "u_a.xml");
    document.set_file_name("plain.XML");
    EXPECT_EQ(document.directory(), "");
    EXPECT_EQ(document.file_part(), "plain.XML");

    VirtualFileSystem files;
    files.mount_disk("/", TORVAN_TEST_DATA "/xml");
    EXPECT_FALSE(document.load_file("missing.xml"));
    document.add_included_file("/Data\\B.xml");
    document.add_included_file("data/b.xml");
    EXPECT_EQ(document.included_files().size(), 1u);
    EXPECT_EQ(*document.included_files().begin(), "data\\b.xml");
}

}  // namespace
}  // namespace kvr
