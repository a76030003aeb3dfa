// What readers leave unread is warned of, with the nearest known name.
#include "xml/xml_read_check.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "script/interned_name.h"
#include "utility/files/Archive.h"
#include "utility/math/color.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;
using script::interned;

// What report says of the tree, as printed.
std::string reported(const XMLReadCheck& check, const XMLNode& root) {
    testing::internal::CaptureStderr();
    check.report(root);
    return testing::internal::GetCapturedStderr();
}

TEST(XMLReadCheck, WarnsOfUnreadAttributesAndElementsInDocumentOrder) {
    XMLParser document;
    ASSERT_TRUE(
        document.parse_memory("<bank xmlns:xi='x' version='2'>\n"
                              "  <sound name='a' volume='1'/>\n"
                              "  <sound name='b' valume='2'>\n"
                              "    <fade time='1'/>\n"
                              "  </sound>\n"
                              "  <sonud name='c'><deep/></sonud>\n"
                              "  text is never warned of\n"
                              "  <flag/>\n"
                              "  <script_data><anything at='all'/></script_data>\n"
                              "  <kept><copied x='1'/></kept>\n"
                              "</bank>"));
    const XMLReadCheck check("SoundBank");
    const XMLNode& root = document.root;
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() == interned<"sound">()) {
            child.parameter("name");
            child.parameter("volume");
        } else if (child.name_id() == interned<"flag">()) {
            child.mark_read();
        } else if (child.name_id() == interned<"script_data">()) {
            child.mark_tree_read();
        } else if (child.name_id() == interned<"kept">()) {
            const XMLNode copy(child);
        }
    }
    EXPECT_EQ(
        reported(check, root),
        "[SoundBank] #internal_file(1): <bank> attribute \"version\" is not read\n"
        "[SoundBank] #internal_file(3): <sound> attribute \"valume\" is not read (did you mean \"volume\"?)\n"
        "[SoundBank] #internal_file(4): <sound> element <fade> is not read\n"
        "[SoundBank] #internal_file(6): <bank> element <sonud> is not read (did you mean <sound>?)\n");
    // Reading what was left leaves nothing to say.
    root.parameter("version");
    root.child(1)->parameter("valume");
    root.child(1)->child(0)->parameter("time");
    root.child(2)->mark_tree_read();
    EXPECT_EQ(reported(check, root), "");
}

TEST(XMLReadCheck, EveryReaderMarksWhatItReads) {
    const std::array<std::function<void(const XMLNode&, idstring)>, 17> readers{{
        [](const XMLNode& e, idstring n) {
            std::string s;
            e.read_string(s, n);
        },
        [](const XMLNode& e, idstring n) {
            std::int32_t i = 0;
            e.read_int(i, n);
        },
        [](const XMLNode& e, idstring n) {
            std::int32_t i = 0;
            e.read_long(i, n);
        },
        [](const XMLNode& e, idstring n) {
            std::uint32_t u = 0;
            e.read_hex(u, n);
        },
        [](const XMLNode& e, idstring n) {
            float f = 0;
            e.read_float(f, n);
        },
        [](const XMLNode& e, idstring n) {
            bool b = false;
            e.read_bool(b, n);
        },
        [](const XMLNode& e, idstring n) {
            idstring id;
            e.read_id(id, n);
        },
        [](const XMLNode& e, idstring n) {
            float x = 0, y = 0;
            e.read_vector2(x, y, n);
        },
        [](const XMLNode& e, idstring n) {
            Vector3 v;
            e.read_vector3(v, n);
        },
        [](const XMLNode& e, idstring n) {
            Color c;
            e.read_color_attribute(c, n);
        },
        [](const XMLNode& e, idstring n) {
            std::uint32_t argb = 0;
            e.get_color(argb, n);
        },
        [](const XMLNode& e, idstring n) { e.parameter_id(n, idstring()); },
        [](const XMLNode& e, idstring n) { e.has_parameter_id(n); },
        [](const XMLNode& e, idstring n) { e.parameter(n.text()); },
        [](const XMLNode& e, idstring n) {
            static constexpr const char* names[] = {"1", ""};
            static constexpr int values[] = {1, 0};
            int out = 0;
            e.read_choice(out, n, names, values);
        },
        [](const XMLNode& e, idstring n) {
            static const idstring ids[] = {idstring("1"), idstring()};
            static constexpr int values[] = {1};
            int out = 0;
            e.read_enum(out, n, ids, values);
        },
        // A reader that walks every attribute takes them all.
        [](const XMLNode& e, idstring) { e.parameters(); },
    }};
    for (std::size_t i = 0; i < readers.size(); ++i) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory("<r><e x='1' y='1'/></r>"));
        const XMLReadCheck check("Test");
        // Some readers say what they make of "1"; that is not the point here.
        testing::internal::CaptureStderr();
        readers[i](*document.root.child(0), interned<"y">());
        testing::internal::GetCapturedStderr();
        document.root.child(0)->parameter("x");
        EXPECT_EQ(reported(check, document.root), "") << "reader " << i;
    }
}

TEST(XMLReadCheck, SuggestsWhatReadersAskedOrKnow) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory("<units>\n<unit nmae='x' radios='3'>\n<modle/>\n</unit>\n</units>"));
    const XMLNode& unit = *document.root.child(0);
    {
        const XMLReadCheck outer("UnitDatabase");
        {
            // What a check made meanwhile asks goes to that check.
            const XMLReadCheck inner("Other");
            unit.parameter("radius");
        }
        unit.parameter("name");
        const std::array names{interned<"model">(), interned<"stats">()};
        XMLReadCheck::know_children(interned<"unit">(), names);
        EXPECT_EQ(
            reported(outer, document.root),
            "[UnitDatabase] #internal_file(2): <unit> attribute \"nmae\" is not read (did you mean "
            "\"name\"?)\n"
            "[UnitDatabase] #internal_file(2): <unit> attribute \"radios\" is not read\n"
            "[UnitDatabase] #internal_file(3): <unit> element <modle> is not read (did you mean <model>?)\n");
    }
    // Names read on other elements of the same name count too.
    XMLParser two;
    ASSERT_TRUE(two.parse_memory("<r><a><model/></a><a><modle/></a></r>"));
    const XMLReadCheck check("Test");
    two.root.child(0)->child(0)->mark_read();
    two.root.child(1)->mark_read();
    EXPECT_EQ(reported(check, two.root),
              "[Test] #internal_file(1): <a> element <modle> is not read (did you mean <model>?)\n");
}

TEST(XMLReadCheck, ADocumentFromItsCacheIsNamedWithItsLines) {
    XMLParser text;
    ASSERT_TRUE(text.parse_memory("<r><e x='1'/></r>"));
    Archive archive("cache", new MemoryDataStore, 0, 0, true);
    text.write_cache(archive);
    archive.set_position(0, 0);
    XMLParser cached;
    cached.set_file_name("data\\r.xml");
    ASSERT_TRUE(cached.read_cache(archive));
    const XMLReadCheck check("Test");
    cached.root.child(0)->mark_read();
    EXPECT_EQ(reported(check, cached.root), "[Test] data\\r.xml(1): <e> attribute \"x\" is not read\n");
}

}  // namespace
}  // namespace kvr
