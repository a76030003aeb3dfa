// The shadow mapper drawn on the card (offscreen, Mesa's software
// rasteriser): a box on a plane seen by a narrow camera from above, the sun
// almost overhead. Without depth-texture capabilities the map holds depth
// as colour; the light's shadow matrix must find each caster's depth where
// it projects the caster's points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "online/stats_block.h"
#include "render/lighting/lighting_handlers.h"
#include "render/lighting/lighting_test_support.h"
#include "render/lighting/shadow_mapper.h"
#include "render/model/model.h"
#include "render/render_test_support.h"
#include "scene/culling_manager.h"
#include "scene/light.h"
#include "scene/scene_manager.h"
#include "support/reference_image.h"

namespace kvr::test {
namespace {

constexpr std::int32_t map_side = 128;

// A model over a mesh that casts shadows, drawn with the "caster" template.
struct CastingMesh {
    CastingMesh(std::vector<Vector3> points, std::vector<std::uint16_t> list, float reach)
        : geometry(std::move(points)), indices(std::move(list)) {
        IndexedRenderAtom atom;
        atom.render_layer = 1;
        atom.geometry = {&geometry};
        atom.indices = &indices;
        atom.primitive_count = static_cast<std::int32_t>(indices.list.size() / 3);
        atom.vertex_count = static_cast<std::int32_t>(geometry.points.size());
        model.set_render_groups({atom}, {nullptr});
        model.set_render_template(script::idstring("caster"), script::idstring());
        model.set_render_flags(Model::flag_cast_shadows);
        BoundingVolume volume;
        volume.min = {-reach, -reach, -reach};
        volume.max = {reach, reach, reach};
        volume.radius = reach * 1.8f;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        model.set_bounding_volume(volume);
        model.update_world_transform();
    }

    PointGeometry geometry;
    ListIndices indices;
    Model model;
};

// The box from (-2, -2, 0) to (2, 2, 4) about its model's place.
std::vector<Vector3> box_points() {
    std::vector<Vector3> points;
    for (int i = 0; i < 8; ++i) points.push_back({(i & 1) ? 2.0f : -2.0f, (i & 2) ? 2.0f : -2.0f, (i & 4) ? 4.0f : 0.0f});
    return points;
}

const std::vector<std::uint16_t> box_faces = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

class ShadowMapDrawingTest : public LightingTest {
protected:
    ShadowMapDrawingTest()
        : plane({{-60, -60, 0}, {60, -60, 0}, {-60, 60, 0}, {60, 60, 0}}, {0, 1, 2, 2, 1, 3}, 60.0f),
          box(box_points(), box_faces, 4.0f) {
        files.data.write("caster_templates.xml", R"(<render_templates>
  <template name="caster">
    <technique name="default"><method shader="GOURAUD"/></technique>
    <technique name="shadow_caster"><method shader="shadow_depth"/></technique>
  </template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("caster_templates.xml");
        files.data.write("layers.xml", R"(<render_layers>
  <render_target name="shadow_depth" format="19" width="128" height="128"/>
</render_layers>)");
        layers.load("layers.xml");
        kept = tg::lighting_handlers();
        tg::lighting_handlers().world_scene = [this] { return &scene; };
        // Both passes: without a viewport the culling visits the second.
        group.reset(scene.culling_manager().create_group(nullptr, 3, true));
        // Off the view's axis, so that a map mirrored either way puts the
        // box where the ground should be.
        box.model.set_local_position({5, 3, 0});
        box.model.update_world_transform();
        group->add_object(&plane.model);
        group->add_object(&box.model);

        // A narrow view straight down from 30 units: the fitted map spans
        // a few dozen units, so the box covers several texels.
        Matrix4 eye;
        eye.m[3][2] = 30.0f;
        camera.set_local_transform(eye);
        camera.update_world_transform();
        camera.set_fov(1.0f);
        camera.set_aspect(1.0f);
        camera.set_near_range(1.0f);
        camera.set_far_range(1000.0f);
        camera.update_view_matrix();
        camera.update_perspective_matrix();
        camera.update_frustum();
        environment.camera = &camera;

        // The sun's axis (along which the light camera looks) tilted a
        // little off straight down: the map spans the view's column down to
        // 2,000 units, about 35 units across around the view's axis.
        Vector3 a{0.0005f, 0.0f, -1.0f};
        a.normalize();
        const Vector3 y{0, 1, 0};
        const Vector3 x = Vector3::cross(y, a);
        Matrix4 frame;
        const Vector3 rows[3] = {x, y, a};
        for (int r = 0; r < 3; ++r) {
            frame.m[r][0] = rows[r].x;
            frame.m[r][1] = rows[r].y;
            frame.m[r][2] = rows[r].z;
        }
        sun.set_properties("directional");
        sun.set_local_transform(frame);
        sun.update_world_transform();
        sun.derive();
        scene.set_global_shadow_caster(&sun);

        drawing.set_resolution(64, 64);
        drawing.set_windowed(true);
        device.set_drawing(true);
    }
    ~ShadowMapDrawingTest() override {
        scene.set_global_shadow_caster(nullptr);
        group.reset();
        tg::lighting_handlers() = kept;
        environment.camera = nullptr;
        RenderMethodLibrary::instance().unload_render_templates("caster_templates.xml");
    }

    // The map's depth where the light's matrix projects the world point,
    // and the depth the matrix gives it.
    std::pair<float, float> map_at(const std::vector<float>& map, const Vector3& world) const {
        const Vector3 p = Vector3::transform(world, sun.shadow_projection());
        EXPECT_LT(std::fabs(p.x), 0.9f);
        EXPECT_LT(std::fabs(p.y), 0.9f);
        const int column = std::clamp(static_cast<int>((p.x + 1.0f) * 0.5f * map_side), 0, map_side - 1);
        const int row = std::clamp(static_cast<int>((1.0f - p.y) * 0.5f * map_side), 0, map_side - 1);
        return {map[static_cast<std::size_t>(row * map_side + column)], p.z};
    }

    std::vector<float> draw_map(const char* format);
    void expect_box_on_ground(const std::vector<float>& map) const;

    CastingMesh plane;
    CastingMesh box;
    SceneManager scene{""};
    std::unique_ptr<::culling_manager::Group> group;
    tg::LightingHandlers kept;
    Camera camera;
    Light sun;
    wd3d::D3DRenderDeviceParameters drawing;
};

// The map drawn into a target of that format; its depths.
std::vector<float> ShadowMapDrawingTest::draw_map(const char* format) {
    std::vector<float> map(static_cast<std::size_t>(map_side) * map_side);
    EXPECT_TRUE(device.set_mode(drawing)) << device.drawing_error();
    auto generator = generator_of(std::string(R"(<post_processor><effect name="shadows">
  <render_target name="map" width="128" height="128" format=")") + format + R"("/>
  <shadow_mapper dst="map"/>
</effect></post_processor>)");
    auto* handle = generator->create_effect_instance(script::idstring("shadows"), nullptr);
    tg::TextureEffectInstanceInterface* const handles[] = {handle};
    SimpleRenderTarget* target = generator->effect(script::idstring("shadows"))->own_targets[0].get();
    device.begin_scene();
    generator->render(&device, handles);
    device.end_scene();
    EXPECT_TRUE(device.read_render_target(target, map.data()));
    return map;
}

// The box's top is nearer the sun than the ground around it; the ground
// is drawn wherever the box is not.
void ShadowMapDrawingTest::expect_box_on_ground(const std::vector<float>& map) const {
    const float texel_depth = 1e-4f;
    const struct {
        Vector3 point;
        bool on_box;
    } seen[] = {{{5, 3, 4}, true},     {{6.5f, 1.5f, 4}, true}, {{0, 0, 0}, false}, {{-5, 3, 0}, false},
                {{5, -3, 0}, false},   {{-5, -3, 0}, false},     {{9, 3, 0}, false}};
    float box_depth = 0.0f;
    float ground_depth = 0.0f;
    for (const auto& [point, on_box] : seen) {
        SCOPED_TRACE(::testing::Message() << point.x << ", " << point.y << ", " << point.z);
        const auto [drawn, expected] = map_at(map, point);
        EXPECT_GT(expected, 0.0f);
        EXPECT_LT(expected, 1.0f);
        EXPECT_NEAR(drawn, expected, texel_depth);
        (on_box ? box_depth : ground_depth) = drawn;
    }
    EXPECT_LT(box_depth, ground_depth);
}

TEST_F(ShadowMapDrawingTest, ADepthTextureMapHoldsTheCastersDepths) {
    // The card keeps depth textures: the map is the depth surface itself,
    // under a colour target of its size or, with the null target, of one
    // pixel that must limit neither the viewport nor the draws. A map of a
    // colour format still gets its depths, as colour.
    const struct {
        std::vector<const char*> flags;
        const char* format;
    } cases[] = {
        {{"ati_depth_texture_24"}, "SHADOWMAP"},
        {{"nv_shadow_buffer"}, "SHADOWMAP"},
        {{"nv_shadow_buffer", "nv_shadow_buffer_null_render_target"}, "SHADOWMAP"},
        {{"nv_shadow_buffer", "nv_shadow_buffer_null_render_target"}, "R32"},
    };
    for (const auto& [flags, format] : cases) {
        SCOPED_TRACE(std::string(flags.back()) + " " + format);
        StatsBlock caps;
        for (const char* flag : flags)
            caps.set_bool_at(caps.add_value(script::idstring(flag), StatsBlock::kind_boolean), true);
        environment.render_caps = &caps;
        const std::vector<float> map = draw_map(format);
        environment.render_caps = nullptr;
        expect_box_on_ground(map);
    }
}

TEST_F(ShadowMapDrawingTest, TheMapHoldsTheCastersDepthsWhereTheLightsMatrixProjectsThem) {
    const std::vector<float> map = draw_map("R32");
    expect_box_on_ground(map);

    // The picture: depths stretched between the nearest and the farthest.
    const auto [low, high] = std::minmax_element(map.begin(), map.end());
    ASSERT_LT(*low, *high);
    std::vector<std::uint32_t> picture(map.size());
    for (std::size_t i = 0; i < map.size(); ++i) {
        const auto level = static_cast<std::uint32_t>(std::lround((map[i] - *low) / (*high - *low) * 255.0f));
        picture[i] = 0xFF000000u | (level << 16) | (level << 8) | level;
    }
    expect_reference_image(picture, TORVAN_TEST_DATA "/render/lighting/", "shadow_map", map_side, map_side);
}

}  // namespace
}  // namespace kvr::test
