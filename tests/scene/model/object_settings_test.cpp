#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/texture.h"
#include "scene/model/scene_model_loader.h"
#include "scene/model/scene_model_test_support.h"
#include "scene/scene_handlers.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using script::idstring;

// Models and a light in a file made in memory; elements read from text.
class ObjectSettingsTest : public SceneModelTest {
protected:
    ObjectSettingsTest() {
        for (const char* name : {"body", "wheel_l", "wheel_r", "flat"}) add_model(name);
        auto* made = new Light;
        made->set_name(idstring("lamp"));
        file.database.add(made);
        file.objects_by_name[made->name()] = made;
        light = made;
    }

    Model& add_model(const char* name, Vector3 min = {-1, -1, -1}, Vector3 max = {1, 1, 1}) {
        auto* made = new Model;
        made->set_name(idstring(name));
        BoundingVolume volume;
        volume.min = min;
        volume.max = max;
        made->set_bounding_volume(volume);
        file.database.add(made);
        file.objects_by_name[made->name()] = made;
        return *made;
    }

    const XMLNode& element(const std::string& text) {
        auto& parser = documents.emplace_back(std::make_unique<XMLParser>());
        EXPECT_TRUE(parser->parse_memory(text)) << text;
        return parser->root;
    }

    void read(const std::string& text) { loader.read_object(file.objects_by_name, element(text), definition); }
    void read_light(const std::string& text) { loader.read_light(file, definition, element(text), false); }

    Model& model(const char* name) { return *kind_cast<Model>(file.objects_by_name.at(idstring(name))); }
    const SceneModelObjectInfo& info(const char* name) { return definition.objects.at(idstring(name)); }

    SceneModelFile file;
    SceneModelDefinition definition;
    Light* light = nullptr;
    std::vector<std::unique_ptr<XMLParser>> documents;
};

TEST_F(ObjectSettingsTest, SelectsObjectsByNameOrPrefix) {
    struct Case {
        const char* element;
        std::vector<const char*> selected;
    };
    const Case cases[] = {
        {"<object name='wheel_*'/>", {"wheel_l", "wheel_r"}},
        {"<object name='*'/>", {"body", "flat", "lamp", "wheel_l", "wheel_r"}},
        {"<object object='body'/>", {"body"}},
        {"<object name='' object='flat'/>", {"flat"}},
        {"<object name='wheel'/>", {}},
        {"<object hidden='true'/>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        definition.objects.clear();
        read(c.element);
        std::vector<std::string> names;
        for (const auto& [name, record] : definition.objects) names.push_back(name.text());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, std::vector<std::string>(c.selected.begin(), c.selected.end()));
    }
}

// A shadow caster is set up with the object it belongs to: a name that
// selects it gives it no record of its own.
TEST_F(ObjectSettingsTest, SelectsNoShadowCasterForARecord) {
    // The lamp stands in for a caster.
    struct Casters final : SceneShadowCasterKind {
        Casters() : SceneShadowCasterKind(Light::class_id) {}
        Object3D* model(Object3D&) override { return nullptr; }
        PersistentObject* second(Object3D&) override { return nullptr; }
        void set_method(Object3D&, int) override {}
        bool ready(Object3D&) override { return true; }
    };
    struct Restore {
        std::shared_ptr<SceneShadowCasterKind> kept = scene_handlers().shadow_caster_kind;
        ~Restore() { scene_handlers().shadow_caster_kind = kept; }
    } restore;
    scene_handlers().shadow_caster_kind = std::make_shared<Casters>();
    read("<object name='*' hidden='true'/>");
    read("<object name='lamp'/>");
    EXPECT_EQ(definition.objects.count(idstring("lamp")), 0u);
    EXPECT_EQ(definition.objects.size(), 4u);
    EXPECT_TRUE(info("flat").hidden);
}

TEST_F(ObjectSettingsTest, ResolvesLevelOfDetailBoundsAndKeepsWhatEarlierElementsSaid) {
    struct Case {
        const char* attributes;
        std::int32_t min_update, max_update, min_draw, max_draw;
    };
    constexpr std::int32_t none = SceneModelObjectInfo::no_lod_limit;
    const Case cases[] = {
        {"lod='2'", 2, 2, 2, 2},
        {"lod='2' max_draw_lod='5'", 2, 2, 2, 2},
        {"lod_root='true'", 0, none, 0, 0},
        {"min_lod='1' max_lod='3'", 1, 3, 1, 3},
        {"min_lod='1' min_draw_lod='0'", 1, none, 1, none},
        {"min_update_lod='-1'", 0, none, 0, none},
        {"max_update_lod='4' max_draw_lod='9'", 0, 4, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        definition.objects.clear();
        read(std::string("<object name='body' ") + c.attributes + "/>");
        const SceneModelObjectInfo& record = info("body");
        EXPECT_EQ(record.min_update_lod, c.min_update);
        EXPECT_EQ(record.max_update_lod, c.max_update);
        EXPECT_EQ(record.min_draw_lod, c.min_draw);
        EXPECT_EQ(record.max_draw_lod, c.max_draw);
    }

    definition.objects.clear();
    read("<object name='body' hidden='true' max_distance='20' instance_struct='s'/>");
    read("<object name='body' max_distance='-1' shadow_caster='false'/>");
    EXPECT_TRUE(info("body").hidden);
    EXPECT_EQ(info("body").max_distance, 20.0f);
    EXPECT_EQ(info("body").instance_struct, idstring("s"));
    EXPECT_FALSE(info("body").shadow_caster);
}

TEST_F(ObjectSettingsTest, ChangesTheSelectedModelsBoundsAndFlags) {
    read("<object name='body' bounding_volume='2 4 6' increase_bounding_volume='10'/>");
    EXPECT_EQ(model("body").bounding_volume().min.z, -3.0f);
    EXPECT_EQ(model("body").bounding_volume().max.y, 2.0f);
    EXPECT_NEAR(model("body").bounding_volume().radius, std::sqrt(14.0f), 1e-5f);

    add_model("bar", {-1, 0, 0}, {1, 0, 0});
    add_model("half", {0, 0, 0}, {1, 0, 0});
    read("<object name='bar' increase_bounding_volume='1'/>");
    read("<object name='half' increase_bounding_volume='1'/>");
    EXPECT_EQ(model("bar").bounding_volume().min.x, -1.5f);
    EXPECT_EQ(model("bar").bounding_volume().max.x, 1.5f);
    EXPECT_EQ(model("bar").bounding_volume().radius, 1.5f);
    EXPECT_EQ(model("half").bounding_volume().min.x, 0.0f);
    EXPECT_EQ(model("half").bounding_volume().max.x, 1.5f);

    read("<object name='flat' shadow_caster='true' has_opacity='true' force_sort_depth='7'/>");
    EXPECT_TRUE(model("flat").cast_shadows());
    EXPECT_TRUE(model("flat").has_opacity());
    EXPECT_EQ(model("flat").sort_depth(), 7.0f);
    read("<object name='flat' shadow_caster='false'/>");
    EXPECT_TRUE(model("flat").cast_shadows());
    EXPECT_EQ(model("flat").sort_depth(), 7.0f);
}

// A box grown or set beyond the float range is refused where it is written;
// the model keeps the box it had.
TEST_F(ObjectSettingsTest, RefusesBoundsThatLeaveTheFloatRange) {
    const char* elements[] = {
        "<object name='body' bounding_volume='3.4e38 3.4e38 3.4e38'/>",
        "<object name='body' bounding_volume='3e38 0 0'/>",
        "<object name='body' increase_bounding_volume='3.4e38'/>",
    };
    for (const char* text : elements) {
        SCOPED_TRACE(text);
        testing::internal::CaptureStderr();
        read(text);
        const std::string said = testing::internal::GetCapturedStderr();
        const BoundingVolume& volume = model("body").bounding_volume();
        for (float v : {volume.min.x, volume.min.y, volume.min.z, volume.max.x, volume.max.y, volume.max.z,
                        volume.radius})
            EXPECT_TRUE(std::isfinite(v)) << v;
        EXPECT_EQ(volume.max.x, 1.0f);
        EXPECT_NE(said.find("(1)"), std::string::npos) << said;
        EXPECT_NE(said.find("bounding_volume="), std::string::npos) << said;
    }
}

TEST_F(ObjectSettingsTest, AdjustsNamedLightsByKeyword) {
    struct Case {
        const char* element;
        std::int32_t kind;
        std::uint32_t added_flags;
        bool projected;
        // What is said (names and words that name nothing); "" for nothing.
        const char* said = "";
    };
    const Case cases[] = {
        {"<light name='lamp' type='omni|shadow_caster|specular'/>", Light::omni,
         Light::shadow_caster | Light::specular, false},
        {"<light name='lamp' type='omni|directional'/>", Light::directional, 0, false},
        {"<light name='lamp' type='clipped_omni||shadowcaster|soft_shadow_caster'/>", Light::clipped_omni,
         Light::shadow_caster | Light::soft_shadow_caster, false},
        {"<light name='lamp' type='spot|ambient_cube|Omni'/>", Light::omni, 0, false,
         "holds the word \"Omni\", which names no light type or property here; it is ignored (did you mean "
         "omni?)"},
        {"<light name='lamp' type='cube_projection'/>", Light::omni, 0, false},
        {"<light name='lamp' type='cube_projection' texture='sky'/>", Light::omni, 0, true},
        {"<light name='lamp' type='directional|plane_projection' texture='spot'/>", Light::directional, 0,
         true},
        {"<light name='body' type='directional'/>", Light::omni, 0, false,
         "name=\"body\" names no light of the file; it is ignored"},
        {"<light name='lamb' type='directional'/>", Light::omni, 0, false,
         "name=\"lamb\" names no light of the file; it is ignored (did you mean lamp?)"},
        {"<light name='lamp'/>", Light::omni, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        light->set_kind(Light::omni);
        light->set_property_flags(Light::default_properties);
        light->set_projection_texture(nullptr);
        testing::internal::CaptureStderr();
        read_light(c.element);
        const std::string said = testing::internal::GetCapturedStderr();
        if (*c.said == '\0')
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(light->kind(), c.kind);
        EXPECT_EQ(light->property_flags(), Light::default_properties | c.added_flags);
        EXPECT_EQ(light->projection_texture() != nullptr, c.projected);
    }
    read_light("<light name='lamp' type='cube_projection' texture='sky'/>");
    EXPECT_NE(dynamic_cast<CubicTexture*>(light->projection_texture()), nullptr);
    EXPECT_EQ(light->projection_texture()->name, idstring("sky"));
}

}  // namespace
}  // namespace kvr::test
