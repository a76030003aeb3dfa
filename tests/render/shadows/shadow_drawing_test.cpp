// Stencil shadows drawn on the card (offscreen, Mesa's software rasteriser)
// and read back: a box over a plane, lit by an omni light, against the
// shadow that rays from the plane to the light find, pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/d3d9/d3d_render_device.h"
#include "render/model/bones.h"
#include "render/shadows/shadow_test_support.h"

namespace kvr::test {
namespace {

constexpr std::int32_t side = 128;
const Vector3 box_centre{0, 0, 3};
constexpr float box_half = 2.0f;
const Vector3 lamp{4, 3, 12};

// Positions in clip space, for the full-target shading pass.
class ClipTriangle : public GeometryProducer {
public:
    void vertex_layout(VertexLayout& layout, std::int32_t& count) override {
        layout = {{StreamFormat::float3, StreamUsage::position}};
        count = 3;
    }
    void write_vertices(void* destination, std::int32_t, std::int32_t) override {
        const float corners[9] = {-1, -3, 0, 3, 1, 0, -1, 1, 0};
        std::memcpy(destination, corners, sizeof corners);
    }
};

struct ClipSpace : ShaderParameterSource, RasterizerSPConfigurable, TransformSP {
    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return this; }
    const Matrix4& world_matrix() override { return Matrix4::identity(); }
    const Matrix4& view_matrix() override { return Matrix4::identity(); }
    const Matrix4& proj_matrix() override { return Matrix4::identity(); }
};

// Where the ray from the eye through the point meets the box first (the
// distance along it), or a negative number.
float hits_box(const Vector3& from, const Vector3& direction) {
    float near = 0.0f;
    float far = 1e30f;
    const float o[3] = {from.x, from.y, from.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float c[3] = {box_centre.x, box_centre.y, box_centre.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float low = c[axis] - box_half;
        const float high = c[axis] + box_half;
        if (std::fabs(d[axis]) < 1e-9f) {
            if (o[axis] < low || o[axis] > high) return -1.0f;
            continue;
        }
        float t0 = (low - o[axis]) / d[axis];
        float t1 = (high - o[axis]) / d[axis];
        if (t0 > t1) std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
        if (near > far) return -1.0f;
    }
    return near;
}

class ShadowDrawingTest : public ShadowTest, public ::testing::WithParamInterface<int> {
protected:
    ShadowDrawingTest()
        : plane({{-40, -40, 0}, {40, -40, 0}, {-40, 40, 0}, {40, 40, 0}}, {0, 1, 2, 2, 1, 3}),
          box(cube_points(box_half, box_centre), cube_indices) {
        files.data.write("shade_templates.xml", R"(<render_templates>
  <template name="shadow_shade"><technique name="default"><method stencil="shadowed"/></technique></template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("shade_templates.xml");
        parameters.set_resolution(side, side);
        parameters.set_windowed(true);
        device.set_drawing(true);
        camera.set_fov(60.0f);
        camera.set_aspect(1.0f);
        camera.set_near_range(1.0f);
        look_from({0, 0, 25});
        place_light(lamp);
        shade.geometry = {&triangle};
        shade.primitive_count = 1;
        shade.parameters = &clip_space;
        shade.render_template = RenderMethodLibrary::instance().find(script::idstring("shadow_shade"));
        for (Model* model : {&plane.model, &box.model}) model->update_world_transform();
    }
    ~ShadowDrawingTest() override { RenderMethodLibrary::instance().unload_render_templates("shade_templates.xml"); }

    std::vector<std::uint32_t> frame(ShadowCaster& caster) {
        EXPECT_TRUE(device.set_mode(parameters)) << device.drawing_error();
        device.set_viewport(0, 0, 1, 1);
        device.set_clear_color(0xFF000000);
        device.clear(7);
        device.begin_scene();
        plane.model.render(&device);
        box.model.render(&device);
        caster.render(&device);
        device.render_atom(shade);
        device.end_scene();
        std::vector<std::uint32_t> read(static_cast<std::size_t>(side) * side);
        EXPECT_TRUE(device.read_render_target(nullptr, read.data()));
        return read;
    }

    // Pixels whose light the box blocks, against those it does not.
    void expect_the_rays_shadow(const std::vector<std::uint32_t>& read) {
        const Vector3 eye = camera.world_position();
        int shadowed = 0;
        int wrong = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const Vector3 through = camera.screen_to_world(
                    {(static_cast<float>(x) + 0.5f) / (side / 2.0f) - 1.0f,
                     (static_cast<float>(y) + 0.5f) / (side / 2.0f) - 1.0f, 1.0f});
                const Vector3 ray = through - eye;
                bool dark = false;
                if (hits_box(eye, ray) < 0.0f) {
                    const Vector3 ground = eye + ray * (-eye.z / ray.z);
                    const float blocked = hits_box(ground, lamp - ground);
                    dark = blocked > 0.0f && blocked < 1.0f;
                }
                const std::uint32_t red = (read[static_cast<std::size_t>(y * side + x)] >> 16) & 0xFF;
                const bool drawn_dark = red < 0xC0;
                shadowed += dark ? 1 : 0;
                wrong += dark != drawn_dark ? 1 : 0;
            }
        }
        EXPECT_GT(shadowed, 400);
        // The outline may fall on either side of a pixel's centre.
        EXPECT_LT(wrong, side * side / 50) << shadowed << " shadowed";
    }

    wd3d::D3DRenderDeviceParameters parameters;
    CasterMesh plane;
    CasterMesh box;
    ClipTriangle triangle;
    ClipSpace clip_space;
    RenderAtom shade;
};

TEST_P(ShadowDrawingTest, TheBoxCastsTheShadowTheRaysFind) {
    ASSERT_TRUE(box.caster.set_method(GetParam()));
    expect_the_rays_shadow(frame(box.caster));
}

INSTANTIATE_TEST_SUITE_P(ByMethod, ShadowDrawingTest,
                         ::testing::Values(ShadowCaster::silhouette_method, ShadowCaster::shader_method));

// The skinned mesh of the same box: its bones hold it where it is.
class SkinnedBoxPoints : public GeometryProducer {
public:
    explicit SkinnedBoxPoints(const std::vector<Vector3>& points) {
        for (std::size_t v = 0; v < points.size(); ++v)
            vertices.push_back({points[v], {static_cast<std::uint16_t>(v % 2), 1, 0, 0}, {0.5f, 0.5f}});
    }
    struct Vertex {
        Vector3 p;
        std::uint16_t bones[4];
        float weights[2];
    };
    void vertex_layout(VertexLayout& layout, std::int32_t& count) override {
        layout = {{StreamFormat::float3, StreamUsage::position},
                  {StreamFormat::short4, StreamUsage::blend_indices0},
                  {StreamFormat::float2, StreamUsage::blend_weights0}};
        count = static_cast<std::int32_t>(vertices.size());
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        std::memcpy(destination, vertices.data() + first, static_cast<std::size_t>(count) * sizeof(Vertex));
    }
    std::vector<Vertex> vertices;
};

class StillBones : public Bones {
public:
    StillBones() : matrices_(2) {
        set_palettes({{0, 1}});
        rebuild_palettes();
    }
    std::int32_t bone_count() const override { return 2; }
    const Matrix4* bone_matrix(std::int32_t bone) const override { return &matrices_[static_cast<std::size_t>(bone)]; }
    const std::vector<Matrix4>& matrices() const override { return matrices_; }

private:
    std::vector<Matrix4> matrices_;
};

TEST_F(ShadowDrawingTest, ASkinnedBoxCastsTheSameShadow) {
    SkinnedBoxPoints skinned(box.geometry.points);
    TriangleNormals normals(&skinned, &box.indices);
    StillBones bones;
    box.caster.geometry_producer = &skinned;
    box.caster.triangle_normals = &normals;
    box.model.set_bones(&bones);
    ASSERT_TRUE(box.caster.set_method(ShadowCaster::shader_method));
    const std::vector<std::uint32_t> read = frame(box.caster);
    box.model.set_bones(nullptr);
    expect_the_rays_shadow(read);
}

}  // namespace
}  // namespace kvr::test
