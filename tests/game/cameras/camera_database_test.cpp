// The camera database over the camera kinds of a table of its own.
#include "game/cameras/camera_database.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/cameras/camera_test_support.h"
#include "game/cameras/director.h"
#include "support/data_tree.h"
#include "support/started_up.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;

// A kind whose descriptions take parameters, and one whose do not.
struct TunedInfo : test::TestCameraInfo {
    std::string last;
};

struct CameraDatabaseTest : ::testing::Test, test::StartedUp<StartUpLibrary::game_cameras> {
    CameraDatabaseTest() {
        CameraKind target;
        target.kind = 0x876d1a7b;
        target.make_description = [] { return std::make_unique<TunedInfo>(); };
        target.make_controller = [](const CameraControllerContext& context, const CameraControllerInfo& info) {
            return new test::TestCameraController(context, static_cast<const test::TestCameraInfo&>(info));
        };
        target.set_controller_parameter = [](CameraControllerInfo& info, idstring controller, idstring parameter,
                                             const script::ScriptValue& value) {
            static_cast<TunedInfo&>(info).last = controller.text() + "." + parameter.text() + "=" + value.to_string();
        };
        kinds.kinds[idstring("target")] = target;
        CameraKind unit = target;
        unit.kind = 0x8fd5104b;
        unit.set_controller_parameter = nullptr;
        kinds.kinds[idstring("unit")] = unit;
        files.mount_disk("/", data.root());
    }

    void write(const std::string& text) { data.write("cameras.xml", text); }

    CameraHandlers kinds;
    CameraDatabase database{&kinds};
    test::DataTree data;
    VirtualFileSystem files;
};

TEST_F(CameraDatabaseTest, DescriptionsByNameAndKind) {
    write(
        "<cameras><camera name=\"a\" type=\"target\" position=\"1 2 3\"/>"
        "<camera name=\"a\" type=\"unit\" position=\"4 5 6\"/><camera name=\"orbit\" type=\"orbit\"/>"
        "<camera name=\"untyped\"/><view name=\"v\" type=\"target\"/>text<camera type=\"target\"/></cameras>");
    testing::internal::CaptureStderr();
    database.load("cameras.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find(
            "[Camera] cameras.xml(1): <camera name=\"a\"> is named twice; it replaces the camera named so "
            "before it\n"),
        std::string::npos)
        << said;
    EXPECT_EQ(database.size(), 2u);
    EXPECT_EQ(database.description_kind(idstring("a")), 0x8fd5104bu);
    EXPECT_EQ(static_cast<test::TestCameraInfo*>(database.description(idstring("a")))->position, Vector3(4, 5, 6));
    EXPECT_EQ(database.description(idstring("orbit")), nullptr);
    EXPECT_EQ(database.description_kind(idstring("untyped")), 0u);
    EXPECT_EQ(database.description_kind(idstring("")), 0x876d1a7bu);
    EXPECT_EQ(database.change_count(), 0);

    Director director;
    std::unique_ptr<CameraController> made(database.create_controller(idstring("a"), {&director}));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<test::TestCameraController&>(*made).info.position, Vector3(4, 5, 6));
    EXPECT_EQ(made->context().director, &director);
    testing::internal::CaptureStderr();
    EXPECT_EQ(database.create_controller(idstring("orbit"), {&director}), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Director] No camera \"orbit\" in the camera descriptions; no camera is made\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(database.create_controller(idstring("b"), {&director}), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Director] No camera \"b\" in the camera descriptions; no camera is made (did you mean a?)\n");
    std::unique_ptr<CameraController> unnamed(database.create_controller(idstring(""), {&director}));
    EXPECT_NE(unnamed, nullptr);
    // A kind no longer registered makes nothing.
    kinds.kinds.erase(idstring("unit"));
    EXPECT_EQ(database.create_controller(idstring("a"), {&director}), nullptr);
}

TEST_F(CameraDatabaseTest, ParametersOfTargetDescriptionsCountAsChanges) {
    write("<c><camera name=\"t\" type=\"target\"/><camera name=\"u\" type=\"unit\"/></c>");
    database.load("cameras.xml");
    database.set_parameter(idstring("u"), idstring("distance"), idstring("r"), script::ScriptValue::from_number(2));
    database.set_parameter(idstring("x"), idstring("distance"), idstring("r"), script::ScriptValue::from_number(2));
    EXPECT_EQ(database.change_count(), 0);
    database.set_parameter(idstring("t"), idstring("distance"), idstring("r"), script::ScriptValue::from_number(2));
    EXPECT_EQ(database.change_count(), 1);
    EXPECT_EQ(static_cast<TunedInfo*>(database.description(idstring("t")))->last, "distance.r=2");
}

TEST_F(CameraDatabaseTest, ReloadSwallowsParseErrorsAndLoadRaisesThem) {
    write("<c><camera name=\"t\" type=\"target\"/></c>");
    database.load("cameras.xml");
    write("<c><camera name=\"t\" type=\"target\"></c>");
    EXPECT_THROW(database.load("cameras.xml"), ErrorWithCStack);
    EXPECT_EQ(database.size(), 1u);  // the error came before anything was cleared
    database.reload("cameras.xml");
    EXPECT_EQ(database.size(), 0u);
    EXPECT_EQ(database.change_count(), 1);
    EXPECT_TRUE(xml_rethrow_enabled());
    // A missing file leaves the database empty.
    write("<c><camera name=\"t\" type=\"target\"/></c>");
    database.load("cameras.xml");
    database.load("missing.xml");
    EXPECT_EQ(database.size(), 0u);
}

TEST(ScopedFlagRestore, NestedGuardsRestoreInReverseOrder) {
    {
        const ScopedFlagRestore outer(xml_rethrow_enabled(), &set_xml_rethrow);
        set_xml_rethrow(false);
        {
            const ScopedFlagRestore inner(xml_rethrow_enabled(), &set_xml_rethrow);
            set_xml_rethrow(true);
        }
        EXPECT_FALSE(xml_rethrow_enabled());
    }
    EXPECT_TRUE(xml_rethrow_enabled());
}

TEST(CameraDatabases, TheProcessHasOne) {
    ASSERT_NE(camera_database(), nullptr);
    const CameraDatabase own;
    EXPECT_NE(camera_database(), &own);
}

}  // namespace
}  // namespace kvr
