// The drawing device's textures of every image format, cube textures, spot
// and omni lights, bone palettes, batched instances, render targets and the
// gamma ramp, each drawn at 64 x 64 and compared with its reference image
// (drawing_test_support.h).
// The reference images lie under TORVAN_TEST_DATA "/render/drawing/".
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drawing_test_support.h"
#include "render/d3d9/shader_library.h"
#include "render/model/atom_batcher.h"
#include "render/model/instance_parameters.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/texture.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "xml/xml_parser.h"

namespace kvr::wd3d {
namespace {

using script::idstring;
using test_drawing::DrawingDeviceTest;
using test_drawing::Parameters;
using test_drawing::Vertices;
using test_drawing::quad;
using test_drawing::side;

// The four quadrants of the format test's texture (ARGB): opaque red, half
// transparent green, opaque blue, a quarter of white.
constexpr std::uint32_t quadrant_colors[4] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x40FFFFFF};

std::uint32_t channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

std::uint16_t to_565(std::uint32_t argb) {
    return static_cast<std::uint16_t>((channel(argb, 16) >> 3) << 11 | (channel(argb, 8) >> 2) << 5 |
                                      channel(argb, 0) >> 3);
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// An 8 x 8 image of the quadrants in the format: each quadrant one colour
// (one solid 4 x 4 block in the compressed formats).
Image quadrant_image(std::int32_t code) {
    Image image;
    image.format = {code, 8, 8};
    auto color_at = [](int x, int y) { return quadrant_colors[(y / 4) * 2 + x / 4]; };
    std::vector<std::uint8_t>& out = image.bytes;
    if (is_block_compressed(code)) {
        for (int by = 0; by < 2; ++by) {
            for (int bx = 0; bx < 2; ++bx) {
                const std::uint32_t c = color_at(bx * 4, by * 4);
                const std::uint32_t alpha = channel(c, 24);
                if (code == format_dxt3) {
                    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>((alpha >> 4) * 0x11));
                } else if (code == format_dxt5) {
                    out.insert(out.end(), {static_cast<std::uint8_t>(alpha), 0, 0, 0, 0, 0, 0, 0});
                }
                // Colour 0 above colour 1 (black), every index 0: the block
                // is colour 0.
                put16(out, to_565(c) | 0x0020);
                put16(out, 0);
                out.insert(out.end(), {0, 0, 0, 0});
            }
        }
        return image;
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const std::uint32_t c = color_at(x, y);
            const std::uint32_t a = channel(c, 24), r = channel(c, 16), g = channel(c, 8), b = channel(c, 0);
            const std::uint32_t grey = (r + g + b) / 3;
            switch (code) {
                case format_a8r8g8b8:
                    out.insert(out.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                           static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(a)});
                    break;
                case format_x8r8g8b8:
                    // The unused byte must not count as alpha.
                    out.insert(out.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                           static_cast<std::uint8_t>(r), 0});
                    break;
                case format_r8g8b8:
                    out.insert(out.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                           static_cast<std::uint8_t>(r)});
                    break;
                case format_r5g6b5:
                    put16(out, to_565(c));
                    break;
                case format_x1r5g5b5:
                case format_a1r5g5b5:
                    put16(out, (code == format_a1r5g5b5 && a >= 128 ? 0x8000u : 0u) | (r >> 3) << 10 |
                                   (g >> 3) << 5 | b >> 3);
                    break;
                case format_a4r4g4b4:
                    put16(out, (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
                    break;
                case format_l8:
                    out.push_back(static_cast<std::uint8_t>(grey));
                    break;
                case format_a8:
                    out.push_back(static_cast<std::uint8_t>(a));
                    break;
                case format_a8l8:
                    out.insert(out.end(), {static_cast<std::uint8_t>(grey), static_cast<std::uint8_t>(a)});
                    break;
                default:
                    break;
            }
        }
    }
    return image;
}

// Every format the image readers make, drawn over a grey background with
// alpha blending: the quadrants keep their places (the image's top row at
// the top) and their colours as far as the format holds them.
TEST_F(DrawingDeviceTest, DrawsEveryTextureFormat) {
    struct Case {
        std::int32_t code;
        const char* name;
        // The top-left quadrant's centre, as the format keeps red.
        std::uint32_t top_left;
    };
    const Case cases[] = {{format_a8r8g8b8, "a8r8g8b8", 0xFFFF0000}, {format_x8r8g8b8, "x8r8g8b8", 0xFFFF0000},
                          {format_r8g8b8, "r8g8b8", 0xFFFF0000},     {format_r5g6b5, "r5g6b5", 0xFFFF0000},
                          {format_x1r5g5b5, "x1r5g5b5", 0xFFFF0000}, {format_a1r5g5b5, "a1r5g5b5", 0xFFFF0000},
                          {format_a4r4g4b4, "a4r4g4b4", 0xFFFF0000}, {format_l8, "l8", 0xFF555555},
                          {format_a8, "a8", 0xFF000000},             {format_a8l8, "a8l8", 0xFF555555},
                          {format_dxt1, "dxt1", 0xFFFF0000},         {format_dxt3, "dxt3", 0xFFFF0000},
                          {format_dxt5, "dxt5", 0xFFFF0000}};
    start();
    Vertices square(quad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, 0xFFFFFFFF));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDataProducer producer(quadrant_image(c.code));
        SimpleTexture texture(&producer);
        Parameters with;
        with.diffuse = &texture;
        begin(0xFF808080);
        draw(square, "Diffuse", &with);
        const std::vector<std::uint32_t> read = pixels();
        const std::uint32_t got = read[static_cast<std::size_t>(side / 8) * side + side / 8];
        for (int shift : {0, 8, 16}) {
            EXPECT_NEAR(static_cast<int>(channel(got, shift)), static_cast<int>(channel(c.top_left, shift)), 8)
                << std::hex << got;
        }
        expect_picture(read, std::string("format_") + c.name);
        EXPECT_NE(device.texture_record(&texture)->gpu, 0u);
    }
}

// A mip chain of four levels in four colours: a quad of the texture's size
// shows the top level, one of a quarter of it the third level.
TEST_F(DrawingDeviceTest, DrawsTheLevelsOfAMipChain) {
    constexpr std::uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    Image image;
    image.format = {format_a8r8g8b8, 16, 16};
    image.mip_count = 4;
    for (int level = 0; level < 4; ++level) {
        const int pixels = (16 >> level) * (16 >> level);
        for (int i = 0; i < pixels; ++i) {
            for (int shift : {0, 8, 16, 24}) image.bytes.push_back(static_cast<std::uint8_t>(colors[level] >> shift));
        }
    }
    ImageDataProducer producer(std::move(image));
    SimpleTexture texture(&producer);
    Parameters with;
    with.diffuse = &texture;
    start();
    // 16 and 4 pixels a side, at the centre.
    Vertices large(quad(-0.25f, -0.25f, 0.25f, 0.25f, 0.5f, 0xFFFFFFFF));
    Vertices small(quad(-0.0625f, -0.0625f, 0.0625f, 0.0625f, 0.5f, 0xFFFFFFFF));
    for (const auto& [vertices, color] : {std::pair{&large, colors[0]}, std::pair{&small, colors[2]}}) {
        begin(0xFF000000);
        draw(*vertices, "Diffuse", &with);
        EXPECT_EQ(pixels()[static_cast<std::size_t>(side / 2) * side + side / 2], color);
    }
}

// Shader parameters of an atom drawn with a bone palette or a reflection
// cube, without transform (clip space is the world, the eye at the origin).
struct ModelParameters : Parameters, LightSP, MatrixBlendingSP {
    Texture* reflection = nullptr;
    std::vector<Matrix4> bones;
    std::vector<const Matrix4*> bone_pointers;
    // Lit, in the black ambient of no environment.
    bool lit = false;
    LightSP* light_sp() override { return lit ? this : nullptr; }
    MatrixBlendingSP* matrix_blending_sp() override { return bones.empty() ? nullptr : this; }
    Texture* texture(std::int32_t channel) override {
        return channel == Material::reflection_texture ? reflection : Parameters::texture(channel);
    }
    const std::vector<const Matrix4*>& bone_matrices() override {
        bone_pointers.clear();
        for (const Matrix4& bone : bones) bone_pointers.push_back(&bone);
        return bone_pointers;
    }
};

// A grid of n x n quads over [-0.8, 0.8]^2 at depth z, facing the viewer,
// with normals that bulge like a sphere's when `bulge`; vertices of
// position and normal.
struct Grid {
    Grid(int n, bool bulge, std::vector<VertexElement> extra = {}, std::vector<std::vector<float>> extra_values = {}) {
        std::vector<float> vertices;
        for (int y = 0; y <= n; ++y) {
            for (int x = 0; x <= n; ++x) {
                const float px = -0.8f + 1.6f * static_cast<float>(x) / static_cast<float>(n);
                const float py = -0.8f + 1.6f * static_cast<float>(y) / static_cast<float>(n);
                const float nx = bulge ? px : 0.0f;
                const float ny = bulge ? py : 0.0f;
                const float length = std::sqrt(nx * nx + ny * ny + 1.0f);
                vertices.insert(vertices.end(), {px, py, 0.5f, nx / length, ny / length, -1.0f / length});
                if (!extra_values.empty()) {
                    const std::vector<float>& more = extra_values[static_cast<std::size_t>(y * (n + 1) + x)];
                    vertices.insert(vertices.end(), more.begin(), more.end());
                }
            }
        }
        std::vector<std::uint16_t> indices;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const auto at = static_cast<std::uint16_t>(y * (n + 1) + x);
                const auto row = static_cast<std::uint16_t>(n + 1);
                for (std::uint16_t i : {at, static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + row),
                                        static_cast<std::uint16_t>(at + row), static_cast<std::uint16_t>(at + 1),
                                        static_cast<std::uint16_t>(at + row + 1)})
                    indices.push_back(i);
            }
        }
        VertexLayout layout{{StreamFormat::float3, StreamUsage::position}, {StreamFormat::float3, StreamUsage::normal}};
        layout.insert(layout.end(), extra.begin(), extra.end());
        const std::int32_t count = (n + 1) * (n + 1);
        geometry.set_vertices(layout, count, vertices.data());
        triangles.set_indices(primitive_triangle_list, indices);
        atom.geometry = {&geometry};
        atom.indices = &triangles;
        atom.primitive_kind = primitive_triangle_list;
        atom.primitive_count = n * n * 2;
        atom.vertex_count = count;
        atom.render_template = RenderMethodLibrary::instance().find(idstring("Diffuse"));
    }

    InterleavedArchiveGP geometry;
    TopologyArchiveIP triangles;
    IndexedRenderAtom atom;
};

ImageDataProducer solid_face(std::uint32_t argb) {
    Image image;
    image.format = {format_a8r8g8b8, 8, 8};
    for (int i = 0; i < 64; ++i) {
        for (int shift : {0, 8, 16, 24}) image.bytes.push_back(static_cast<std::uint8_t>(argb >> shift));
    }
    return ImageDataProducer(std::move(image));
}

// A bulging grid, white and unlit, reflects the six faces of a cube
// texture of six images: its middle the -z face (towards the viewer), its
// edges the side faces.
TEST_F(DrawingDeviceTest, DrawsACubeMappedModel) {
    std::array<ImageDataProducer, 6> faces{solid_face(0xFFFF0000), solid_face(0xFF00FFFF), solid_face(0xFF00FF00),
                                           solid_face(0xFFFF00FF), solid_face(0xFF0000FF), solid_face(0xFFFFFF00)};
    CubicTexture cube({&faces[0], &faces[1], &faces[2], &faces[3], &faces[4], &faces[5]});
    ModelParameters with;
    with.reflection = &cube;
    Grid grid(8, true);
    grid.atom.parameters = &with;
    start();
    begin(0xFF000000);
    device.render_indexed_atom(grid.atom);
    const std::vector<std::uint32_t> read = pixels();
    // Half white, half the face's yellow in the middle.
    const std::uint32_t middle = read[static_cast<std::size_t>(side / 2) * side + side / 2];
    EXPECT_EQ(middle & 0xFFFFFF00u, 0xFFFFFF00u) << std::hex << middle;
    EXPECT_NEAR(static_cast<int>(channel(middle, 0)), 0x80, 2);
    expect_picture(read, "cube_mapped");
}

// An omni light and a spot light (cone of 30 to 50 degrees, pointing into
// the picture) light a model's flat grid: a disc under the spot, a fading
// glow round the omni, black elsewhere.
TEST_F(DrawingDeviceTest, LightsAModelByAnOmniAndASpotLight) {
    Grid grid(16, false);
    Material plain;
    plain.render_template = idstring("GOURAUD");
    MaterialGroup materials;
    materials.materials = {&plain};
    std::vector<IndexedRenderAtom> groups{grid.atom};
    Model model;
    model.set_groups(groups, &materials, {0});
    Light omni;
    omni.set_properties("omni");
    omni.set_color({1.0f, 0.6f, 0.2f});
    omni.set_far_range(0.9f);
    omni.set_local_position({-0.4f, 0.4f, 0.3f});
    omni.derive();
    Light spot;
    spot.set_properties("spot");
    spot.set_color({0.3f, 0.6f, 1.0f});
    spot.set_far_range(10.0f);
    spot.set_spot_angle_start(30.0f);
    spot.set_spot_angle_end(50.0f);
    // Its -z axis, where it shines, into the picture (+z).
    Matrix4 frame;
    frame.m[0][0] = -1.0f;
    frame.m[2][2] = -1.0f;
    frame.m[3][0] = 0.4f;
    frame.m[3][1] = -0.4f;
    frame.m[3][2] = -0.3f;
    spot.set_local_transform(frame);
    spot.derive();
    for (Light* light : {&omni, &spot}) light->update_world_transform();
    LightSet lights;
    lights.lights = {&omni, &spot};
    model.set_light_set(&lights);
    start();
    begin(0xFF000000);
    model.render(&device);
    const std::vector<std::uint32_t> read = pixels();
    auto at = [&](int x, int y) { return read[static_cast<std::size_t>(y) * side + x]; };
    // Under the spot (right, low), round the omni (left, high), and the
    // unlit corners.
    EXPECT_GT(channel(at(45, 45), 0), 150u);
    EXPECT_GT(channel(at(19, 19), 16), 150u);
    EXPECT_EQ(at(50, 12), 0xFF000000u);
    EXPECT_EQ(at(12, 50), 0xFF000000u);
    expect_picture(read, "omni_and_spot");
}

// A strip of four quads skinned to two bones: the bottom row follows bone
// 0 (in place), the top row bone 1 (turned 40 degrees and moved right),
// the rows between blend the two by their weights.
TEST_F(DrawingDeviceTest, PosesASkinnedModelByItsBonePalette) {
    std::vector<std::vector<float>> skin;
    for (int y = 0; y <= 4; ++y) {
        const float up = static_cast<float>(y) / 4.0f;
        for (int x = 0; x <= 4; ++x) {
            // Bone numbers 0 and 1 as two bytes of one float's room.
            float bones = 0.0f;
            const std::uint8_t numbers[4] = {0, 1, 0, 0};
            std::memcpy(&bones, numbers, 4);
            skin.push_back({bones, 1.0f - up, up});
        }
    }
    Grid grid(4, false,
              {{StreamFormat::color, StreamUsage::blend_indices0}, {StreamFormat::float2, StreamUsage::blend_weights0}},
              skin);
    grid.atom.render_template = RenderMethodLibrary::instance().find(idstring("GOURAUD"));
    ModelParameters with;
    const float turn = 40.0f * 3.14159265f / 180.0f;
    with.bones.resize(2);
    with.bones[1].m[0][0] = std::cos(turn);
    with.bones[1].m[0][1] = std::sin(turn);
    with.bones[1].m[1][0] = -std::sin(turn);
    with.bones[1].m[1][1] = std::cos(turn);
    with.bones[1].m[3][0] = 0.5f;
    grid.atom.parameters = &with;
    start();
    begin(0xFF000000);
    device.render_indexed_atom(grid.atom);
    const std::vector<std::uint32_t> read = pixels();
    // The bottom row stays where it was; the top leans off its place.
    EXPECT_EQ(read[static_cast<std::size_t>(side - 8) * side + 8], 0xFFFFFFFFu);
    EXPECT_EQ(read[static_cast<std::size_t>(8) * side + 8], 0xFF000000u);
    expect_picture(read, "skinned");
}

// Batched copies of one quad, placed by the world matrices of the atom
// batcher's instance arrays.
class BatchedDrawing : public DrawingDeviceTest {
protected:
    struct Instance final : ShaderParameterSource, TransformSP, RasterizerSPConfigurable, LightSP {
        Matrix4 world;
        float diffuse[4] = {1, 1, 1, 1};
        RasterizerSP* rasterizer_sp() override { return this; }
        TransformSP* transform_sp() override { return this; }
        LightSP* light_sp() override { return this; }
        const float* diffuse_color() override { return diffuse; }
        idstring render_template() override {
            return template_name.empty() ? RasterizerSP::render_template() : template_name;
        }
        idstring template_name;
        const Matrix4& world_matrix() override { return world; }
        const Matrix4& view_matrix() override { return Matrix4::identity(); }
        const Matrix4& proj_matrix() override { return Matrix4::identity(); }
    };

    // n instances of a square, in a grid of `columns` cells from the
    // top-left corner of clip space.
    // With tints, the struct has per-instance diffuse colours (RGBA) too.
    std::vector<std::uint32_t> draw_grid(int n, int columns, float cell, float size,
                                         const std::vector<std::array<float, 4>>& tints = {}) {
        const float square[] = {0, 0, 0.5f, size, 0, 0.5f, 0, size, 0.5f, size, size, 0.5f};
        geometry.set_vertices({{StreamFormat::float3, StreamUsage::position}}, 4, square);
        triangles.set_indices(primitive_triangle_list, {0, 1, 2, 2, 1, 3});
        IndexedRenderAtom source;
        source.geometry = {&geometry};
        source.indices = &triangles;
        source.primitive_count = 2;
        source.vertex_count = 4;
        source.parameters = &template_parameters;
        XMLParser parser;
        EXPECT_TRUE(parser.parse_memory("<instance_struct instances_per_batch='" + std::to_string(n) +
                                        "'><variable type='world_tm'/>" +
                                        (tints.empty() ? "" : "<variable type='diffuse_color'/>") +
                                        "</instance_struct>"));
        atombatcher::InstanceParameters instance_struct;
        instance_struct.load(parser.root);
        atombatcher::AtomBatcher batcher(nullptr, source, device.geometry_accessor(&geometry, &triangles),
                                         instance_struct);
        instances.assign(static_cast<std::size_t>(n), Instance());
        atoms.assign(static_cast<std::size_t>(n), IndexedRenderAtom());
        for (int i = 0; i < n; ++i) {
            Matrix4& world = instances[static_cast<std::size_t>(i)].world;
            world.m[3][0] = -1.0f + cell * static_cast<float>(i % columns);
            world.m[3][1] = 1.0f - cell * static_cast<float>(i / columns + 1);
            if (!tints.empty())
                std::copy_n(tints[static_cast<std::size_t>(i) % tints.size()].begin(), 4,
                            instances[static_cast<std::size_t>(i)].diffuse);
            atoms[static_cast<std::size_t>(i)].parameters = &instances[static_cast<std::size_t>(i)];
            batcher.add_instance(&atoms[static_cast<std::size_t>(i)], 0);
        }
        begin(0xFF000000);
        batcher.render(&device, 0);
        return pixels();
    }

    Instance template_parameters;
    InterleavedArchiveGP geometry;
    TopologyArchiveIP triangles;
    std::vector<Instance> instances;
    std::vector<IndexedRenderAtom> atoms;
};

TEST_F(BatchedDrawing, SixteenInstancesInAGrid) {
    start();
    const std::vector<std::uint32_t> read = draw_grid(16, 4, 0.45f, 0.3f);
    EXPECT_EQ(device.frame_log().draws().size() + device.presented_frame().draws().size(), 1u);
    expect_picture(read, "batched_grid");
}

// A thousand instances in one batch, drawn in runs of the palette's size:
// each covers its own 2 x 2 cell of a 32 x 32 grid, the last 24 cells stay
// empty.
TEST_F(BatchedDrawing, AThousandInstancesLandWhereTheirMatricesPutThem) {
    start();
    const std::vector<std::uint32_t> read = draw_grid(1000, 32, 2.0f / 32.0f, 2.0f / 32.0f);
    int wrong = 0;
    for (int cell = 0; cell < 32 * 32; ++cell) {
        const std::size_t at = static_cast<std::size_t>((cell / 32) * 2) * side + static_cast<std::size_t>((cell % 32) * 2);
        for (std::size_t pixel : {at, at + 1, at + side, at + side + 1}) {
            if (read[pixel] != (cell < 1000 ? 0xFFFFFFFFu : 0xFF000000u)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Each instance of one draw takes its own tint with its own place, and an
// atom drawn after the batch reads its vertices per vertex again.
TEST_F(BatchedDrawing, InstancesTakeTheirOwnTintsAndLaterDrawsTheirOwnVertices) {
    start();
    const std::vector<std::array<float, 4>> tints = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    std::vector<std::uint32_t> read = draw_grid(300, 20, 0.1f, 0.1f, tints);
    int wrong = 0;
    for (int i = 0; i < 300; ++i) {
        // The middle of the instance's cell: 20 cells of 3.2 pixels a row.
        const auto x = static_cast<std::size_t>((static_cast<float>(i % 20) + 0.5f) * 3.2f);
        const auto y = static_cast<std::size_t>((static_cast<float>(i / 20) + 0.5f) * 3.2f);
        const std::uint32_t expected = std::array{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}[static_cast<std::size_t>(i % 3)];
        if (read[y * side + x] != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0);

    // The next frame's plain yellow triangle, over the bottom rows.
    begin(0xFF000000);
    Vertices triangle({{-1, -1, 0.5f, 0xFFFFFF00, 0, 0}, {1, -1, 0.5f, 0xFFFFFF00, 0, 0}, {0, -0.5f, 0.5f, 0xFFFFFF00, 0, 0}});
    draw(triangle);
    read = pixels();
    EXPECT_EQ(read[(side - 2) * side + side / 2], 0xFFFFFF00u);
}

// A library's own pass that places instances only by the palette (as
// passes did before instanced draws) still finds every instance where its
// matrix puts it: such draws go in runs.
TEST_F(BatchedDrawing, APassThatKnowsOnlyThePaletteDrawsInRuns) {
    auto engine = engine_shader_library();
    D3DShaderPass pass;
    pass.vertex_source = engine->library->shaders[0]->passes[0]->vertex_source;
    pass.fragment_source = engine->library->shaders[0]->passes[0]->fragment_source;
    const std::string instanced = "palette_mode == 3";
    ASSERT_NE(pass.vertex_source.find(instanced), std::string::npos);
    for (auto at = pass.vertex_source.find(instanced); at != std::string::npos; at = pass.vertex_source.find(instanced))
        pass.vertex_source.replace(at, instanced.size(), "false");
    load_one_pass_library("palette_only", "palette_only", pass, "PaletteOnly");
    start();
    device.load_shader_library("palette_only");
    template_parameters.template_name = idstring("PaletteOnly");
    const std::vector<std::uint32_t> read = draw_grid(300, 20, 0.1f, 0.1f);
    int wrong = 0;
    for (int i = 0; i < 400; ++i) {
        const auto x = static_cast<std::size_t>((static_cast<float>(i % 20) + 0.5f) * 3.2f);
        const auto y = static_cast<std::size_t>((static_cast<float>(i / 20) + 0.5f) * 3.2f);
        if (read[y * side + x] != (i < 300 ? 0xFFFFFFFFu : 0xFF000000u)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    RenderMethodLibrary::instance().unload_render_templates("palette_only_templates.xml");
}

// A render target with a depth target of its own takes a frame (a green
// triangle, partly behind a nearer red quad), reads back upright, and is
// shown on a quad of the back buffer; its depth target shows as grey
// levels on another.
TEST_F(DrawingDeviceTest, DrawsIntoARenderTargetAndShowsIt) {
    SimpleRenderTarget picture(idstring("picture"), format_a8r8g8b8, 32, 32);
    SimpleRenderTarget depth(idstring("depth"), format_depth_stencil, 32, 32);
    Vertices triangle({{-0.8f, -0.8f, 0.5f, 0xFF20C040, 0, 0},
                       {0.8f, -0.8f, 0.5f, 0xFF20C040, 0, 0},
                       {0.0f, 0.8f, 0.5f, 0xFF20C040, 0, 0}});
    Vertices near_quad(quad(-1.0f, -1.0f, 0.0f, 0.0f, 0.25f, 0xFFD02020));
    Vertices left(quad(-0.9f, -0.5f, -0.1f, 0.5f, 0.5f, 0xFFFFFFFF));
    Vertices right(quad(0.1f, -0.5f, 0.9f, 0.5f, 0.5f, 0xFFFFFFFF));
    Parameters opaque;
    start();
    begin(0xFF404040);
    device.set_render_target(0, &picture);
    device.set_depth_stencil_target(&depth);
    device.set_viewport(0, 0, 1, 1);
    device.set_clear_color(0xFF102080);
    device.clear(3);
    draw(triangle, "GOURAUD", &opaque);
    draw(near_quad, "GOURAUD", &opaque);
    device.set_render_target(0, nullptr);
    device.set_depth_stencil_target(nullptr);
    device.set_viewport(0, 0, 1, 1);
    Parameters show_picture;
    show_picture.diffuse = &picture;
    Parameters show_depth;
    show_depth.diffuse = &depth;
    draw(left, "Diffuse", &show_picture);
    draw(right, "Diffuse", &show_depth);
    const std::vector<std::uint32_t> read = pixels();
    expect_picture(read, "render_target");

    std::vector<std::uint32_t> drawn(32 * 32);
    ASSERT_TRUE(device.read_render_target(&picture, drawn.data()));
    // The apex at the top, the red quad at the bottom left.
    EXPECT_EQ(drawn[2 * 32 + 16], 0xFF102080u);
    EXPECT_EQ(drawn[20 * 32 + 16], 0xFF20C040u);
    EXPECT_EQ(drawn[28 * 32 + 4], 0xFFD02020u);
    std::vector<float> depths(32 * 32);
    ASSERT_TRUE(device.read_render_target(&depth, depths.data()));
    EXPECT_NEAR(depths[28 * 32 + 4], 0.25f, 1e-3f);
    EXPECT_NEAR(depths[20 * 32 + 20], 0.5f, 1e-3f);
    EXPECT_EQ(depths[2 * 32 + 2], 1.0f);
    SimpleRenderTarget never(idstring("never"), format_a8r8g8b8, 8, 8);
    EXPECT_FALSE(device.read_render_target(&never, drawn.data()));
}

// Two colour targets take a program's two outputs, one a colour, the
// other floats outside 0..1; a clear reaches both, and once the second is
// unbound draws reach the first alone.
TEST_F(DrawingDeviceTest, TwoColourTargetsTakeAProgramsTwoOutputs) {
    auto pass = std::make_unique<D3DShaderPass>();
    pass->vertex_source = R"(#version 330 core
in vec4 position;
in vec4 color;
out vec4 shade;
out vec3 place;
void main() {
    shade = color;
    place = position.xyz * vec3(4.0, -4.0, 1.0);
    gl_Position = vec4(position.xy, 2.0 * position.z - 1.0, 1.0);
}
)";
    pass->fragment_source = R"(#version 330 core
in vec4 shade;
in vec3 place;
layout(location = 0) out vec4 pixel;
layout(location = 1) out vec4 where;
void main() {
    pixel = shade;
    where = vec4(place, 1.0);
}
)";
    load_one_pass_library("outputs", "two_outputs", *pass, "TwoOutputs");

    constexpr std::int32_t size = 16;
    SimpleRenderTarget colors(idstring("colors"), format_a8r8g8b8, size, size);
    SimpleRenderTarget places(idstring("places"), 18, size, size);
    SimpleRenderTarget depth(idstring("depth"), format_depth_stencil, size, size);
    Vertices left(quad(-1.0f, -1.0f, 0.0f, 1.0f, 0.5f, 0xFF20C040));
    Vertices right(quad(0.0f, -1.0f, 1.0f, 1.0f, 0.5f, 0xFFD02020));
    Parameters opaque;
    start();
    device.load_shader_library("outputs");
    begin(0xFF000000);
    device.set_render_target(0, &colors);
    device.set_render_target(1, &places);
    device.set_depth_stencil_target(&depth);
    device.set_viewport(0, 0, 1, 1);
    device.set_clear_color(0xFF0000FF);
    device.clear(3);
    draw(left, "TwoOutputs", &opaque);
    device.set_render_target(1, nullptr);
    device.clear(2);
    draw(right, "TwoOutputs", &opaque);
    device.set_render_target(0, nullptr);
    device.set_depth_stencil_target(nullptr);
    pixels();

    std::vector<std::uint32_t> drawn(size * size);
    ASSERT_TRUE(device.read_render_target(&colors, drawn.data()));
    std::vector<float> where(4 * size * size);
    ASSERT_TRUE(device.read_render_target(&places, where.data()));
    // Row 4, column 2 (left) and column 13 (right); clip x of a texel's
    // centre is (2 column + 1) / size - 1.
    const std::size_t left_texel = 4 * size + 2;
    const std::size_t right_texel = 4 * size + 13;
    EXPECT_EQ(drawn[left_texel], 0xFF20C040u);
    EXPECT_EQ(drawn[right_texel], 0xFFD02020u);
    EXPECT_NEAR(where[4 * left_texel + 0], 4.0f * (5.0f / size - 1.0f), 1e-4f);
    EXPECT_NEAR(where[4 * left_texel + 1], -4.0f * (1.0f - 9.0f / size), 1e-4f);
    EXPECT_NEAR(where[4 * left_texel + 2], 0.5f, 1e-4f);
    // The right half kept the clear colour, blue.
    const std::array<float, 4> cleared{where[4 * right_texel], where[4 * right_texel + 1], where[4 * right_texel + 2],
                                       where[4 * right_texel + 3]};
    EXPECT_EQ(cleared, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
    RenderMethodLibrary::instance().unload_render_templates("outputs_templates.xml");
}

TEST_F(DrawingDeviceTest, TheShadowDepthShaderWritesDepthAsColour) {
    // What the shadow mapper draws its casters with where the card keeps
    // no depth texture: a float target cleared to white (far).
    files.data.write("depth_templates.xml", R"(<render_templates>
  <template name="shadow_depth"><technique name="default"><method/></technique></template>
</render_templates>)");
    RenderMethodLibrary::instance().load_render_templates("depth_templates.xml");
    SimpleRenderTarget map(idstring("map"), 16, 32, 32);
    SimpleRenderTarget depth(idstring("depth"), format_depth_stencil, 32, 32);
    Vertices near_quad(quad(-1.0f, -1.0f, 0.0f, 0.0f, 0.25f, 0xFFFFFFFF));
    Vertices far_quad(quad(0.0f, 0.0f, 1.0f, 1.0f, 0.75f, 0xFFFFFFFF));
    // Behind the near quad: the depth test keeps the nearer depth.
    Vertices hidden(quad(-1.0f, -1.0f, 0.0f, 0.0f, 0.5f, 0xFFFFFFFF));
    Parameters opaque;
    start();
    begin(0xFF000000);
    device.set_render_target(0, &map);
    device.set_depth_stencil_target(&depth);
    device.set_viewport(0, 0, 1, 1);
    device.set_clear_color(0xFFFFFFFF);
    device.clear(3);
    draw(near_quad, "shadow_depth", &opaque);
    draw(far_quad, "shadow_depth", &opaque);
    draw(hidden, "shadow_depth", &opaque);
    device.set_render_target(0, nullptr);
    device.set_depth_stencil_target(nullptr);
    pixels();

    std::vector<float> depths(32 * 32);
    ASSERT_TRUE(device.read_render_target(&map, depths.data()));
    // Top row first: the far quad at the top right, the near one at the
    // bottom left, white elsewhere.
    EXPECT_NEAR(depths[4 * 32 + 28], 0.75f, 1e-3f);
    EXPECT_NEAR(depths[28 * 32 + 4], 0.25f, 1e-3f);
    EXPECT_EQ(depths[4 * 32 + 4], 1.0f);
    EXPECT_EQ(depths[28 * 32 + 28], 1.0f);
    RenderMethodLibrary::instance().unload_render_templates("depth_templates.xml");
}

// The gamma ramp changes the picture as shown and read back; the identity
// ramp gives the drawn pixels again.
TEST_F(DrawingDeviceTest, ShowsThePictureThroughTheGammaRamp) {
    start();
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        const double level = std::pow(i / 255.0, 0.5);
        ramp.red[i] = static_cast<std::uint16_t>(level * 65535.0);
        ramp.green[i] = static_cast<std::uint16_t>(i * 257);
        ramp.blue[i] = static_cast<std::uint16_t>((255 - i) * 257);
    }
    device.set_gamma_ramp(&ramp);
    Vertices triangle({{-0.8f, -0.8f, 0.5f, 0xFF2080C0, 0, 0},
                       {0.8f, -0.8f, 0.5f, 0xFF2080C0, 0, 0},
                       {0.0f, 0.8f, 0.5f, 0xFF2080C0, 0, 0}});
    begin(0xFF400000);
    draw(triangle);
    const std::vector<std::uint32_t> read = pixels();
    // Red 0x40 through the square root, green as it is, blue turned over.
    EXPECT_EQ(read[0], 0xFF8000FFu);
    expect_picture(read, "gamma");
    GammaRamp identity;
    for (int i = 0; i < 256; ++i) identity.red[i] = identity.green[i] = identity.blue[i] = static_cast<std::uint16_t>(i * 257);
    device.set_gamma_ramp(&identity);
    begin(0xFF400000);
    EXPECT_EQ(pixels()[0], 0xFF400000u);
}

}  // namespace
}  // namespace kvr::wd3d
