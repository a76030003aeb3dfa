// The unit's objects by name and type and the reports on its models, over
// the crate type: a root node and one box model.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/atlas_sub_texture.h"
#include "render/image.h"
#include "render/material.h"
#include "render/model/model.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"
#include "render/texture.h"
#include "scene/model/vehicle_interface.h"
#include "unit_manager_fixture.h"

namespace kvr {
namespace {

using script::idstring;

struct UnitObjectsTest : test::UnitManagerFixture {
    UnitObjectsTest() : UnitManagerFixture(TORVAN_TEST_DATA) {}

    // The names of the list's objects; the list is freed.
    // The list's values as texts; the list is freed.
    static std::string texts_of(script::ScriptVector* list) {
        const script::ScriptValue held = script::ScriptValue::from_object(list);
        std::string text;
        const char* separator = "";
        for (const script::ScriptValue& value : list->elements()) {
            text += separator + value.to_string();
            separator = " ";
        }
        return "[" + text + "]";
    }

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

TEST_F(UnitObjectsTest, DefinitionRecordsAndIndexLists) {
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->last_export_source(), "");
    EXPECT_EQ(crate->material_filename(), "");
    // The sphere holds the box model's corners (+-20 on each axis).
    EXPECT_NEAR(crate->bounding_sphere_radius(), 34.641f, 0.01f);
    EXPECT_FALSE(crate->is_model_instance(0));
    // The model file's producer handed its indices to the device; a
    // topology kept in memory lists them.
    EXPECT_EQ(texts_of(crate->index_list(0)), "[]");
    EXPECT_EQ(texts_of(crate->index_list(1)), "[]");
    auto* box = static_cast<Model*>(crate->get_object(idstring("box")));
    ASSERT_NE(box, nullptr);
    Topology topology(3, 3);
    topology.indices = {0, 2, 1};
    TopologyIP kept(&topology);
    IndexProducer* const loaded = std::exchange(box->mutable_atoms().front().indices, &kept);
    EXPECT_EQ(texts_of(crate->index_list(0)), "[0 2 1]");
    box->mutable_atoms().front().indices = loaded;
}

// One texture in two channels and in two materials is reported once; a
// missing image's checker board and an atlas region's page are told apart.
TEST_F(UnitObjectsTest, UsedTexturesAreReportedOnceEachInOneOrder) {
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    auto* box = static_cast<Model*>(crate->get_object(idstring("box")));
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->materials().empty());
    Material* paint = box->materials().front();
    CheckerTextureProducer checker;
    SimpleTexture missing(&checker);
    missing.Texture::name = idstring("missing");
    missing.category = idstring("props");
    SimpleTexture page(&checker);
    page.Texture::name = idstring("page");
    AtlasSubTexture leaf(idstring("leaf"), &page, AtlasEntry{});
    Material second(idstring("second"));
    second.textures[Material::diffuse_texture] = &missing;
    // The materials are the model file's: they get their channels back.
    struct Restore {
        Material* material;
        std::array<Texture*, Material::channel_count> textures;
        std::vector<Material*>& list;
        std::vector<Material*> kept;
        ~Restore() {
            material->textures = textures;
            list = kept;
        }
    } restore{paint, paint->textures, box->material_list(), box->material_list()};
    paint->textures = {};
    paint->textures[Material::diffuse_texture] = &missing;
    paint->textures[Material::bump_normal_texture] = &missing;
    paint->textures[Material::specular_texture] = &leaf;
    box->material_list().push_back(&second);

    const std::string names = texts_of(crate->used_texture_names());
    const bool missing_first = names == "[missing leaf]";
    EXPECT_TRUE(missing_first || names == "[leaf missing]") << names;
    const auto in_order = [&](const char* for_missing, const char* for_leaf) {
        return missing_first ? "[" + std::string(for_missing) + " " + for_leaf + "]"
                             : "[" + std::string(for_leaf) + " " + for_missing + "]";
    };
    EXPECT_EQ(texts_of(crate->used_texture_categories()), in_order("props", ""));
    EXPECT_EQ(texts_of(crate->used_texture_checker()), in_order("true", "false"));
    EXPECT_EQ(texts_of(crate->used_texture_atlases()), in_order("", "page"));
    // 32 x 32 pixels of four bytes, the region measured by its page.
    EXPECT_EQ(texts_of(crate->used_texture_memory_sizes()), in_order("4096", "4096"));
    EXPECT_NE(page.device_resource, nullptr);
}

// The scene model's vehicle follows the model in and out of the world, and
// scripts reach it through the unit.
TEST_F(UnitObjectsTest, TheVehicleOfTheModelIsSwitchedWithIt) {
    struct Recorder final : VehicleInterface {
        explicit Recorder(std::shared_ptr<std::string> heard) : log(std::move(heard)) {}
        void add_to_world() override { *log += "+"; }
        void set_active(bool on) override { *log += on ? "on " : "off "; }
        std::shared_ptr<std::string> log;
    };
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_TRUE(crate->vehicle().is_void());
    auto heard = std::make_shared<std::string>();
    auto made = std::make_unique<Recorder>(heard);
    Recorder* const vehicle = made.get();
    crate->scene_model()->set_vehicle(std::move(made));
    EXPECT_EQ(crate->vehicle().cast_to(VehicleInterface::class_id),
              static_cast<script::ScriptInterface*>(vehicle));
    crate->set_enabled(false);
    crate->set_enabled(true);
    EXPECT_EQ(*heard, "on off on ");
    EXPECT_EQ(vehicle->description(), "<VehicleInterface>");
}

// Decal surfaces are the decal library's: the unit answers what it installs.
TEST_F(UnitObjectsTest, TheDecalSurfaceIsWhatTheInstalledFinderAnswers) {
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_TRUE(crate->decal_surface().is_void());
    struct Uninstall {
        ~Uninstall() { Unit::set_decal_surface_finder(nullptr); }
    } uninstall;
    Unit::set_decal_surface_finder([](SceneModel& model) {
        return script::ScriptValue::from_number(static_cast<float>(model.objects().size()));
    });
    EXPECT_EQ(crate->decal_surface().to_number(), 2.0f);
    EXPECT_TRUE(Unit(-1).decal_surface().is_void()) << "no scene model, no surface";
}

}  // namespace
}  // namespace kvr
