#include "scene/model/scene_model_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "physics/body_description.h"
#include "render/model/geometry.h"
#include "render/model/model_instance.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "render/texture.h"
#include "scene/model/scene_model_test_support.h"
#include "scene/scene_handlers.h"
#include "script/library_helper.h"
#include "script/member_set.h"
#include "script/value_test_support.h"
#include "utility/system/error.h"

namespace kvr::test {
namespace {

using script::idstring;

// The tank's model file: a hull, a turret, two wheels, a collision box, a
// lamp and the root node, saved under units/tank/.
class SceneModelLoaderTest : public SceneModelTest {
protected:
    SceneModelLoaderTest() {
        SceneModelSettings settings;
        settings.object_folder = "\\objects\\";
        loader.set_settings(settings);
        write_tank_file();
    }

    void write_tank_file() {
        ModelFile file;
        file.node("root");
        file.model("hull", {-2, -1, -1}, {2, 1, 1});
        file.model("turret");
        file.model("wheel_l");
        file.model("wheel_r");
        file.model("col_box");
        file.light("lamp");
        write("units/tank/tank.mdl", file.bytes());
    }

    SceneModelDefinition* load(const std::string& name) { return loader.load(name, false, idstring("tank")); }

    // A definition that patches models has a copy of the file of its own.
    SceneModelFile& tank_file() {
        const SceneModelDefinition* tank = loader.definition("tank.xml");
        return *loader.model_file(tank != nullptr ? tank->model_file_key() : "units\\tank\\tank.mdl");
    }
    Model& model(const char* name) { return *kind_cast<Model>(tank_file().objects_by_name.at(idstring(name))); }
    Light& lamp() { return *kind_cast<Light>(tank_file().objects_by_name.at(idstring("lamp"))); }
};

TEST_F(SceneModelLoaderTest, ReadsEveryElementIntoItsPartOfTheDefinition) {
    write_definition("objects/tank.xml", R"(
<torvan file="Units/Tank/tank.mdl" orientation_object="root" viewports="faroptic" unreferenced_texture_release="true"/>
<animation_set name="tank_set"/>
<object name="hull" shadow_caster="true" max_distance="50" lod="1"/>
<ghost object="wheel_*" hidden="true"/>
<lod_object name="turret_lod" orientation_object="root"><object name="turret" max_distance="30"/><level name="far"/></lod_object>
<body name="hull_body"><shape name="hull" collision_type="box"/></body>
<collision_detection><point_detector name="tracks" body="hull_body" point="1 2"/><other/></collision_detection>
<light name="lamp" type="directional|specular"/>
<graphic_group name="main" culling_object="hull" start_active="false"><object name="turret"/><object name="turret"/></graphic_group>
<sweepers><sweeper group_name="trail" from_local="0 0 0" to_local="0 0 2" color="ff0000" alpha="0.5"/><sweeper/></sweepers>
<merge_patch object="hull" floating_height="5"/>
<animation_group name="idle" start_time="random"><member name="turret"/></animation_group>
<animation_group name="walk" start_time="2.5" playing="false"/>
<cloth model="flag"/>
<cloth/>
<occluder name="hull"/>
<map name="cover"><object name="hull"/><other name="x"/></map>
<ambient source="hull" bank="engine" cue="idle"/>
<custom value="1"/>
<effect_surface name="dust" effect="e"/>
<merge_patch/>
)");
    const SceneModelDefinition* d = load("tank.xml");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(loader.definition("tank.xml"), d);

    // torvan
    EXPECT_EQ(d->model_file, "units\\tank\\tank.mdl");
    EXPECT_EQ(d->materials_file, "");
    EXPECT_EQ(d->orientation_object, idstring("root"));
    EXPECT_EQ(d->viewports, 2);
    EXPECT_TRUE(d->unreferenced_texture_release);
    EXPECT_EQ(d->bodies->name(), "units\\tank\\tank.mdl");
    EXPECT_EQ(d->animation_set, idstring("tank_set"));

    // object, ghost, lod_object and the nested elements
    const SceneModelObjectInfo& hull = d->objects.at(idstring("hull"));
    EXPECT_TRUE(hull.shadow_caster);
    EXPECT_EQ(hull.max_distance, 50.0f);
    EXPECT_EQ(hull.min_update_lod, 1);
    EXPECT_EQ(hull.max_draw_lod, 1);
    EXPECT_TRUE(d->objects.at(idstring("wheel_l")).hidden);
    EXPECT_TRUE(d->objects.at(idstring("wheel_r")).hidden);
    EXPECT_EQ(d->objects.at(idstring("turret")).max_distance, 30.0f);
    EXPECT_EQ(d->objects.count(idstring("col_box")), 0u);
    EXPECT_EQ(d->objects.count(idstring("lamp")), 0u);
    const LodObjectDefinition& lod = d->lod_objects.at(idstring("turret_lod"));
    EXPECT_EQ(lod.levels, (std::vector<idstring>{idstring("turret"), idstring("far")}));
    EXPECT_EQ(lod.orientation_object, idstring("root"));

    // bodies and collision detection
    EXPECT_EQ(d->bodies->size(), 1u);
    EXPECT_EQ(d->bodies->body_index(idstring("hull_body")), 0);
    ASSERT_EQ(d->collision_listener_factories.size(), 1u);
    EXPECT_EQ(d->collision_listener_index.at(idstring("tracks")), 0);

    // light: the shared file's lamp
    EXPECT_EQ(lamp().kind(), Light::directional);
    EXPECT_EQ(lamp().property_flags(), Light::default_properties | Light::specular);

    // graphic_group
    ASSERT_EQ(d->graphic_groups.size(), 1u);
    EXPECT_EQ(d->graphic_groups[0].name, idstring("main"));
    EXPECT_EQ(d->graphic_groups[0].members, std::vector<idstring>{idstring("turret")});
    EXPECT_FALSE(d->graphic_groups[0].start_active);
    EXPECT_EQ(d->graphic_groups[0].culling_object, idstring("hull"));

    // sweepers: the child without group_name is skipped
    ASSERT_EQ(d->sweepers.size(), 1u);
    EXPECT_EQ(d->sweepers[0]->color, 0x7fff0000u);
    EXPECT_EQ(d->sweepers[0]->length_scale, 0.5f);
    EXPECT_EQ(d->sweepers[0]->group_name, idstring("trail"));

    // merge_patch, animation_group, cloth, occluder, map, ambient
    ASSERT_EQ(d->merge_patches.size(), 1u);
    EXPECT_EQ(d->model_file_key(), "units\\tank\\tank.mdl\n merge patches: hull");
    EXPECT_EQ(d->merge_patches[0].floating_height, 5.0f);
    EXPECT_EQ(d->merge_patches[0].traceback_distance, 1000.0f);
    ASSERT_EQ(d->animation_groups.size(), 2u);
    EXPECT_TRUE(d->animation_groups[0].random_start);
    EXPECT_EQ(d->animation_groups[0].start_time, 0.0f);
    EXPECT_FALSE(d->animation_groups[1].random_start);
    EXPECT_EQ(d->animation_groups[1].start_time, 2.5f);
    EXPECT_FALSE(d->animation_groups[1].playing);
    EXPECT_EQ(d->animation_group_of.at(idstring("turret")), idstring("idle"));
    ASSERT_EQ(d->cloths.size(), 1u);
    EXPECT_EQ(d->cloths[0].gravity.z, -980.0f);
    EXPECT_EQ(d->occluders, std::vector<idstring>{idstring("hull")});
    ASSERT_EQ(d->search_maps.size(), 1u);
    EXPECT_EQ(d->search_maps[0].map, idstring("cover"));
    EXPECT_EQ(d->search_maps[0].objects, std::vector<idstring>{idstring("hull")});
    ASSERT_EQ(d->ambient_sounds.size(), 1u);
    EXPECT_EQ(d->ambient_sounds[0].cue, idstring("idle"));

    // extra: unknown elements and those whose reader refused them, in
    // document order (no subsystem reads effect surfaces yet), read-only
    ASSERT_EQ(d->extra->num_children(), 3);
    EXPECT_EQ(d->extra->child(0)->name(), "custom");
    EXPECT_EQ(d->extra->child(1)->name(), "effect_surface");
    EXPECT_EQ(d->extra->child(2)->name(), "merge_patch");
    EXPECT_TRUE(d->extra->child(0)->read_only());

    // fix-ups on the shared file: the hidden wheels, the owner name
    EXPECT_FALSE(model("wheel_l").is_visible());
    EXPECT_TRUE(model("hull").is_visible());
    EXPECT_EQ(model("hull").owner_name(), idstring("tank"));
    EXPECT_TRUE(model("hull").cast_shadows());
}

// The opacity byte is alpha times 255 truncated, kept within the byte
// whatever the file says; an alpha that is not wholly a finite number is
// said and keeps the default (opaque).
TEST_F(SceneModelLoaderTest, ASweepersAlphaStaysWithinItsByte) {
    const struct {
        const char* alpha;
        std::uint32_t color;
    } cases[] = {{"0.5", 0x7fff0000u}, {"1", 0xffff0000u},   {"2", 0xffff0000u},    {"1e30", 0xffff0000u},
                 {"-1", 0x00ff0000u},  {"nan", 0xffff0000u}, {"-inf", 0xffff0000u}, {"0.5x", 0xffff0000u}};
    std::string sweepers;
    for (const auto& c : cases)
        sweepers += R"(<sweeper group_name="trail" to_local="0 0 2" color="ff0000" alpha=")" +
                    std::string(c.alpha) + R"("/>)";
    write_definition("objects/tank.xml",
                     R"(<torvan file="Units/Tank/tank.mdl" orientation_object="root"/><sweepers>)" +
                         sweepers + "</sweepers>");
    testing::internal::CaptureStderr();
    const SceneModelDefinition* d = load("tank.xml");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("tank.xml(2): alpha=\"0.5x\" is not wholly a number; it is ignored"),
              std::string::npos)
        << warnings;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->sweepers.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(d->sweepers[i]->color, cases[i].color) << cases[i].alpha;
}

TEST_F(SceneModelLoaderTest, ClothAndMergePatchNumbersThatCannotBeSimulatedKeepTheirDefaults) {
    write_definition("objects/tank.xml", R"(<torvan file="Units/Tank/tank.mdl" orientation_object="root"/>
<cloth model="hull" gravity="0 nan 0" wind="inf 0 0" stiffness="0"/>
<cloth model="turret" stiffness="-inf"/>
<cloth model="wheel_l" gravity="1 2 3" stiffness="2"/>
<merge_patch object="hull" traceback_distance="nan" traceforward_distance="inf" floating_height="-nan"/>)");
    testing::internal::CaptureStderr();
    const SceneModelDefinition* d = load("tank.xml");
    const std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_NE(d, nullptr);
    EXPECT_NE(warnings.find("stiffness"), std::string::npos) << warnings;
    ASSERT_EQ(d->cloths.size(), 3u);
    EXPECT_EQ(d->cloths[0].gravity, ClothDefinition{}.gravity);
    EXPECT_EQ(d->cloths[0].wind, Vector3{});
    for (const ClothDefinition& cloth : {d->cloths[0], d->cloths[1]}) EXPECT_EQ(cloth.stiffness, 1.0f);
    EXPECT_EQ(d->cloths[2].gravity, (Vector3{1, 2, 3}));
    EXPECT_EQ(d->cloths[2].stiffness, 2.0f);
    ASSERT_EQ(d->merge_patches.size(), 1u);
    EXPECT_EQ(d->model_file_key(), "units\\tank\\tank.mdl\n merge patches: hull");
    EXPECT_EQ(d->merge_patches[0].traceback_distance, 1000.0f);
    EXPECT_EQ(d->merge_patches[0].traceforward_distance, 1000.0f);
    EXPECT_EQ(d->merge_patches[0].floating_height, 20.0f);
}

TEST_F(SceneModelLoaderTest, LoadsAModelFileOnceForEveryDefinitionThatNamesIt) {
    write_definition("objects/a.xml", R"(<torvan file="Units/Tank/tank.mdl" orientation_object="root"/>
<light name="lamp" type="omni|shadow_caster"/>)");
    write_definition("objects/b.xml", R"(<torvan file="units\TANK\tank.mdl" orientation_object="root"/>)");
    write_definition("objects/c.xml", R"(<torvan file="units/tank/tank.mdl" materials="m.xml" orientation_object="root"/>)");
    ASSERT_NE(load("a.xml"), nullptr);
    SceneModelFile* first = &tank_file();
    // A changed file on disk is not read again while the first is cached.
    ModelFile other;
    other.node("root");
    write("units/tank/tank.mdl", other.bytes());

    ASSERT_NE(load("b.xml"), nullptr);
    EXPECT_EQ(loader.model_file_total(), 1u);
    EXPECT_EQ(&tank_file(), first);
    EXPECT_EQ(tank_file().objects_by_name.count(idstring("hull")), 1u);
    // The second sees the lamp as the first left it.
    EXPECT_EQ(lamp().kind(), Light::omni);
    EXPECT_NE(lamp().property_flags() & Light::shadow_caster, 0u);

    // Other materials: a file of its own. A material file it cannot use
    // leaves its material library empty and refuses nothing.
    write("m.xml", "<not_materials/>\n");
    testing::internal::CaptureStderr();
    ASSERT_NE(load("c.xml"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("m.xml"), std::string::npos);
    EXPECT_EQ(loader.model_file_total(), 2u);
    EXPECT_EQ(loader.model_file("units\\tank\\tank.mdlm.xml")->objects_by_name.count(idstring("hull")), 0u);

    // A level's purge drops both caches; the next load reads the file again.
    loader.purge_all();
    EXPECT_EQ(loader.model_file_total(), 0u);
    EXPECT_EQ(loader.definition_count(), 0u);
    ASSERT_NE(load("b.xml"), nullptr);
    EXPECT_EQ(tank_file().objects_by_name.count(idstring("hull")), 0u);
}

// A hidden collision model gives up its producers' claims on their sources
// once: a second definition over the same model file must not take back the
// claim of a visible model that shares the geometry, whose vertices would
// then be gone before the device uploads them.
TEST_F(SceneModelLoaderTest, AHiddenCollisionModelGivesUpItsClaimOnceForEveryDefinition) {
    ModelFile file;
    file.node("root");
    auto* geometry = file.add(new Geometry);
    geometry->set_name(idstring("shared_vertices"));
    geometry->set_layout(3, {{StreamFormat::float3, StreamUsage::position}});
    auto* topology = file.add(new Topology(3, 3));
    topology->set_name(idstring("shared_indices"));
    topology->indices = {0, 1, 2};
    topology->smoothing_flags = {0, 0, 0};
    for (const char* name : {"hull", "col_box"}) {
        auto* normals = file.add(new NormalManagingGP(geometry, topology));
        auto* list = file.add(new TopologyArchiveIP);
        list->set_indices(3, {0, 1, 2});
        auto* model = file.add(new Model);
        model->set_name(idstring(name));
        IndexedRenderAtom atom;
        atom.geometry = {normals};
        atom.indices = list;
        atom.primitive_count = 1;
        atom.vertex_count = 3;
        model->set_groups({atom}, file.group, {0});
    }
    write("units/tank/tank.mdl", file.bytes());
    for (const char* name : {"objects/a.xml", "objects/b.xml"})
        write_definition(name, R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="col_box" hidden="true"/>)");

    ASSERT_NE(load("a.xml"), nullptr);
    Geometry* shared = nullptr;
    for (PersistentObject* object : tank_file().objects) {
        if (auto* found = kind_cast<Geometry>(object)) shared = found;
    }
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->pending_uploads, 1) << "the hull's claim is left";
    ASSERT_NE(load("b.xml"), nullptr);
    EXPECT_EQ(shared->pending_uploads, 1) << "the collision model's claim was given up already";
    EXPECT_EQ(shared->vertex_count(), 3u) << "the hull's vertices wait for the device";
}

// The shader method uploads a caster's edges once and lets its edge list go:
// a second definition over the same model file keeps the prepared method.
TEST_F(SceneModelLoaderTest, AShadowCasterIsGivenItsMethodOncePerModelFile) {
    // Lights stand in for the casters: the hull is not one of them.
    struct Casters final : SceneShadowCasterKind {
        Casters() : SceneShadowCasterKind(Light::class_id) {}
        Object3D* model(Object3D&) override { return nullptr; }
        PersistentObject* second(Object3D&) override { return nullptr; }
        void set_method(Object3D& caster, int) override { ++methods_given[&caster]; }
        bool ready(Object3D& caster) override { return methods_given.count(&caster) != 0; }
        std::map<Object3D*, int> methods_given;
    };
    struct Restore {
        std::shared_ptr<SceneShadowCasterKind> kept = scene_handlers().shadow_caster_kind;
        ~Restore() { scene_handlers().shadow_caster_kind = kept; }
    } restore;
    const auto casters = std::make_shared<Casters>();
    scene_handlers().shadow_caster_kind = casters;
    ModelFile file;
    file.node("root");
    file.model("hull");
    Light* caster = file.light("hull.ShadowCaster");
    write("units/tank/tank.mdl", file.bytes());
    for (const char* name : {"objects/a.xml", "objects/b.xml"})
        write_definition(name, R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="hull" shadow_caster="true"/>)");
    ASSERT_NE(load("a.xml"), nullptr);
    ASSERT_NE(load("b.xml"), nullptr);
    ASSERT_EQ(casters->methods_given.size(), 1u);
    EXPECT_NE(casters->methods_given.begin()->first, caster) << "the loaded copy, not the saved one";
    EXPECT_EQ(casters->methods_given.begin()->second, 1);
}

TEST_F(SceneModelLoaderTest, FindsTexturesBesideTheModelFileAndEstimatesItsGeometry) {
    ModelFile file;
    file.model("big", {-1, -1, -1}, {1, 1, 1}, 100, 50);
    write("plain.mdl", file.bytes());
    write_definition("objects/plain.xml", R"(<torvan file="plain.mdl" orientation_object="big"/>)");
    write_definition("objects/tank.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>)");
    ASSERT_NE(load("plain.xml"), nullptr);
    ASSERT_NE(load("tank.xml"), nullptr);

    SearchPath bare;
    for (const char* folder : {"\\data\\textures\\", "\\textures\\", "\\"}) bare.add_directory(folder);
    EXPECT_EQ(loader.model_file("plain.mdl")->texture_search_path.directories(), bare.directories());
    SearchPath tank;
    for (const char* folder : {"\\data\\textures\\", "\\units\\tank\\textures\\", "\\units\\tank\\"})
        tank.add_directory(folder);
    EXPECT_EQ(tank_file().texture_search_path.directories(), tank.directories());

    // 100 float3 vertices and a list of 50 triangles.
    EXPECT_EQ(loader.model_file("plain.mdl")->memory_estimate, 100 * 12 + 50 * 6);
}

// The estimate counts each channel by its kind and an index list other
// than a triangle list by its primitives; of two objects of one name the
// first is found by name, and both are in the model file's update order
// with the owner the loading type gave them.
TEST_F(SceneModelLoaderTest, EstimatesEveryChannelAndIndexKindAndKeepsTheFirstOfAName) {
    ModelFile file;
    const auto vertices = [&file](const char* name, const VertexLayout& layout, std::uint32_t count) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * layout_size(layout), 0);
        auto* source = file.add(new InterleavedArchiveGP);
        source->set_name(idstring(name));
        source->set_vertices(layout, count, bytes.data());
    };
    vertices("plain",
             {{StreamFormat::float3, StreamUsage::position},
              {StreamFormat::float3, StreamUsage::normal},
              {StreamFormat::float2, StreamUsage::texcoord0}},
             100);
    vertices("packed",
             {{StreamFormat::color, StreamUsage::color0},
              {StreamFormat::short2, StreamUsage::texcoord0},
              {StreamFormat::short4, StreamUsage::texcoord1},
              {StreamFormat::float3_raw, StreamUsage::position}},
             10);
    auto* strip = file.add(new TopologyArchiveIP);
    strip->set_name(idstring("strip"));
    strip->set_indices(primitive_triangle_strip, std::vector<std::uint16_t>(52, 0));
    file.node("twin")->set_local_position({1, 0, 0});
    file.node("twin")->set_local_position({2, 0, 0});
    write("odd.mdl", file.bytes());
    write_definition("objects/odd.xml", R"(<torvan file="odd.mdl" orientation_object="twin"/>)");
    ASSERT_NE(load("odd.xml"), nullptr);
    const SceneModelFile& odd = *loader.model_file("odd.mdl");
    EXPECT_EQ(odd.memory_estimate, 100 * (12 + 12 + 8) + 10 * (4 + 4 + 8 + 12) + 50 * 2 + 4);

    EXPECT_EQ(odd.objects_by_name.at(idstring("twin"))->local_position().x, 1.0f);
    std::vector<float> twins;
    for (const Object3D* object : odd.scene_objects) {
        EXPECT_EQ(object->owner_name(), idstring("tank"));
        if (object->name() == idstring("twin")) twins.push_back(object->local_position().x);
    }
    std::sort(twins.begin(), twins.end());
    EXPECT_EQ(twins, (std::vector<float>{1.0f, 2.0f}));
}

// A unit type's textures go to the device and back as one: the projection
// texture its file gave a light with them.
TEST_F(SceneModelLoaderTest, ALightsProjectionTextureComesAndGoesWithTheTypesTextures) {
    write_definition("objects/lit.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<light name="lamp" type="omni|plane_projection" texture="beam"/>)");
    ASSERT_NE(load("lit.xml"), nullptr);
    const Texture* beam = lamp().projection_texture();
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(device.texture_record(beam), nullptr) << "loaded without its textures";
    loader.acquire_textures("lit.xml");
    EXPECT_NE(device.texture_record(beam), nullptr);
    loader.release_textures("lit.xml");
    EXPECT_EQ(device.texture_record(beam), nullptr);
}

TEST_F(SceneModelLoaderTest, ReplacesModelsThatNameAnInstanceStructByBatchedInstances) {
    write_definition("objects/a.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="turret" instance_struct="simple" instance_group="turrets"/>)");
    write_definition("objects/b.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>)");
    ASSERT_NE(load("a.xml"), nullptr);
    ASSERT_NE(load("b.xml"), nullptr);
    Object3D* turret = tank_file().objects_by_name.at(idstring("turret"));
    EXPECT_EQ(turret->type_id(), atombatcher::ModelInstance::class_id);
    EXPECT_NE(std::find(tank_file().objects.begin(), tank_file().objects.end(), turret), tank_file().objects.end());
    const std::vector<Object3D*>& ordered = tank_file().scene_objects;
    EXPECT_NE(std::find(ordered.begin(), ordered.end(), turret), ordered.end());
    EXPECT_EQ(tank_file().replacements.size(), 1u);
}

// Each file is refused whole: no definition, the model file it read first
// dropped again, what it changed on a cached file put back, and the place
// named on stderr. A model file that cannot be opened is named once until
// the next purge, however often it is asked for.
TEST_F(SceneModelLoaderTest, RefusesMalformedFilesWithTheirPlaceAndKeepsNothingOfThem) {
    struct Case {
        const char* body;
        const char* message;  // on stderr, or the exception's text
        bool throws;
    };
    const Case cases[] = {
        {R"(<torvan orientation_object="root"/>)", "bad.xml(2): <torvan> needs file and orientation_object",
         false},
        {R"(<torvan file="units/tank/tank.mdl"/>)", "bad.xml(2): <torvan> needs file and orientation_object",
         false},
        {R"(<torvan file="missing.mdl" orientation_object="root"/>)",
         "bad.xml(2): cannot open the model file missing.mdl", false},
        {R"(<object name="hull"/>)", "bad.xml(2): <object> comes before <torvan>", false},
        {R"(<custom/>)", "bad.xml(1): no <torvan> element names the model file", false},
        {R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<torvan file="units/tank/tank.mdl" orientation_object="root"/>)",
         "[SceneModelLoader] Encountered torvan tag more than once for file bad.xml", true},
        {R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<torvan file="units/tank/tank.mdl"/>)",
         "bad.xml(3): <torvan> needs file and orientation_object", false},
        {R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<object name="hull" bounding_volume="2 4 6" has_opacity="true"/>
<light name="lamp" type="directional"/>
<body name="hull_body"><shape name="hull" collision_type="box"/></body>
<collision_detection><point_detector body="nope"/></collision_detection>)",
         "[SceneModelLoader:PointSweep]Cant find body \"nope\" (in \\objects\\bad.xml(6): body=\"nope\")",
         true},
    };
    // A cached file: its objects must come out of each refusal unchanged.
    write_definition("objects/good.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>)");
    std::set<std::string> said_before;
    for (const bool cached : {false, true}) {
        if (cached) {
            ASSERT_NE(load("good.xml"), nullptr);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.body) + (cached ? " (cached)" : ""));
            write_definition("objects/bad.xml", c.body);
            const std::size_t files_before = loader.model_file_total();
            const BoundingVolume volume_before = cached ? model("hull").bounding_volume() : BoundingVolume();
            testing::internal::CaptureStderr();
            if (c.throws) {
                try {
                    load("bad.xml");
                    ADD_FAILURE() << "no exception";
                } catch (const std::exception& error) {
                    EXPECT_EQ(std::string(error.what()), c.message);
                }
            } else {
                EXPECT_EQ(load("bad.xml"), nullptr);
            }
            const std::string said = testing::internal::GetCapturedStderr();
            if (c.throws || !said_before.insert(c.message).second) {
                // A thrown error is said once, by whoever catches it; a
                // refusal once, though every spawn reads the file again.
                EXPECT_EQ(said, "");
            } else {
                EXPECT_NE(said.find(c.message), std::string::npos) << said;
                EXPECT_NE(said.find("bad.xml"), std::string::npos) << said;
            }
            EXPECT_EQ(loader.definition("bad.xml"), nullptr);
            EXPECT_EQ(loader.model_file_total(), files_before);
            if (!cached) continue;
            EXPECT_EQ(model("hull").bounding_volume().max.y, volume_before.max.y);
            EXPECT_EQ(model("hull").bounding_volume().radius, volume_before.radius);
            EXPECT_FALSE(model("hull").has_opacity());
            EXPECT_EQ(lamp().kind(), Light::omni);
        }
    }
}

// A slip of a name the loader knows (an attribute, an element's tag, the
// name of a model file's object) is said at its line with the name meant;
// right names and an element of the model's own script data are not.
TEST_F(SceneModelLoaderTest, SaysASlipOfANameWithTheNameMeant) {
    const std::string torvan = R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>)";
    const struct {
        std::string body;
        const char* said;  // empty: nothing
    } cases[] = {
        {R"(<torvan flie="units/tank/tank.mdl" orientation_object="root"/>)",
         "bad.xml(2): <torvan> needs file and orientation_object"
         " (attribute \"flie\" is not read: did you mean \"file\"?)"},
        {torvan + "\n<obejct name=\"hull\"/>",
         "bad.xml(3): <obejct> is read by no model reader and is kept as the model's script data"
         " (did you mean <object>?)"},
        {torvan + "\n<object name=\"hul\" has_opacity=\"true\"/>",
         "bad.xml(3): name=\"hul\" names no object of the model file; its settings are not applied"
         " (did you mean hull?)"},
        {torvan + "\n<occluder name=\"turet\"/>",
         "bad.xml(3): name=\"turet\" names no object of the model file; its settings are not applied"
         " (did you mean turret?)"},
        {torvan + "\n<merge_patch obejct=\"hull\"/>",
         "bad.xml(3): <merge_patch> has no object; it patches no model and is kept as the model's script data"
         " (attribute \"obejct\" is not read: did you mean \"object\"?)"},
        {torvan + "\n<ghost name=\"wheel_*\"/><object name=\"hull\"/>"
                  "<occluder name=\"turret\"/><spawn_points/>",
         ""},
    };
    int file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string name = "slip" + std::to_string(++file) + ".xml";
        write_definition("objects/" + name, c.body);
        testing::internal::CaptureStderr();
        load(name);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.said[0] == '\0') {
            EXPECT_EQ(said, "");
            continue;
        }
        std::string expected = c.said;
        expected.replace(0, 3, name.substr(0, name.size() - 4));
        EXPECT_NE(said.find(expected), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
    }
}

// A model file that does not read is named, with what is wrong with it in
// the words of its user, and nothing of it is cached.
TEST_F(SceneModelLoaderTest, ADamagedModelFileIsNamedWithWhatIsWrong) {
    ModelFile file;

    file.node("root");
    file.model("hull");
    const std::string whole = file.bytes();
    std::string unknown_kind = whole;
    unknown_kind[4] = static_cast<char>(unknown_kind[4] ^ 0x5a);  // the first object's class id
    struct Case {
        const char* what;
        std::string bytes;
        std::string how;
    };
    const Case cases[] = {
        {"cut in half", whole.substr(0, whole.size() / 2),
         "it ends before its data does (cut short, or not an object archive)"},
        {"a record of an unknown kind", unknown_kind,
         "it holds an object of a kind the engine does not know (not an object archive, or a damaged one)"},
    };
    write_definition("objects/hurt.xml", R"(<torvan file="units/hurt/hurt.mdl" orientation_object="root"/>)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("units/hurt/hurt.mdl", c.bytes);
        try {
            load("hurt.xml");
            ADD_FAILURE() << "a damaged file loaded";
        } catch (const ErrorWithCStack& error) {
            EXPECT_EQ(std::string(error.what()),
                      "[SceneModelLoader] The model file units\\hurt\\hurt.mdl (of \\objects\\hurt.xml) is "
                      "damaged: " +
                          c.how);
        }
        EXPECT_EQ(loader.model_file_total(), 0u);
    }
}

TEST_F(SceneModelLoaderTest, RefusesARootOtherThanDynamicObject) {
    write("objects/scene.xml", "<scene>\n<torvan file=\"units/tank/tank.mdl\" orientation_object=\"root\"/>\n</scene>\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(load("scene.xml"), nullptr);
    EXPECT_EQ(loader.script_data("scene.xml"), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("scene.xml(1): the root element is not dynamic_object"), std::string::npos) << said;
    EXPECT_EQ(loader.definition_count(), 0u);
    EXPECT_EQ(loader.model_file_total(), 0u);
}

TEST_F(SceneModelLoaderTest, PreloadAndScriptDataReadAFileOnlyWhenItIsNotCached) {
    write_definition("objects/tank.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<custom value="1"/>)");
    loader.preload("tank.xml", false, idstring());
    const SceneModelDefinition* first = loader.definition("tank.xml");
    ASSERT_NE(first, nullptr);
    loader.preload("tank.xml", true, idstring("other"));
    XMLNode* data = loader.script_data("tank.xml");
    EXPECT_EQ(loader.definition("tank.xml"), first);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->child(0)->parameter("value"), "1");
}

// A function value that empties the loader's caches when it is called, as a
// level's unload does.
class Purger : public Class<Purger> {
public:
    static constexpr std::uint32_t class_id = 0x7E3C0D31;
    static constexpr std::string_view script_name = "Purger";
    static void register_members(script::MemberSet&) {}
    explicit Purger(SceneModelLoader& loader) : loader_(loader) {}
    script::ScriptValue call(script::ArgumentList&) override {
        loader_.purge();
        ++calls;
        return {};
    }
    int calls = 0;

private:
    SceneModelLoader& loader_;
};

// Scripts walk a type's script data; what they call may unload the level,
// which empties the caches that hold it.
TEST_F(SceneModelLoaderTest, AWalkOverScriptDataOutlivesAPurgeFromItsFunction) {
    write_definition("objects/tank.xml", R"(<torvan file="units/tank/tank.mdl" orientation_object="root"/>
<custom value="1"/><custom value="2"/>)");
    XMLNode* data = loader.script_data("tank.xml");
    ASSERT_NE(data, nullptr);
    const script::ScriptValue node = data->make_value();
    Purger purger(loader);
    script::test::call(node, "for_each", {script::test::str("custom"), purger.make_value()});
    EXPECT_EQ(purger.calls, 1);
    EXPECT_EQ(loader.definition("tank.xml"), nullptr);
    script::safe_point();
    // Once it went, values of the data read as destroyed.
    EXPECT_THROW(script::test::call(node, "num_children"), script::TSError);
}

}  // namespace
}  // namespace kvr::test
