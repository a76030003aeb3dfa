// The unit's objects by name and type and the reports on its models, over
// the crate type: a root node and one box model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/model/model.h"
#include "unit_manager_fixture.h"

namespace kvr {
namespace {

using script::idstring;

struct UnitObjectsTest : test::UnitManagerFixture {
    UnitObjectsTest() : UnitManagerFixture(TORVAN_TEST_DATA) {}

    // The names of the list's objects; the list is freed.
    static std::string names_of(script::ScriptVector* list) {
        const script::ScriptValue held = script::ScriptValue::from_object(list);
        std::string text;
        for (const script::ScriptValue& value : list->elements()) {
            auto* object = static_cast<Object3D*>(
                static_cast<script::ScriptInterface*>(value.cast_to(Object3D::class_id)));
            text += (text.empty() ? "" : " ") + (object != nullptr ? object->name().text() : "?");
        }
        return "[" + text + "]";
    }
};

TEST_F(UnitObjectsTest, ObjectsByNamePatternAndType) {
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(crate->get_object(idstring("box")), nullptr);
    EXPECT_EQ(crate->get_object(idstring("bo")), nullptr);
    struct Case {
        const char* pattern;
        const char* names;
    };
    for (const Case& c :
         {Case{"*", "[box root]"}, Case{"ro*", "[root]"}, Case{"box", "[box]"}, Case{"bo", "[]"}})
        EXPECT_EQ(names_of(crate->get_objects(idstring(c.pattern))), c.names) << c.pattern;
    for (const Case& c :
         {Case{"model", "[box]"}, Case{"object3d", "[root box]"}, Case{"light", "[]"}, Case{"sofa", "[]"}})
        EXPECT_EQ(names_of(crate->get_objects_by_type(idstring(c.pattern))), c.names) << c.pattern;
}

TEST_F(UnitObjectsTest, ModelReportsCountOnlyModels) {
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->nr_models(), 1);
    EXPECT_EQ(crate->model_name(0), "box") << "the root node takes no index";
    // The test model file draws each model as one triangle.
    EXPECT_EQ(crate->triangle_count(0), 1);
    EXPECT_EQ(crate->vertex_count(0), 3);
    EXPECT_EQ(crate->atom_count(0), 1);
    // Past the models: nothing, no crash.
    EXPECT_EQ(crate->model_name(1), "");
    EXPECT_EQ(crate->vertex_count(-1), 0);
    EXPECT_EQ(crate->torvan_filename(), "units\\box\\box.mdl");
}

TEST_F(UnitObjectsTest, VisibilityOfModelsAndGroups) {
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_TRUE(crate->is_model_visible(0));
    crate->set_object_visibility(idstring("box"), false);
    EXPECT_FALSE(crate->is_model_visible(0));
    crate->set_object_visibility(idstring("root"), true);  // no renderable: nothing
    crate->set_visibility(idstring("none"), true);
    EXPECT_FALSE(crate->visibility(idstring("none")));
    EXPECT_EQ(crate->material(idstring("none")), nullptr);
    crate->disable_rendering_permanent();
    EXPECT_FALSE(crate->visible());

    Unit bare(-1);
    bare.set_visibility(idstring("main"), true);
    EXPECT_FALSE(bare.visibility(idstring("main")));
    bare.disable_rendering_permanent();
    EXPECT_FALSE(bare.visible());
    EXPECT_EQ(bare.nr_models(), 0);
}

}  // namespace
}  // namespace kvr
