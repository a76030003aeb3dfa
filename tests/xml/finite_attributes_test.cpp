#include "xml/finite_attributes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "xml/xml_file_support.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

// A value that is not finite leaves the whole field and is reported under
// the caller's prefix (the XML readers' own by default); a taken value
// answers true, a refused or absent one false.
TEST(FiniteAttributes, TakeFiniteValuesAndReportTheOthersUnderTheirPrefix) {
    test::XMLFiles files;
    files.data.write(
        "numbers.xml",
        "<numbers>\n  <n f='2.5' nan='nan' big='1e39' v='1 2' vinf='1 inf 3' word='heavy'/>\n</numbers>\n");
    XMLParser document;
    ASSERT_TRUE(document.load_file("numbers.xml"));
    const XMLNode& node = **document.root.children_begin(XMLNode::element);
    struct Case {
        const char* attribute;
        bool vector;
        const char* component;
        bool taken;
        Vector3 after;  // x alone for a float; the field starts at 7 8 9
        std::string said;
    };
    const Case cases[] = {
        {"f", false, "", true, {2.5f, 0, 0}, ""},
        {"word",
         false,
         "",
         false,
         {7, 0, 0},
         "[XML] numbers.xml(2): word=\"heavy\" is not a number; it is ignored\n"},
        {"nan",
         false,
         "",
         false,
         {7, 0, 0},
         "[XML] numbers.xml(2): nan=\"nan\" is not a finite number; it is ignored\n"},
        {"big",
         false,
         "Physics",
         false,
         {7, 0, 0},
         "[Physics] numbers.xml(2): big=\"1e39\" is not a finite number; it is ignored\n"},
        {"absent", false, "Physics", false, {7, 0, 0}, ""},
        {"v", true, "", true, {1, 2, 9}, ""},
        {"vinf",
         true,
         "Animation",
         false,
         {7, 8, 9},
         "[Animation] numbers.xml(2): vinf=\"1 inf 3\" is not 1 to 3 finite numbers; it is ignored\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        Vector3 field{7, 8, 9};
        testing::internal::CaptureStderr();
        const bool taken = c.vector ? read_finite_vector3(node, field, c.attribute, c.component)
                                    : read_finite_float(node, field.x, c.attribute, c.component);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(field.x, c.after.x);
        if (c.vector) {
            EXPECT_EQ(field, c.after);
        }
    }
}

// A field's range refuses what lies outside it the same way, and keeps
// what was there.
TEST(FiniteAttributes, ARangeRefusesWhatLiesOutsideIt) {
    test::XMLFiles files;
    files.data.write("camera.xml",
                     "<cameras>\n  <camera distance='-600' rate='0.5' blend='1.5'/>\n</cameras>\n");
    XMLParser document;
    ASSERT_TRUE(document.load_file("camera.xml"));
    const XMLNode& node = **document.root.children_begin(XMLNode::element);
    const NumberRange<float> length{0.0f, std::numeric_limits<float>::max()};
    const NumberRange<float> fraction{0.0f, 1.0f};
    const struct {
        const char* attribute;
        NumberRange<float> range;
        bool taken;
        float after;
        const char* said;
    } cases[] = {
        {"distance", length, false, 7,
         "[Camera] camera.xml(2): distance=\"-600\" is below 0; it is ignored\n"},
        {"rate", fraction, true, 0.5f, ""},
        {"blend", fraction, false, 7,
         "[Camera] camera.xml(2): blend=\"1.5\" is outside 0 to 1; it is ignored\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        float field = 7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_finite_float(node, field, c.attribute, c.range, "Camera"), c.taken);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(field, c.after);
    }
}

}  // namespace
}  // namespace kvr
