#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/general_image_parser.h"
#include "render/material_manager.h"
#include "render/search_path.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "scene/custom_sp_animator.h"
#include "scene/light.h"
#include "scene/scene_files_test_support.h"
#include "script/libraries/script_vector.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::idstring;
using test::TestCaster;
using test::TestModel;
using test::TestSurface;

template <class T>
T* named(const char* name) {
    auto* object = new T;
    object->set_name(idstring(name));
    return object;
}

bool drawn(const SceneManager& scene, const Renderable* renderable) {
    const auto& members = scene.default_group()->visible_members();
    return std::find(members.begin(), members.end(), renderable) != members.end();
}

class SceneFilesTest : public ::testing::Test, public test::SceneFiles {
protected:
    void write(const char* file, const std::vector<PersistentObject*>& objects) {
        files.data.write(file, test::object_file(objects));
    }

    // ships.torvan: a hull and a tree with a caster each; the tree's caster
    // refers to the edges, and the hull's too when they share them.
    void write_ships(bool shared_edges) {
        auto* hull = named<TestModel>("hull");
        auto* tree = named<TestModel>("tree");
        auto* edges = named<Object3D>("edges");
        auto* kept = named<TestCaster>("hull_shadow");
        kept->model = hull;
        if (shared_edges) kept->second = edges;
        auto* dropped = named<TestCaster>("tree_shadow");
        dropped->model = tree;
        dropped->second = edges;
        write("ships.torvan", {hull, tree, edges, kept, dropped});
    }
};

TEST_F(SceneFilesTest, TheSameObjectFileLoadedTwiceKeepsTheFirstNames) {
    write("levels/one/props.torvan", {named<Object3D>("crate"), named<TestModel>("hull")});
    files.data.write("levels/one/scene.xml", R"(<scene>
        <load_scene file="levels\one\props.torvan"/>
        <unrelated file="levels\one\props.torvan"/>
        <load_scene file="levels/one/props.torvan"/>
        <load_scene/>
    </scene>)");
    SceneManager scene("\\data\\textures\\one\\");
    scene.load("levels/one/scene.xml");
    ASSERT_EQ(scene.loaded_lists().size(), 2u);
    EXPECT_EQ(scene.get_object(idstring("crate")), scene.loaded_lists()[0]->objects()[0]);
    EXPECT_EQ(scene.animatables().size(), 4u);
    // Every model is given the scene's lights.
    for (const auto& database : scene.loaded_lists())
        EXPECT_EQ(dynamic_cast<TestModel*>(database->objects()[1])->lights, &scene.light_set());

    // Each file has its own search path; the last one is in force.
    ASSERT_NE(scene.texture_search_path(), nullptr);
    EXPECT_EQ(scene.scene_folder(), "\\levels\\one\\");
    EXPECT_EQ(scene.texture_search_path()->directories(),
              (std::vector<std::string>{"\\data\\textures\\", "\\data\\textures\\one\\", "\\levels\\one\\textures\\"}));
    // A file name without a folder.
    write("top.torvan", {});
    scene.load_scene_file("top.torvan");
    EXPECT_EQ(scene.scene_folder(), "\\");
    EXPECT_EQ(scene.texture_search_path()->directories().back(), "\\textures\\");

    scene.unload();
    EXPECT_TRUE(scene.loaded_lists().empty());
    EXPECT_EQ(scene.texture_search_path(), nullptr);
    EXPECT_EQ(scene.get_object(idstring("crate")), nullptr);
}

TEST_F(SceneFilesTest, AMissingObjectFileStillRunsTheElementsChildren) {
    write("first.torvan", {named<TestModel>("hull")});
    files.data.write("scene.xml", R"(<scene>
        <load_scene file="first.torvan"/>
        <load_scene file="missing.torvan">
            <object name="hull" force_sort_depth="12.5" has_opacity="false"/>
            <fog_start value="5"/>
        </load_scene>
    </scene>)");
    SceneManager scene("");
    scene.load("scene.xml");
    EXPECT_EQ(scene.loaded_lists().size(), 1u);
    auto* hull = dynamic_cast<TestModel*>(scene.get_object(idstring("hull")));
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->sort_depth, 12.5f);
    EXPECT_EQ(hull->flags, SceneModelKind::has_opacity);
    EXPECT_EQ(scene.fog_start(), 5.0f);

    // A scene XML that cannot be read leaves the scene empty.
    scene.load("nowhere.xml");
    EXPECT_TRUE(scene.loaded_lists().empty());
    files.data.write("broken.xml", "<scene><load_scene");
    scene.load("broken.xml");
    EXPECT_TRUE(scene.loaded_lists().empty());
}

// Fog distances that are not finite numbers would leave every fogged pixel
// undefined: such an element is refused where it stands, and the scene
// keeps the distance it had.
TEST_F(SceneFilesTest, AFogDistanceThatIsNotFiniteIsRefused) {
    write("objects.torvan", {named<TestModel>("a")});
    files.data.write("scene.xml", R"(<scene><load_scene file="objects.torvan">
        <fog_start value="nan"/>
        <fog_end value="inf"/>
        <fog_start value="20"/>
        <fog_end value="1e39"/>
    </load_scene></scene>)");
    SceneManager scene("");
    testing::internal::CaptureStderr();
    scene.load("scene.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(scene.fog_start(), 20.0f);
    EXPECT_EQ(scene.fog_end(), SceneManager::default_fog_end);
    for (const char* at : {"scene.xml(2)", "scene.xml(3)", "scene.xml(5)"})
        EXPECT_NE(said.find(at), std::string::npos) << at << "\n" << said;
}

TEST_F(SceneFilesTest, ElementsConfigureTheLoadedObjectsAndTheScene) {
    auto* lamp = named<Light>("lamp");
    write("objects.torvan", {named<TestModel>("a"), named<TestModel>("b"), named<TestModel>("c"), lamp,
                             named<TestModel>("tree")});
    files.data.write("scene.xml", R"(<scene><load_scene file="objects.torvan">
        <object name="a" hidden="true"/>
        <ghost name="b" hidden="true"/>
        <object name="c" hidden="TRUE"/>
        <object name="nobody" hidden="true"/>
        <light name="lamp" type="spot|specularr"/>
        <light name="a" type="spot"/>
        <default_shadow_light name="lamp"/>
        <default_shadow_light name="lamb"/>
        <global_ambient color="255 0 0"/>
        <fog_enable value="true"/>
        <fog_start/>
        <fog_end value="900"/>
        <fog_color color="0 0 255"/>
        <topssurface name="shrubs" object="lamp"/>
        <topssurface name="grass" model="tree" object="lamp" sway="gently"/>
        <topssurface model="tree"/>
        <mystery name="a" hidden="true"/>
        <sp_animator name="panel"><variable name="glow" type="const_float_controller" value="0.5"/></sp_animator>
    </load_scene></scene>)");
    SceneManager scene("");
    testing::internal::CaptureStderr();
    scene.load("scene.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    // Names that name nothing fitting, said where written.
    for (const char* line :
         {"[SceneManager] scene.xml(6): type=\"spot|specularr\" holds the word \"specularr\", which "
          "names no light type or property here; it is ignored (did you mean specular?)",
          "[SceneManager] scene.xml(7): name=\"a\" names no light of the scene; it is ignored",
          "[SceneManager] scene.xml(9): name=\"lamb\" names no light of the scene; the scene keeps its "
          "shadow "
          "light (did you mean lamp?)",
          "[SceneManager] scene.xml(15): object=\"lamp\" names no model of the scene; there is no "
          "surface\n"}) {
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    }
    const auto visible = [&](const char* name) {
        return dynamic_cast<RenderableObject3D*>(scene.get_object(idstring(name)))->visibility();
    };
    EXPECT_FALSE(visible("a"));
    EXPECT_FALSE(visible("b"));
    EXPECT_TRUE(visible("c"));  // only "true" hides
    auto* light = dynamic_cast<Light*>(scene.get_object(idstring("lamp")));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->kind(), Light::spot);
    EXPECT_EQ(scene.global_shadow_caster(), light);
    EXPECT_EQ(scene.ambient_color(), 0xFFFF0000u);
    EXPECT_TRUE(scene.fog_enable());
    EXPECT_EQ(scene.fog_start(), SceneManager::default_fog_start);
    EXPECT_EQ(scene.fog_end(), 900.0f);
    EXPECT_EQ(scene.fog_color(), 0xFF0000FFu);
    ASSERT_EQ(sp_animators().count(idstring("panel")), 1u);
    EXPECT_EQ(sp_animators().at(idstring("panel"))->float_value(idstring("glow")), 0.5f);
    sp_animators().clear();

    // One surface, on the model, filed, animated and drawn.
    EXPECT_EQ(scene.get_object(idstring("shrubs")), nullptr);
    auto* grass = dynamic_cast<TestSurface*>(scene.get_object(idstring("grass")));
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->element_text, "gently");
    EXPECT_EQ(scene.owned_resource_count(), 1u);
    EXPECT_EQ(scene.animatables().back(), grass);
    EXPECT_TRUE(drawn(scene, grass));
}

// An `object` element's `sp_animator` names an animator read before it;
// the model lists it among its sources until the scene unloads or the
// animator goes, whichever comes first.
TEST_F(SceneFilesTest, ObjectsTakeTheNamedShaderParameterAnimator) {
    write("objects.torvan", {named<TestModel>("panel"), named<TestModel>("late"), named<Object3D>("hook")});
    files.data.write("scene.xml", R"(<scene><load_scene file="objects.torvan">
        <object name="late" sp_animator="pulse"/>
        <sp_animator name="pulse"><variable name="glow" type="const_float_controller" value="0.5"/></sp_animator>
        <object name="panel" sp_animator="pulse"/>
        <object name="hook" sp_animator="pulse"/>
    </load_scene></scene>)");
    const auto sources = [](SceneManager& scene, const char* name) {
        return dynamic_cast<TestModel*>(scene.get_object(idstring(name)))->sources;
    };
    {
        SceneManager scene("");
        testing::internal::CaptureStderr();
        scene.load("scene.xml");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[SceneManager] The object \"late\" names the shader-parameter animator \"pulse\", which no "
                  "sp_animator element before it defines\n"
                  "[SceneManager] The object \"hook\" is not a model: it takes no shader-parameter animator\n");
        CustomSPAnimator* pulse = sp_animators().at(idstring("pulse")).get();
        EXPECT_EQ(sources(scene, "panel"), std::vector<CustomSP*>{pulse});
        EXPECT_TRUE(sources(scene, "late").empty());
        // The animator goes first: the model no longer reads it, and the
        // scene's unloading later touches nothing of it.
        sp_animators().clear();
        EXPECT_TRUE(sources(scene, "panel").empty());
        scene.unload();
    }
    // The scene unloads first; the animator lives on, attached to nothing.
    {
        SceneManager scene("");
        scene.load("scene.xml");
        ASSERT_EQ(sources(scene, "panel").size(), 1u);
        scene.unload();
    }
    ASSERT_EQ(sp_animators().size(), 1u);
    sp_animators().clear();
}

TEST_F(SceneFilesTest, ElementsGoToTheHandlersOfTheirTagInOrder) {
    struct Call {
        SceneManager* scene;
        std::string name;
        float fog_start;
    };
    std::vector<Call> calls;
    const auto note = [&calls](SceneManager& scene, const XMLNode& element) {
        std::string name;
        element.read_string(name, idstring("name"));
        calls.push_back({&scene, name, scene.fog_start()});
    };
    SceneHandlers& handlers = scene_handlers();
    handlers.add_element("marker", note);
    // A second handler of a tag runs after the scene's own, which stays.
    handlers.add_element("fog_start", note);
    write("objects.torvan", {});
    files.data.write("scene.xml", R"(<scene>
        <marker name="root"/>
        <load_scene file="objects.torvan">
            <marker name="first"/>
            <fog_start name="fog" value="5"/>
            <marker name="second"><marker name="nested"/></marker>
        </load_scene>
    </scene>)");
    SceneManager scene("");
    scene.load("scene.xml");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].scene, &scene);
    EXPECT_EQ(calls[0].name, "first");
    EXPECT_EQ(calls[1].name, "fog");
    EXPECT_EQ(calls[1].fog_start, 5.0f);
    EXPECT_EQ(calls[2].name, "second");
    EXPECT_EQ(scene.fog_start(), 5.0f);
}

// A loaded object is a model or a shadow caster when it is of the class id
// that the kind was registered with; otherwise it is left alone.
TEST_F(SceneFilesTest, ModelsAndCastersAreKnownByTheRegisteredIds) {
    struct Case {
        const char* name;
        std::shared_ptr<SceneModelKind> models;
        std::shared_ptr<SceneShadowCasterKind> casters;
        bool known;
    };
    const Case cases[] = {
        {"registered", std::make_shared<test::TestModelKind>(), std::make_shared<test::TestCasterKind>(), true},
        {"none registered", nullptr, nullptr, false},
        {"other ids", std::make_shared<test::TestModelKind>(0x0badf00d),
         std::make_shared<test::TestCasterKind>(0x0badf00e), false},
    };
    files.data.write("scene.xml", R"(<scene><load_scene file="ships.torvan">
        <object name="hull" shadow_caster="true" has_opacity="" force_sort_depth="3"/>
        <topssurface name="grass" model="hull"/>
    </load_scene></scene>)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_handlers().model_kind = c.models;
        scene_handlers().shadow_caster_kind = c.casters;
        auto* hull = named<TestModel>("hull");
        auto* shadow = named<TestCaster>("hull_shadow");
        shadow->model = hull;
        write("ships.torvan", {hull, shadow});
        SceneManager scene("");
        scene.load("scene.xml");
        auto* loaded_hull = dynamic_cast<TestModel*>(scene.get_object(idstring("hull")));
        auto* loaded_shadow = dynamic_cast<TestCaster*>(scene.get_object(idstring("hull_shadow")));
        ASSERT_NE(loaded_hull, nullptr);
        ASSERT_NE(loaded_shadow, nullptr);
        const auto& animated = scene.animatables();
        const bool shadow_animated = std::find(animated.begin(), animated.end(), loaded_shadow) != animated.end();
        if (c.known) {
            EXPECT_EQ(loaded_hull->lights, &scene.light_set());
            EXPECT_EQ(loaded_hull->flags, SceneModelKind::cast_shadows | SceneModelKind::has_opacity);
            EXPECT_EQ(loaded_hull->sort_depth, 3.0f);
            EXPECT_NE(scene.get_object(idstring("grass")), nullptr);
            EXPECT_EQ(loaded_shadow->method, 1);
            EXPECT_FALSE(shadow_animated);
        } else {
            EXPECT_EQ(loaded_hull->lights, nullptr);
            EXPECT_EQ(loaded_hull->flags, 0u);
            EXPECT_EQ(loaded_hull->sort_depth, 0.0f);
            EXPECT_EQ(scene.get_object(idstring("grass")), nullptr);
            EXPECT_EQ(loaded_shadow->method, -1);
            EXPECT_TRUE(shadow_animated);  // as any animatable object
        }
        EXPECT_TRUE(drawn(scene, loaded_shadow));

        // Only a model of the registered kind can be locked.
        script::ScriptVector models(script::ArgumentList{loaded_hull->make_value()}, false);
        const std::string error =
            script::test::error_text([&] { scene.lock_models(idstring("ship"), &models, false, 0.0f, 0.0f); });
        EXPECT_EQ(error.find("Value is not of type <Model> it is of type ") != std::string::npos, !c.known) << error;
        EXPECT_EQ(lockers.back()->locks.count(idstring("ship")), c.known ? 1u : 0u);
    }
}

TEST_F(SceneFilesTest, ProjectionLightsReadTheirFacesThroughTheSearchPath) {
    write("levels/sky/objects.torvan", {named<Light>("sun"), named<Light>("lamp")});
    files.data.write("levels/sky/textures/sky_xp.tga", std::string("\0\0\x02", 3) + std::string(9, '\0') +
                                                          std::string("\x01\0\x01\0\x20\x28", 6) + "abcd");
    files.data.write("scene.xml", R"(<scene><load_scene file="levels/sky/objects.torvan">
        <light name="sun" type="spot|cube_projection" texture="sky"/>
        <light name="lamp" type="omni|cube_projection|plane_projection" texture="spot"/>
    </load_scene></scene>)");
    SceneManager scene("");
    scene.load("scene.xml");
    auto* sun = dynamic_cast<Light*>(scene.get_object(idstring("sun")));
    auto* cube = dynamic_cast<CubicTexture*>(sun->projection_texture());
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(sun->kind(), Light::spot);
    const char* faces[] = {"sky_xp", "sky_xn", "sky_yp", "sky_yn", "sky_zp", "sky_zn"};
    for (int i = 0; i < CubicTexture::face_count; ++i) {
        auto* parser = dynamic_cast<GeneralImageParser*>(cube->face(i));
        ASSERT_NE(parser, nullptr);
        EXPECT_EQ(parser->file_name(), faces[i]);
        EXPECT_EQ(parser->search_path(), scene.texture_search_path());
    }
    // Handed to the device, which read the first face from the scene's folder.
    EXPECT_NE(device.texture_record(cube), nullptr);
    EXPECT_EQ(dynamic_cast<GeneralImageParser*>(cube->face(0))->resolved_path(), "\\levels\\sky\\textures\\sky_xp.tga");
    EXPECT_EQ(cube->format(), (TextureFormat{format_a8r8g8b8, 1, 1}));

    // With both words the last wins; the earlier texture stays owned.
    auto* lamp = dynamic_cast<Light*>(scene.get_object(idstring("lamp")));
    EXPECT_NE(dynamic_cast<SimpleTexture*>(lamp->projection_texture()), nullptr);
    EXPECT_EQ(scene.owned_resource_count(), 7u + 7u + 2u);
    scene.unload();
    EXPECT_EQ(scene.owned_resource_count(), 0u);
    EXPECT_EQ(device.texture_count(), 0);
}

TEST_F(SceneFilesTest, ShadowCastersSurviveOnlyForModelsNamedAsCasters) {
    write_ships(false);
    files.data.write("scene.xml", R"(<scene><load_scene file="ships.torvan">
        <object name="hull" shadow_caster="true"/>
        <object name="tree" shadow_caster="never"/>
    </load_scene></scene>)");
    SceneManager scene("");
    scene.load("scene.xml");
    const ObjectDatabase& database = *scene.loaded_lists()[0];
    ASSERT_EQ(database.size(), 3u);
    auto* loaded_hull = dynamic_cast<TestModel*>(scene.get_object(idstring("hull")));
    auto* loaded_caster = dynamic_cast<TestCaster*>(scene.get_object(idstring("hull_shadow")));
    ASSERT_NE(loaded_caster, nullptr);
    EXPECT_EQ(loaded_caster->method, 1);
    EXPECT_TRUE(drawn(scene, loaded_caster));
    EXPECT_EQ(loaded_hull->flags, SceneModelKind::cast_shadows);
    EXPECT_EQ(dynamic_cast<TestModel*>(scene.get_object(idstring("tree")))->flags, 0u);
    EXPECT_EQ(scene.get_object(idstring("tree_shadow")), nullptr);
    EXPECT_EQ(scene.get_object(idstring("edges")), nullptr);
    for (const Animatable* a : scene.animatables()) EXPECT_NE(a->name(), idstring("edges"));

    // "silhouette" asks for the other method; without any attribute every caster goes.
    files.data.write("silhouette.xml", R"(<scene><load_scene file="ships.torvan">
        <object name="hull" shadow_caster="silhouette"/></load_scene></scene>)");
    scene.load("silhouette.xml");
    EXPECT_EQ(dynamic_cast<TestCaster*>(scene.get_object(idstring("hull_shadow")))->method, 0);
    files.data.write("plain.xml", R"(<scene><load_scene file="ships.torvan"/></scene>)");
    scene.load("plain.xml");
    EXPECT_EQ(scene.loaded_lists()[0]->size(), 2u);
    EXPECT_EQ(scene.get_object(idstring("hull_shadow")), nullptr);
}

// A dropped caster's second object may be shared with a caster that stays
// (two models of one mesh): the one that stays keeps drawing with it.
TEST_F(SceneFilesTest, ADroppedCasterLeavesTheObjectsAKeptCasterSharesWithIt) {
    write_ships(true);
    files.data.write("scene.xml", R"(<scene><load_scene file="ships.torvan">
        <object name="hull" shadow_caster="true"/></load_scene></scene>)");
    SceneManager scene("");
    scene.load("scene.xml");
    auto* loaded_caster = dynamic_cast<TestCaster*>(scene.get_object(idstring("hull_shadow")));
    ASSERT_NE(loaded_caster, nullptr);
    EXPECT_EQ(scene.get_object(idstring("tree_shadow")), nullptr);
    const auto& objects = scene.loaded_lists()[0]->objects();
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_NE(std::find(objects.begin(), objects.end(), loaded_caster->second), objects.end());
    EXPECT_EQ(loaded_caster->second->name(), idstring("edges"));
}

TEST_F(SceneFilesTest, MaterialsGoToTheModelsOfTheLatestFile) {
    auto* hull = named<TestModel>("hull");
    write("ships.torvan", {hull});
    files.data.write("ships.xml", R"(<materials><material name="steel">
        <texture channel="diffuse_texture" file="steel_d"/></material></materials>)");
    files.data.write("scene.xml", R"(<scene>
        <load_scene file="ships.torvan" materials="missing.xml"/>
        <load_scene file="ships.torvan" materials="ships.xml"/>
    </scene>)");
    Material placeholder(idstring("steel"));
    // Models leave the archive with their materials by name; the stand-in
    // gets them on creation.
    registry.unregister_factory(TestModel::class_id);
    static Material* shared_placeholder;
    shared_placeholder = &placeholder;
    registry.register_factory(TestModel::class_id, [] {
        auto* model = new TestModel;
        model->materials = {shared_placeholder};
        return static_cast<PersistentObject*>(model);
    });
    SceneManager scene("");
    testing::internal::CaptureStderr();
    scene.load("scene.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("[SceneManager] scene.xml(2): materials=\"missing.xml\" cannot be read; the scene takes no "
                  "materials from it\n"),
        std::string::npos)
        << said;
    ASSERT_EQ(scene.loaded_lists().size(), 2u);
    auto* first = dynamic_cast<TestModel*>(scene.loaded_lists()[0]->objects()[0]);
    auto* second = dynamic_cast<TestModel*>(scene.loaded_lists()[1]->objects()[0]);
    Material* steel = scene.material(idstring("steel"));
    ASSERT_NE(steel, nullptr);
    EXPECT_EQ(first->materials[0], &placeholder);
    EXPECT_EQ(first->merges, 1);  // the missing material file still merges the groups
    EXPECT_EQ(second->materials[0], steel);
    EXPECT_EQ(second->merges, 1);
    EXPECT_EQ(scene.material_manager().search_path(), scene.texture_search_path());
    EXPECT_NE(device.texture_record(steel->texture(Material::diffuse_texture)), nullptr);
    EXPECT_EQ(scene.material(idstring("iron")), nullptr);
    scene.unload();
    EXPECT_EQ(scene.material(idstring("steel")), nullptr);
}

TEST_F(SceneFilesTest, ASceneFileWithALightAndACamera) {
    files.data.directory("scenes");
    files.data.write("scenes/light_and_camera.xml", test::DataTree::read_file(TORVAN_TEST_DATA "/scenes/light_and_camera.xml"));
    files.data.write("scenes/light_and_camera.torvan",
                     test::DataTree::read_file(TORVAN_TEST_DATA "/scenes/light_and_camera.torvan"));
    Underlay scene("");
    scene.load("scenes/light_and_camera.xml");
    auto* light = dynamic_cast<Light*>(scene.get_object(idstring("key_light")));
    auto* camera = dynamic_cast<Camera*>(scene.get_object(idstring("main_camera")));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(scene.default_camera(), camera);
    EXPECT_EQ(scene.reference_camera(), camera);
    EXPECT_EQ(scene.light_set().lights, std::vector<Light*>{light});
    EXPECT_EQ(scene.global_shadow_caster(), light);
    EXPECT_EQ(light->kind(), Light::spot);
    EXPECT_EQ(scene.ambient_color(), 0xFF202020u);
    EXPECT_NE(camera->world_position().z, 0.0f);
}

TEST_F(SceneFilesTest, AMalformedObjectFilePassesItsError) {
    files.data.write("bad.torvan", std::string("\x01\0\0\0\x55\x55\x55\x55", 8));
    files.data.write("scene.xml", R"(<scene><load_scene file="bad.torvan"/></scene>)");
    SceneManager scene("");
    EXPECT_THROW(scene.load("scene.xml"), std::exception);
    EXPECT_EQ(scene.loaded_lists().size(), 1u);
    scene.unload();
    EXPECT_TRUE(scene.loaded_lists().empty());
}

}  // namespace
}  // namespace kvr
