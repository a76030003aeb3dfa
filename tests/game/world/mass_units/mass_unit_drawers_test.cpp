#include "game/world/mass_units/billboard_drawer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/image_test_support.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "xml/xml_file_support.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using mass_units::BillboardDrawer;
using mass_units::BillboardProjection;
using mass_units::MassUnitEntry;

// One vertex of a quad as the drawer writes it without a tangent frame.
struct QuadVertex {
    Vector3 at;
    float u, v;
    std::uint8_t colour[4];
};
static_assert(sizeof(QuadVertex) == 24);

class BillboardDrawerTest : public ::testing::Test {
protected:
    BillboardDrawer& load(const std::string& element) {
        document = std::make_unique<XMLParser>();
        EXPECT_TRUE(document->parse_memory(element));
        drawer = std::make_unique<BillboardDrawer>();
        drawer->load(document->root);
        return *drawer;
    }
    // The quads of the drawer's units, written with the camera where it is.
    std::vector<QuadVertex> quads() {
        camera.apply_animation();
        VertexLayout layout;
        std::int32_t count = 0;
        drawer->geometry_producer().vertex_layout(layout, count);
        EXPECT_EQ(layout_size(layout), sizeof(QuadVertex));
        std::vector<QuadVertex> written(static_cast<std::size_t>(count));
        drawer->geometry_producer().write_vertices(written.data(), 0, count);
        return written;
    }

    RenderingEnvironment environment;
    Camera camera;
    std::unique_ptr<XMLParser> document;
    std::unique_ptr<BillboardDrawer> drawer;
};

TEST_F(BillboardDrawerTest, ReadsItsAtlasSizeTexturesAndDistances) {
    const BillboardDrawer& plain = load("<billboard/>");
    ASSERT_EQ(plain.projections().size(), 1u);
    const BillboardProjection& whole = plain.projections()[0];
    EXPECT_EQ(whole.direction, Vector3(1, 0, 0));
    EXPECT_EQ(std::vector<float>({whole.left, whole.top, whole.right, whole.bottom}), std::vector<float>({0, 0, 1, 1}));
    EXPECT_EQ(plain.max_distance, 1e20f);
    EXPECT_EQ(plain.fade_in_at, 1e20f);
    EXPECT_EQ(plain.radius(), 0.0f);
    EXPECT_EQ(plain.texture(0), nullptr);

    const BillboardDrawer& atlas = load(R"(<billboard max_distance="6000" size="3 4" images="4 2" offset="0 0 5"
        texture="leaf" diffuse_texture="ignored" opacity_texture="mask" flip_billboard="true">
      <projection direction="2 0 0"/><projection direction="0 3 0"/><projection/>
      <projection direction="0 0.00001 0"/><other/><projection direction="-1 0 0"/></billboard>)");
    EXPECT_EQ(atlas.fade_in_at, 6000.0f);
    EXPECT_EQ(atlas.radius(), 2.5f);
    EXPECT_EQ(atlas.offset(), Vector3(0, 0, 5));
    EXPECT_TRUE(atlas.flip_billboard());
    EXPECT_NE(atlas.texture(Material::diffuse_texture), nullptr);
    EXPECT_NE(atlas.texture(Material::opacity_texture), nullptr);
    EXPECT_EQ(atlas.texture(Material::diffuse_texture_2), nullptr);
    ASSERT_EQ(atlas.projections().size(), 5u);
    // Directions of unit length or zero; cells row by row.
    EXPECT_EQ(atlas.projections()[1].direction, Vector3(0, 1, 0));
    EXPECT_EQ(atlas.projections()[2].direction, Vector3());
    EXPECT_EQ(atlas.projections()[3].direction, Vector3());
    const BillboardProjection& fifth = atlas.projections()[4];
    EXPECT_EQ(std::vector<float>({fifth.left, fifth.top, fifth.right, fifth.bottom}),
              std::vector<float>({0, 0.5f, 0.25f, 1}));
    const BillboardProjection& second = atlas.projections()[1];
    EXPECT_EQ(std::vector<float>({second.left, second.top, second.right, second.bottom}),
              std::vector<float>({0.25f, 0, 0.5f, 0.5f}));
}

// Numbers that are not finite keep their defaults (with a warning); a grid
// wider than any count of columns keeps every picture in one row.
TEST_F(BillboardDrawerTest, NumbersThatAreNotFiniteKeepTheirDefaults) {
    ::testing::internal::CaptureStderr();
    const Vector2 default_size = load("<billboard/>").size();
    const BillboardDrawer& odd = load(R"(<billboard max_distance="nan" fade_in_at="inf" offset="0 0 nan"
        size="inf 2"><projection direction="nan 1 0"/><projection/></billboard>)");
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    for (const char* said :
         {"max_distance=\"nan\" is not a finite number", "fade_in_at=\"inf\" is not a finite number",
          "offset=\"0 0 nan\" is not 1 to 3 finite numbers",
          "direction=\"nan 1 0\" is not 1 to 3 finite numbers",
          "size=\"inf 2\" is not 1 to 2 finite numbers"})
        EXPECT_NE(warnings.find(said), std::string::npos) << said << "\n" << warnings;
    EXPECT_EQ(odd.size().x, default_size.x);
    EXPECT_EQ(odd.size().y, default_size.y);
    EXPECT_EQ(odd.max_distance, 1e20f);
    EXPECT_EQ(odd.fade_in_at, 1e20f);
    EXPECT_EQ(odd.offset(), Vector3());
    ASSERT_EQ(odd.projections().size(), 2u);
    EXPECT_EQ(odd.projections()[0].direction, Vector3());
    const BillboardProjection& second = odd.projections()[1];
    EXPECT_EQ(std::vector<float>({second.left, second.top, second.right, second.bottom}),
              std::vector<float>({0, 1, 1, 2}));

    const BillboardDrawer& wide = load(R"(<billboard images="3e9 1"><projection/><projection/></billboard>)");
    const BillboardProjection& next = wide.projections()[1];
    EXPECT_EQ(next.top, 0.0f);
    EXPECT_FLOAT_EQ(next.left, 1.0f / 3e9f);
}

TEST_F(BillboardDrawerTest, FadesInNearTheUnitsAndOutTowardItsLastDistance) {
    const struct {
        const char* element;
        float distance;
        int fade;
    } cases[] = {
        {R"(<billboard draw_on_unit="true"/>)", 1050, 127},
        {R"(<billboard draw_on_unit="true"/>)", 900, 0},
        {R"(<billboard draw_on_unit="true"/>)", 1200, 255},
        {R"(<billboard start_draw="1000" full_draw="1100"/>)", 900, 255},
        {R"(<billboard fade_in_at="5000" max_distance="6000"/>)", 5000, 255},
        {R"(<billboard fade_in_at="5000" max_distance="6000"/>)", 5500, 127},
        {R"(<billboard fade_in_at="5000" max_distance="6000"/>)", 6000, 0},
        {R"(<billboard fade_in_at="5000" max_distance="6000"/>)", 9000, 0},
        {R"(<billboard max_distance="6000"/>)", 9000, 255},
        {R"(<billboard/>)", 1e10f, 255},
        // Both apply: the far rule wins.
        {R"(<billboard draw_on_unit="true" fade_in_at="500" max_distance="1500"/>)", 1000, 127},
    };
    for (const auto& [element, distance, fade] : cases) EXPECT_EQ(load(element).fade(distance), fade) << element << " " << distance;
}

TEST_F(BillboardDrawerTest, WritesQuadsStandingOnTheUnitFacingTheCamera) {
    load(R"(<billboard size="2 4" offset="7 7 10" images="2 1">
      <projection direction="1 0 0"/><projection direction="-1 0 0"/></billboard>)");
    // A unit east of the camera, upright: its west picture faces the camera.
    MassUnitEntry east({100, 0, 0}, GQuat{}, 0);
    // Turned half round about z: its own east picture faces west.
    const GQuat half = GQuat::from_axis_angle({0, 0, 1}, 3.14159265f);
    MassUnitEntry turned({100, 50, 0}, half, 0);
    // A state of another drawer (here a picture this one lacks) is chosen anew.
    turned.drawer_state = 9;
    drawer->units = {&east, &turned};
    environment.camera = &camera;

    const std::vector<QuadVertex> v = quads();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(east.drawer_state, 1);
    EXPECT_EQ(turned.drawer_state, 0);
    // Upper left, upper right, lower left, lower right; the camera's right
    // axis across, the unit's up axis along; only the offset's z moves it.
    const Vector3 corners[4] = {{99, 0, 12}, {101, 0, 12}, {99, 0, 8}, {101, 0, 8}};
    const float uv[4][2] = {{0.5f, 0}, {1, 0}, {0.5f, 1}, {1, 1}};
    const std::uint8_t variation = (std::bit_cast<std::uint32_t>(100.0f) >> 24) ^ 0u;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR((v[i].at - corners[i]).length(), 0.0f, 1e-4f) << i;
        EXPECT_EQ(v[i].u, uv[i][0]) << i;
        EXPECT_EQ(v[i].v, uv[i][1]) << i;
        EXPECT_EQ(v[i].colour[0], variation);
        EXPECT_EQ(v[i].colour[1], i < 2 ? 255 : 0);
        EXPECT_EQ(v[i].colour[2], 255);
        EXPECT_EQ(v[i].colour[3], 0);
    }
    EXPECT_EQ(v[4].u, 0.0f);
    EXPECT_EQ(v[4].colour[0], (std::bit_cast<std::uint32_t>(100.0f) >> 24) ^ (std::bit_cast<std::uint32_t>(50.0f) >> 24));

    // The camera goes round to the east: the pictures chosen stay.
    camera.set_local_position({300, 0, 0});
    quads();
    EXPECT_EQ(east.drawer_state, 1);
    EXPECT_EQ(drawer->projection_for(east, east.position), 1);
}

TEST_F(BillboardDrawerTest, AFlippingBillboardChoosesItsPictureAtEveryPass) {
    load(R"(<billboard size="1" images="2 1" flip_billboard="true">
      <projection direction="1 0 0"/><projection direction="-1 0 0"/></billboard>)");
    MassUnitEntry entry({100, 0, 0}, GQuat{}, 0);
    drawer->units = {&entry};
    environment.camera = &camera;
    EXPECT_EQ(quads()[0].u, 0.5f);
    camera.set_local_position({300, 0, 0});
    EXPECT_EQ(quads()[0].u, 0.0f);
    EXPECT_EQ(entry.drawer_state, MassUnitEntry::no_drawer_state);
}

TEST_F(BillboardDrawerTest, IndicesMakeTwoTrianglesOfEachQuadFromTheFirstAsked) {
    load("<billboard/>");
    std::vector<std::uint16_t> indices(12);
    drawer->index_producer().write_indices(indices.data(), 12, 12);
    EXPECT_EQ(indices, (std::vector<std::uint16_t>{8, 10, 9, 10, 11, 9, 12, 14, 13, 14, 15, 13}));
}

TEST_F(BillboardDrawerTest, FacingTheCameraTurnsTheUnitAsItsPictureShowedIt) {
    load(R"(<billboard images="2 1"><projection direction="1 0 0"/><projection direction="0 1 0"/></billboard>)");
    drawer->set_camera_position({0, 100, 0});
    MassUnitEntry unseen({0, 0, 0}, GQuat{}, 0);
    drawer->face_camera(unseen);
    EXPECT_EQ(unseen.rotation.to_matrix().m[0][0], 1.0f) << "no picture chosen: unchanged";

    for (const std::uint8_t picture : {0, 1}) {
        MassUnitEntry entry({0, 0, 0}, GQuat{}, 0);
        entry.drawer_state = picture;
        drawer->face_camera(entry);
        const Matrix4 m = entry.rotation.to_matrix();
        // The picture's direction (x or y of the unit) points at the camera.
        const Vector3 facing{m.m[picture][0], m.m[picture][1], m.m[picture][2]};
        EXPECT_NEAR((facing - Vector3(0, 1, 0)).length(), 0.0f, 1e-5f) << int{picture};
        EXPECT_NEAR(m.m[2][2], 1.0f, 1e-5f);
    }
}

// The drawer on the GL card: a near quad in the atlas's picture, a far one
// faded out of sight.
TEST(BillboardDrawing, QuadsShowTheirPictureAndFadeOutOfSight) {
    constexpr std::int32_t side = 64;
    XMLFiles files;
    std::string leaf = tga_header(2, 2, 2, 32, 0x28);
    for (int i = 0; i < 4; ++i) leaf.append("\x00\xff\x00\xff", 4);  // B, G, R, A: green
    files.data.write("mass_leaf.tga", leaf);
    files.data.write("mass_templates.xml", R"(<render_templates>
  <template name="MassUnitBillboard"><technique name="default"><method/></technique></template>
</render_templates>)");
    RenderMethodLibrary::instance().load_render_templates("mass_templates.xml");
    RenderSystem system{""};
    RenderingEnvironment environment;
    wd3d::D3DRenderDevice device;
    system.set_device(&device);
    wd3d::D3DRenderDeviceParameters parameters;
    parameters.set_resolution(side, side);
    parameters.set_windowed(true);
    device.set_drawing(true);
    device.set_immediate_mode(true);
    ASSERT_TRUE(device.set_mode(parameters)) << device.drawing_error();

    // Looking north (+y) from the origin, 90 degrees across.
    Camera camera;
    Matrix4 look = Matrix4::identity();
    look.m[1][1] = 0.0f;
    look.m[1][2] = 1.0f;
    look.m[2][1] = -1.0f;
    look.m[2][2] = 0.0f;
    camera.set_local_transform(look);
    camera.set_fov(90.0f);
    camera.set_aspect(1.0f);
    camera.apply_animation();
    environment.camera = &camera;

    // The frame's pixels (0x00RRGGBB) with a near and a far unit, after
    // `hidden` units behind the camera.
    auto frame = [&](const char* element, std::size_t hidden = 0) {
        XMLParser document;
        EXPECT_TRUE(document.parse_memory(element));
        BillboardDrawer drawer;
        drawer.load(document.root);
        drawer.acquire_resources();
        EXPECT_TRUE(drawer.textures_acquired());
        MassUnitEntry near({0, 500, 0}, GQuat{}, 0);
        MassUnitEntry far({300, 950, 0}, GQuat{}, 0);
        std::vector<MassUnitEntry> behind(hidden, MassUnitEntry({0, -500, 0}, GQuat{}, 0));
        for (MassUnitEntry& unit : behind) drawer.units.push_back(&unit);
        drawer.units.push_back(&near);
        drawer.units.push_back(&far);
        device.set_viewport(0, 0, 1, 1);
        device.set_clear_color(0xff000000);
        device.clear(7);
        device.begin_scene();
        drawer.render(&device);
        device.end_scene();
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
        EXPECT_TRUE(device.read_render_target(nullptr, pixels.data()));
        EXPECT_TRUE(device.present_frame());
        for (std::uint32_t& pixel : pixels) pixel &= 0xffffffu;
        drawer.release_resources();
        EXPECT_FALSE(drawer.textures_acquired());
        return pixels;
    };
    auto at = [&](const std::vector<std::uint32_t>& pixels, int x, int y) {
        return pixels[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)];
    };
    // Green, a little darker by the variation of the unit's position.
    auto leaf_green = [](std::uint32_t pixel) { return (pixel & 0xff00ffu) == 0 && (pixel >> 8) > 0xc0u; };

    const std::vector<std::uint32_t> shown =
        frame(R"(<billboard size="200" texture="mass_leaf.tga" rendertemplate="MassUnitBillboard"/>)");
    EXPECT_TRUE(leaf_green(at(shown, side / 2, side / 2))) << std::hex << at(shown, side / 2, side / 2);
    EXPECT_EQ(at(shown, side / 2, side / 2 + 10), 0u) << "above or below the near quad";
    EXPECT_EQ(at(shown, side / 2 - 10, side / 2), 0u) << "left of the near quad";
    // The far quad's middle: 300 / 950 of the half width right.
    EXPECT_TRUE(leaf_green(at(shown, 42, side / 2))) << std::hex << at(shown, 42, side / 2);
    // Past what 16-bit indices reach, the same picture: the near quad the
    // last of the third batch, the far one alone in a fourth.
    EXPECT_EQ(frame(R"(<billboard size="200" texture="mass_leaf.tga" rendertemplate="MassUnitBillboard"/>)",
                    3 * BillboardDrawer::batch_quads - 1),
              shown);

    const std::vector<std::uint32_t> faded = frame(R"(<billboard size="200" texture="mass_leaf.tga"
        rendertemplate="MassUnitBillboard" fade_in_at="600" max_distance="1000"/>)");
    EXPECT_TRUE(leaf_green(at(faded, side / 2, side / 2)));
    EXPECT_EQ(at(faded, 42, side / 2), 0u) << "faded out";
    environment.camera = nullptr;
    system.set_device(nullptr);
    RenderMethodLibrary::instance().unload_render_templates("mass_templates.xml");
}

}  // namespace
}  // namespace kvr::test
