#include "animation/controller_xml.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "animation/value_controllers.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

// The root element of the text.
class Element {
public:
    explicit Element(std::string_view text) { EXPECT_TRUE(document_.parse_memory(text)) << text; }
    const XMLNode& operator*() const { return document_.root; }

private:
    XMLParser document_;
};

std::string keys_text(const Controller& c) {
    std::ostringstream out;
    c.write_text(out);
    return out.str();
}

TEST(ControllerXml, FloatControllersFromValuesAndKeys) {
    struct Case {
        const char* xml;
        float scale;
        std::uint32_t type;
        const char* text;
    };
    const Case cases[] = {
        {R"(<alpha v="0.5"/>)", 1, ConstFloatController::class_id, "ConstFloatController 0.5"},
        {R"(<alpha v="abc"/>)", 1, ConstFloatController::class_id, "ConstFloatController 0"},
        {R"(<x v="2"><key t="0" v="1"/></x>)", 1, ConstFloatController::class_id, "ConstFloatController 2"},
        {R"(<x/>)", 1, LinearFloatController::class_id, "LinearFloatController\n"},
        {R"(<x><key t="1" v="3"/><key v="4"/><key t="2"/><other t="3" v="5"/>text<key t="0" v="1"/></x>)", 1,
         LinearFloatController::class_id, "LinearFloatController\nt: 0 cp: 1\nt: 1 cp: 3\n"},
        {R"(<x><key t="0" v="1"/><key t="0.5" v="3"/></x>)", 2, LinearFloatController::class_id,
         "LinearFloatController\nt: 0 cp: 1\nt: 1 cp: 3\n"},
        {R"(<x><key t="1" v="1"/><key t="2" v="3"/></x>)", 0, LinearFloatController::class_id,
         "LinearFloatController\nt: 0 cp: 3\n"},
        // A time or value that is not wholly a number skips its key.
        {R"(<x><key t="1s" v="1"/><key t="2" v="3x"/><key t="3" v="4"/></x>)", 1,
         LinearFloatController::class_id, "LinearFloatController\nt: 3 cp: 4\n"},
        // A time that the scale takes past the float range keys nothing.
        {R"(<x><key t="-3e38" v="1"/><key t="1" v="3"/></x>)", 2, LinearFloatController::class_id,
         "LinearFloatController\nt: 2 cp: 3\n"},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        const Element element(c.xml);
        const auto controller = load_float_controller(*element, c.scale);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->type_id(), c.type) << c.xml;
        EXPECT_EQ(keys_text(*controller), c.text) << c.xml;
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("t=\"1s\" is not wholly a number; it is ignored"), std::string::npos) << warnings;
}

TEST(ControllerXml, OnlyTheTextTrueCycles) {
    for (const auto& [cycle, expected] :
         {std::pair{"true", true}, {"1", false}, {"TRUE", false}, {"false", false}}) {
        const Element element(std::string(R"(<x cycle=")") + cycle +
                              R"("><key t="0" v="1"/><key t="0.5" v="3"/></x>)");
        const auto controller = load_float_controller(*element, 2.0f);
        const auto& linear = static_cast<const LinearFloatController&>(*controller);
        EXPECT_EQ(linear.keys().cycle(), expected) << cycle;
        float at_1_5 = 0.0f;
        controller->evaluate(1.5f, &at_1_5);
        EXPECT_FLOAT_EQ(at_1_5, expected ? 2.0f : 3.0f) << cycle;
    }
}

TEST(ControllerXml, VectorKeysKeepWhatAShortValueLeavesOut) {
    const Element element(R"(<pos><key t="0" v="4 5 6"/><key t="1" v="1 2"/><key t="2" v="7"/></pos>)");
    const auto position = load_vector3_controller(*element, 1.0f);
    EXPECT_EQ(keys_text(*position),
              "LinearVector3Controller\nt: 0 cp: (4 ,5 ,6)\nt: 1 cp: (1 ,2 ,6)\nt: 2 cp: (7 ,2 ,6)\n");

    const Element constant(R"(<pos v="1 2"/>)");
    EXPECT_EQ(keys_text(*load_vector3_controller(*constant, 1.0f)), "ConstVector3Controller (1 ,2 ,0)");

    const Element uv(R"(<uv><key t="0" v="3"/><key t="1" v="1 2"/></uv>)");
    EXPECT_EQ(keys_text(*load_vector2_controller(*uv, 1.0f)),
              "LinearVector2Controller\nt: 0 cp: (3 ,3)\nt: 1 cp: (1 ,2)\n");
    const Element uv_constant(R"(<uv v="0.5"/>)");
    EXPECT_EQ(keys_text(*load_vector2_controller(*uv_constant, 1.0f)), "ConstVector2Controller (0.5 ,0.5)");
}

}  // namespace
}  // namespace kvr
