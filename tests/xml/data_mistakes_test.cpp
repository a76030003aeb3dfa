#include "xml/data_mistakes.h"

#include <gtest/gtest.h>

#include <string>

#include "xml/xml_file_support.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;

// A shape of a model file as the loaders see it: its file, its line.
struct ShapeFile : ::testing::Test {
    ShapeFile() {
        files.data.write(
            "data/objects/crate.xml",
            "<dynamic_object>\n  <body name=\"crate\">\n    <shape name=\"lid\" collision_type=\"boxx\"/>\n"
            "  </body>\n</dynamic_object>\n");
        EXPECT_TRUE(document.load_file("data/objects/crate.xml"));
    }
    const XMLNode& body() const { return **document.root.children_begin(XMLNode::element); }
    const XMLNode& shape() const { return **body().children_begin(XMLNode::element); }

    test::XMLFiles files;
    XMLParser document;
};

TEST_F(ShapeFile, PlacesNameTheFileTheLineAndTheWordOrElement) {
    const DataPlace value = data_value_place(shape(), idstring("collision_type"));
    EXPECT_EQ(value.text(), "data/objects/crate.xml(3): collision_type=\"boxx\"");
    EXPECT_EQ(value.value, "boxx");
    EXPECT_EQ(data_origin(data_element_place(body())),
              " (in data/objects/crate.xml(2): <body name=\"crate\">)");
    // An element without a name, and a node of no file (made by a script,
    // outside any script here): what is known of it.
    XMLNode made;
    made.set_kind(XMLNode::element);
    made.set_name(idstring("phantom"));
    EXPECT_EQ(data_origin(data_element_place(made)), " (in <phantom>)");
    EXPECT_EQ(data_origin(DataPlace()), "");
    // A long value is cut short.
    made.set_parameter(idstring("name"), std::string(100, 'x'));
    EXPECT_EQ(data_value_place(made, idstring("name")).said, "name=\"" + std::string(60, 'x') + "...\"");
}

TEST_F(ShapeFile, AWarningIsOneLineWithTheNameMeantWhenOneIsNear) {
    testing::internal::CaptureStderr();
    warn_data_value("BodyDescription", shape(), idstring("collision_type"), "is no shape kind",
                    {"sphere", "box"});
    warn_data_value("BodyDescription", shape(), idstring("collision_type"), "is no shape kind", {"capsule"});
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[BodyDescription] data/objects/crate.xml(3): collision_type=\"boxx\" is no shape kind (did you mean "
        "box?)\n"
        "[BodyDescription] data/objects/crate.xml(3): collision_type=\"boxx\" is no shape kind\n");
}

TEST_F(ShapeFile, APathThatIsNotThereIsMatchedStepByStep) {
    files.data.write("data/settings/physics.xml", "<physics/>");
    files.data.write("data/gui/hud.xml", "<gui/>");
    struct Case {
        const char* path;
        bool folder;
        const char* hint;
    };
    const Case cases[] = {
        {"\\data\\settings\\phsyics.xml", false, " (did you mean \\data\\settings\\physics.xml?)"},
        {"data/setings/physics.xml", false, " (did you mean data\\settings\\physics.xml?)"},
        {"\\data\\guis", true, " (did you mean \\data\\gui?)"},
        // A file is no folder, nor a folder a file.
        {"\\data\\gui\\hud.xml", true, ""},
        {"\\data\\gui", false, ""},
        {"\\data\\settings\\physics.xml", false, ""},
        {"\\data\\settings\\weather.xml", false, ""},
        {"\\levels\\yard.xml", false, ""},
        {"..\\outside.xml", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(did_you_mean_path(c.path, c.folder), c.hint) << c.path;
}

}  // namespace
}  // namespace kvr
