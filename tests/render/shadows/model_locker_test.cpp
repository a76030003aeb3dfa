// The model locker and its merged models, drawn through a culling manager
// into the memory device.
#include "render/shadows/model_locker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "render/atlas_sub_texture.h"
#include "render/custom_sp.h"
#include "render/model/bones.h"
#include "render/model/model_test_support.h"
#include "render/render_method_library.h"
#include "render/render_test_support.h"
#include "render/rendering_environment.h"
#include "render/shadows/merged_model.h"
#include "render/shadows/render_shadows_types.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "scene/scene_manager.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "script/libraries/script_vector.h"
#include "script/registry.h"
#include "script/script_error.h"
#include "xml/xml_file_support.h"

namespace kvr::test {
namespace {

using script::idstring;
using Lock = ModelLocker::Lock;
constexpr float no_near = std::numeric_limits<float>::lowest();
constexpr float no_far = std::numeric_limits<float>::max();

// Quads side by side on the x axis, four vertices and two triangles each:
// position, normal (+x), lightmap uv (0.5, 0.5) and a uv; a rich mesh adds
// the bump-map streams and a fourth uv set, all zero.
class QuadMesh : public GeometryProducer {
public:
    explicit QuadMesh(int vertex_count, bool rich = false)
        : count(vertex_count), floats(rich ? 20 : 10), data(static_cast<std::size_t>(vertex_count * floats)) {
        layout = {{StreamFormat::float3, StreamUsage::position},
                  {StreamFormat::float3, StreamUsage::normal},
                  {StreamFormat::float2, StreamUsage::texcoord3},
                  {StreamFormat::float2, StreamUsage::texcoord0}};
        if (rich) {
            layout.insert(layout.end(), {{StreamFormat::float3, StreamUsage::binormal},
                                         {StreamFormat::float3, StreamUsage::tangent},
                                         {StreamFormat::float2, StreamUsage::texcoord1},
                                         {StreamFormat::float2, StreamUsage::texcoord4}});
        }
        for (int v = 0; v < vertex_count; ++v) {
            const float x = static_cast<float>(v / 4) + ((v % 4 == 1 || v % 4 == 2) ? 1.0f : 0.0f);
            const float y = (v % 4 >= 2) ? 1.0f : 0.0f;
            const float values[10] = {x, y, 0, 1, 0, 0, 0.5f, 0.5f, x, y};
            std::memcpy(&data[static_cast<std::size_t>(v * floats)], values, sizeof values);
        }
    }
    void vertex_layout(VertexLayout& out, std::int32_t& vertex_count) override {
        out = layout;
        vertex_count = count;
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t n) override {
        std::memcpy(destination, &data[static_cast<std::size_t>(first * floats)],
                    static_cast<std::size_t>(n * floats) * sizeof(float));
    }

    int count;
    int floats;
    VertexLayout layout;
    std::vector<float> data;
};

std::vector<std::uint16_t> quad_indices(int vertex_count) {
    std::vector<std::uint16_t> indices;
    for (int q = 0; q < vertex_count / 4; ++q) {
        for (const int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(4 * q + i));
    }
    return indices;
}

// A lightmap's parameters (scale 0.25, offset (0.5, 0)) answered through
// one scratch vector, as the lightmap manager's records answer them.
class ScratchLightmapBlock final : public StaticCustomSPSet<ScratchLightmapBlock> {
public:
    explicit ScratchLightmapBlock(Texture* lightmap) : page(lightmap) {}
    static void declare_variables(CustomSPTable& table) {
        table.insert(idstring("lightmap_texture"), custom_kind::texture, -1);
        table.insert(idstring("lightmap_scale"), custom_kind::vector, -1);
        table.insert(idstring("lightmap_offset"), custom_kind::vector, -1);
    }
    const Vector3& vector_value(idstring name) override {
        if (name == idstring("lightmap_scale"))
            scratch = {0.25f, 0.25f, 0};
        else
            scratch = name == idstring("lightmap_offset") ? Vector3{0.5f, 0, 0} : Vector3();
        return scratch;
    }
    Texture* texture_value(idstring name) override { return name == idstring("lightmap_texture") ? page : nullptr; }

    Texture* page;
    Vector3 scratch;
};

// A static model of `vertices` vertices at a place, with its lightmap.
struct Piece {
    // `loose` indices past the last whole triangle, counted as one more
    // triangle by the atom (a source whose list is cut short).
    Piece(int vertices, Vector3 at, Texture* lightmap, Material* material, bool rich = false, int loose = 0)
        : mesh(vertices, rich), indices(quad_indices(vertices)), scratch_block(lightmap) {
        for (int i = 0; i < loose; ++i) indices.list.push_back(static_cast<std::uint16_t>(i));
        IndexedRenderAtom atom;
        atom.render_layer = 1;
        atom.geometry = {&mesh};
        atom.indices = &indices;
        atom.primitive_count = static_cast<std::int32_t>((indices.list.size() + 2) / 3);
        atom.vertex_count = vertices;
        model.set_render_groups({atom}, {material});
        BoundingVolume unit;
        unit.min = {-1, -1, -1};
        unit.max = {1, 1, 1};
        unit.radius = std::sqrt(3.0f);
        unit.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        model.set_bounding_volume(unit);
        model.set_local_position(at);
        model.apply_animation();
        lightmap_sp.set_texture(idstring("lightmap_texture"), lightmap);
        lightmap_sp.set_vector(idstring("lightmap_scale"), {0.25f, 0.25f, 0});
        lightmap_sp.set_vector(idstring("lightmap_offset"), {0.5f, 0, 0});
        model.add_custom_sp(&lightmap_sp, idstring());
    }
    // The same lightmap parameters, through a scratch vector.
    void use_scratch_block() {
        model.remove_custom_sp(&lightmap_sp, idstring());
        model.add_custom_sp(&scratch_block, idstring());
    }

    QuadMesh mesh;
    ListIndices indices;
    CustomShaderParameterSource lightmap_sp;
    ScratchLightmapBlock scratch_block;
    Model model;
};

class ModelLockerTest : public ModelTest {
protected:
    ModelLockerTest() {
        device.set_immediate_mode(true);
        camera.set_far_range(10000.0f);
        camera.set_local_position({0, 0, 500});
        camera.apply_animation();
        environment.camera = &camera;
        environment.viewport = &viewports.default_view;
        material.render_template = idstring("GOURAUD");
        other_material.render_template = idstring("GOURAUD");
        // Different diffuse textures: the two never share a group.
        material.textures[Material::diffuse_texture] = &stone;
        other_material.textures[Material::diffuse_texture] = &moss;
    }

    // The draws of one visit of the culling manager.
    std::size_t drawn() {
        device.present_frame();
        culling.render(&device, &camera, 34, false);
        return device.frame_log().draws().size();
    }
    std::vector<Model*> models(std::vector<std::unique_ptr<Piece>>& pieces) {
        std::vector<Model*> out;
        for (auto& piece : pieces) out.push_back(&piece->model);
        return out;
    }

    TestViewports viewports;
    RenderingEnvironment environment;
    Camera camera;
    Material material{idstring("stone")};
    Material other_material{idstring("moss")};
    Texture stone;
    Texture moss;
    Texture atlas;
    Texture other_atlas;
    culling_manager::CullingManager culling;
};

TEST_F(ModelLockerTest, ModelsAreBatchedByLightmapAndByVertexCount) {
    AtlasSubTexture region_a(idstring("a"), &atlas, {});
    AtlasSubTexture region_b(idstring("b"), &atlas, {});
    struct Case {
        const char* name;
        std::vector<int> vertices;
        std::vector<Texture*> lightmaps;
        std::vector<std::vector<int>> batches;  // indices of the pieces per merged model
    };
    const std::vector<Case> cases = {
        {"40000 and 30000 apart, 25000 joins the first", {40000, 30000, 25000}, {}, {{0, 2}, {1}}},
        {"65535 fits a batch, 65536 is left alone", {65535, 65536}, {}, {{0}}},
        {"regions of one atlas share batches", {4, 4, 4}, {&region_a, &other_atlas, &region_b}, {{0, 2}, {1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Piece>> pieces;
        for (std::size_t i = 0; i < c.vertices.size(); ++i) {
            Texture* lightmap = c.lightmaps.empty() ? &atlas : c.lightmaps[i];
            pieces.push_back(std::make_unique<Piece>(c.vertices[i], Vector3{}, lightmap, &material));
        }
        ModelLocker locker(&device, culling);
        locker.lock_models(idstring("set"), models(pieces), false, no_near, no_far);
        const Lock& lock = *locker.find(idstring("set"));
        std::vector<std::vector<int>> batches;
        for (const auto& merged : lock.merged_models()) {
            std::vector<int> batch;
            for (const Model* source : merged->source_models()) {
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    if (&pieces[i]->model == source) batch.push_back(static_cast<int>(i));
                }
            }
            batches.push_back(batch);
        }
        // Batches come per lightmap in address order.
        std::sort(batches.begin(), batches.end());
        EXPECT_EQ(batches, c.batches);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            bool merged = false;
            for (const auto& batch : c.batches) merged = merged || std::count(batch.begin(), batch.end(), i) > 0;
            EXPECT_EQ(pieces[i]->model.visibility(), !merged) << i;
        }
    }
}

TEST_F(ModelLockerTest, AMergedModelSitsAtItsSourcesCentreAndWritesTheirVertices) {
    Piece left(4, {0, 0, 0}, &atlas, &material);
    Piece right(4, {10, 0, 0}, &atlas, &material);
    Piece turned(4, {7, 0, 0}, &atlas, &material);
    // Turned a quarter about z.
    Matrix4 quarter = GQuat::from_axis_angle({0, 0, 1}, 1.5707964f).to_matrix();
    quarter.m[3][0] = 7;
    turned.model.set_local_transform(quarter);
    turned.model.apply_animation();
    turned.use_scratch_block();
    right.model.set_render_flags(Model::flag_cast_shadows);
    // Lit as the first source that has lights: without them the merged
    // model drew in the ambient light alone.
    LightSet lights;
    right.model.set_light_set(&lights);
    ModelLocker locker(&device, culling);
    locker.lock_models(idstring("row"), {&left.model, &right.model, &turned.model}, false, no_near, no_far);
    const Lock& lock = *locker.find(idstring("row"));
    ASSERT_EQ(lock.merged_models().size(), 1u);
    MergedModel& merged = *lock.merged_models()[0];

    EXPECT_EQ(merged.world_position(), Vector3(5, 0, 0));
    EXPECT_EQ(merged.bounding_volume().min, Vector3(-6, -1, -1));
    EXPECT_EQ(merged.bounding_volume().max, Vector3(6, 1, 1));
    EXPECT_FLOAT_EQ(merged.bounding_volume().radius, std::sqrt(38.0f));
    EXPECT_EQ(merged.name(), idstring("row"));
    EXPECT_TRUE(merged.cast_shadows());
    EXPECT_TRUE(merged.skip_view_test());
    EXPECT_EQ(merged.light_set(), &lights);

    // One group of one material: the three ranges one after another.
    ASSERT_EQ(merged.group_count(), 1u);
    EXPECT_EQ(merged.atoms()[0].primitive_count, 6);
    EXPECT_EQ(merged.atoms()[0].vertex_count, 12);
    EXPECT_EQ(merged.topology().indices,
              (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}));
    // The lightmap atlas through the merged model's own source.
    EXPECT_EQ(merged.lightmap_sp().texture, &atlas);
    CustomSP* block = merged.shader_parameters(0).parameter_block();
    EXPECT_EQ(block->texture_value(idstring("lightmap_texture")), &atlas);
    EXPECT_EQ(block->vector_value(idstring("lightmap_scale")), Vector3(1, 1, 0));

    VertexLayout layout;
    std::int32_t count = 0;
    merged.geometry().vertex_layout(layout, count);
    ASSERT_EQ(count, 12);
    std::vector<std::uint8_t> buffer(layout_size(layout) * 12u);
    merged.geometry().write_vertices(buffer.data(), 0, count);
    VertexStreams streams;
    streams.view_interleaved(layout, buffer.data(), 12);
    auto read = [&](StreamUsage usage, std::uint32_t vertex, int n) {
        std::vector<float> out(static_cast<std::size_t>(n));
        std::memcpy(out.data(), streams.find(usage).element(vertex), out.size() * sizeof(float));
        return out;
    };
    // The right piece's vertex (1, 0, 0), at world 11, is 6 from the centre.
    EXPECT_EQ(read(StreamUsage::position, 5, 3), (std::vector<float>{6, 0, 0}));
    // The turned piece's normal (1, 0, 0) is its turned x axis.
    const std::vector<float> normal = read(StreamUsage::normal, 8, 3);
    EXPECT_NEAR(normal[0], 0.0f, 1e-6f);
    EXPECT_NEAR(normal[1], 1.0f, 1e-6f);
    // Lightmap coordinates into the atlas, also from a block that answers
    // its scale and offset through one scratch vector (the scale read as
    // the offset put every texel at one place); other coordinates as they
    // were.
    EXPECT_EQ(read(StreamUsage::texcoord3, 0, 2), (std::vector<float>{0.625f, 0.125f}));
    EXPECT_EQ(read(StreamUsage::texcoord3, 8, 2), (std::vector<float>{0.625f, 0.125f}));
    EXPECT_EQ(read(StreamUsage::texcoord0, 5, 2), (std::vector<float>{1, 0}));
}

TEST_F(ModelLockerTest, MaterialsThatDrawAlikeShareAGroupAndUnusedStreamsGo) {
    Texture mask;
    Material masked{idstring("masked")};
    masked.render_template = idstring("GOURAUD");
    masked.textures[Material::diffuse_texture] = &stone;
    masked.textures[Material::opacity_texture] = &mask;
    Piece plain(4, {0, 0, 0}, &atlas, &material, true);
    Piece see_through(4, {2, 0, 0}, &atlas, &masked, true);
    Piece mossy(4, {4, 0, 0}, &atlas, &other_material, true);
    ModelLocker locker(&device, culling);
    locker.lock_models(idstring("mix"), {&plain.model, &see_through.model}, false, no_near, no_far);
    MergedModel& merged = *locker.find(idstring("mix"))->merged_models()[0];
    // Only the opacity texture differs: one group, with the first material.
    ASSERT_EQ(merged.group_count(), 1u);
    EXPECT_EQ(merged.atoms()[0].primitive_count, 4);
    EXPECT_EQ(merged.material_list()[0], &material);
    // No bump-normal texture: the bump-map streams go; the opacity
    // texture's uv set stays for the class it draws with (the first
    // material's has none, so it goes too).
    const VertexLayout& mixed = merged.geometry().layout();
    EXPECT_FALSE(layout_has(mixed, StreamUsage::binormal));
    EXPECT_FALSE(layout_has(mixed, StreamUsage::tangent));
    EXPECT_FALSE(layout_has(mixed, StreamUsage::texcoord1));
    EXPECT_FALSE(layout_has(mixed, StreamUsage::texcoord4));
    EXPECT_TRUE(layout_has(mixed, StreamUsage::texcoord0));

    // With a class whose material has the opacity texture, it stays.
    locker.lock_models(idstring("apart"), {&see_through.model, &mossy.model}, false, no_near, no_far);
    MergedModel& apart = *locker.find(idstring("apart"))->merged_models()[0];
    EXPECT_EQ(apart.group_count(), 2u);
    EXPECT_TRUE(layout_has(apart.geometry().layout(), StreamUsage::texcoord4));
}

// A source whose atom counts a triangle its index list holds only part of
// gives its whole triangles alone: the loose indices would shift every
// later source's triangles of the same group.
TEST_F(ModelLockerTest, LooseIndicesOfASourceDoNotShiftTheNext) {
    Piece ragged(4, {0, 0, 0}, &atlas, &material, false, 2);
    Piece whole(4, {2, 0, 0}, &atlas, &material);
    ModelLocker locker(&device, culling);
    locker.lock_models(idstring("ragged"), {&ragged.model, &whole.model}, false, no_near, no_far);
    MergedModel& merged = *locker.find(idstring("ragged"))->merged_models()[0];
    ASSERT_EQ(merged.group_count(), 1u);
    EXPECT_EQ(merged.atoms()[0].primitive_count, 4);
    const std::vector<std::uint16_t> expected = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(merged.topology().indices, expected);
}

// A triangle with an index past its own source's vertices would take the
// next source's vertex, or one past the merged list: it goes, alone.
TEST_F(ModelLockerTest, ATriangleNamingAVertexPastItsSourceGoes) {
    for (const std::uint16_t far : {std::uint16_t{5}, std::uint16_t{65535}}) {
        Piece stray(4, {0, 0, 0}, &atlas, &material);
        Piece last(4, {2, 0, 0}, &atlas, &material);
        for (Piece* piece : {&stray, &last}) {
            piece->indices.list.insert(piece->indices.list.end(), {0, 1, far});
            IndexedRenderAtom atom = piece->model.atoms()[0];
            atom.primitive_count = 3;
            piece->model.set_render_groups({atom}, {&material});
        }
        ModelLocker locker(&device, culling);
        locker.lock_models(idstring("stray"), {&stray.model, &last.model}, false, no_near, no_far);
        MergedModel& merged = *locker.find(idstring("stray"))->merged_models()[0];
        ASSERT_EQ(merged.group_count(), 1u) << far;
        EXPECT_EQ(merged.atoms()[0].primitive_count, 4) << far;
        EXPECT_EQ(merged.atoms()[0].vertex_count, 8) << far;
        const std::vector<std::uint16_t> expected = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
        EXPECT_EQ(merged.topology().indices, expected) << far;
    }
}

TEST_F(ModelLockerTest, AUsageInTwoWidthsIsWrittenWithinItsOwnElement) {
    // A fourth uv set of four floats, then one of two: the wider element
    // goes with the unused streams, the narrow one stays last in the vertex.
    Piece wide(4, {0, 0, 0}, &atlas, &material);
    Piece narrow(4, {10, 0, 0}, &atlas, &material);
    const auto add_uv4 = [](QuadMesh& mesh, StreamFormat format, int floats) {
        std::vector<float> data;
        for (int v = 0; v < mesh.count; ++v) {
            const auto from = mesh.data.begin() + v * mesh.floats;
            data.insert(data.end(), from, from + mesh.floats);
            data.insert(data.end(), static_cast<std::size_t>(floats), 7.0f);
        }
        mesh.data = data;
        mesh.floats += floats;
        mesh.layout.push_back({format, StreamUsage::texcoord4});
    };
    add_uv4(wide.mesh, StreamFormat::float4, 4);
    add_uv4(narrow.mesh, StreamFormat::float2, 2);
    ModelLocker locker(&device, culling);
    locker.lock_models(idstring("pair"), {&wide.model, &narrow.model}, false, no_near, no_far);
    MergedModel& merged = *locker.find(idstring("pair"))->merged_models()[0];
    VertexLayout layout;
    std::int32_t count = 0;
    merged.geometry().vertex_layout(layout, count);
    ASSERT_EQ(count, 8);
    std::vector<std::uint8_t> buffer(layout_size(layout) * 8u);
    merged.geometry().write_vertices(buffer.data(), 0, count);
    VertexStreams streams;
    streams.view_interleaved(layout, buffer.data(), 8);
    // Every vertex keeps its place (the wide set once ran into the next
    // vertex's position) and both pieces' uv sets read (7, 7).
    for (std::uint32_t v = 0; v < 8; ++v) {
        Vector3 p;
        std::memcpy(&p, streams.find(StreamUsage::position).element(v), sizeof p);
        const float x = static_cast<float>(v % 4 == 1 || v % 4 == 2) + (v < 4 ? 0.0f : 10.0f) - 5.0f;
        EXPECT_EQ(p, Vector3(x, v % 4 >= 2 ? 1.0f : 0.0f, 0)) << v;
        float uv[2];
        std::memcpy(uv, streams.find(StreamUsage::texcoord4).element(v), sizeof uv);
        EXPECT_EQ(uv[0], 7.0f) << v;
        EXPECT_EQ(uv[1], 7.0f) << v;
    }
}

TEST_F(ModelLockerTest, LocksDrawMergedModelsUntilUnlocked) {
    std::vector<std::unique_ptr<Piece>> pieces;
    for (int i = 0; i < 200; ++i) {
        Material* m = i % 2 == 0 ? &material : &other_material;
        pieces.push_back(std::make_unique<Piece>(8, Vector3{static_cast<float>(i % 20) * 10.0f - 100.0f,
                                                            static_cast<float>(i / 20) * 10.0f - 50.0f, 0.0f},
                                                 &atlas, m));
    }
    std::unique_ptr<culling_manager::Group> scene_group(culling.create_group(nullptr, 1, true));
    for (auto& piece : pieces) scene_group->add_object(&piece->model);
    EXPECT_EQ(drawn(), 200u);
    pieces[7]->model.set_visibility(false);  // hidden before the lock

    ModelLocker locker(&device, culling);
    locker.lock_models(idstring("gallery"), models(pieces), false, no_near, no_far);
    const Lock& lock = *locker.find(idstring("gallery"));
    ASSERT_EQ(lock.merged_models().size(), 1u);
    EXPECT_EQ(drawn(), 2u);  // one merged model, one group per material
    // Enabled and disabled: the group goes; disabling a lock never enabled
    // changes nothing.
    locker.set_enabled(idstring("gallery"), false);
    EXPECT_EQ(drawn(), 2u);
    locker.set_enabled(idstring("gallery"), true);
    EXPECT_TRUE(lock.enabled());
    locker.set_enabled(idstring("gallery"), false);
    EXPECT_EQ(drawn(), 0u);
    locker.set_enabled(idstring("unknown"), true);

    locker.unlock(idstring("gallery"));
    EXPECT_EQ(locker.find(idstring("gallery")), nullptr);
    EXPECT_EQ(drawn(), 200u);  // every source shown, the one hidden before too

    // Cleared with the scene's objects: the sources stay hidden.
    locker.lock_models(idstring("gallery"), models(pieces), false, no_near, no_far);
    locker.clear();
    EXPECT_TRUE(locker.locks().empty());
    EXPECT_EQ(drawn(), 0u);
    scene_group.reset();
}

// A lock held its sources as plain models: a source deleted (its unit
// went), unlocking, enabling or writing the merged vertices again read and
// wrote the freed model. A source that went is left out from then on: its
// vertices are written as zeros (nothing drawn) and nothing shows it.
TEST_F(ModelLockerTest, ALockOutlivesSourcesThatWent) {
    auto kept = std::make_unique<Piece>(4, Vector3{0, 0, 0}, &atlas, &material);
    auto gone = std::make_unique<Piece>(4, Vector3{10, 0, 0}, &atlas, &material);
    ModelLocker locker(&device, culling);
    locker.lock_models(idstring("row"), {&kept->model, &gone->model}, false, no_near, no_far);
    MergedModel& merged = *locker.find(idstring("row"))->merged_models()[0];
    gone.reset();

    VertexLayout layout;
    std::int32_t count = 0;
    merged.geometry().vertex_layout(layout, count);
    ASSERT_EQ(count, 8);
    std::vector<std::uint8_t> buffer(layout_size(layout) * 8u, 0xff);
    merged.geometry().write_vertices(buffer.data(), 0, count);
    VertexStreams streams;
    streams.view_interleaved(layout, buffer.data(), 8);
    auto position = [&](std::uint32_t vertex) {
        float p[3];
        std::memcpy(p, streams.find(StreamUsage::position).element(vertex), sizeof p);
        return Vector3(p[0], p[1], p[2]);
    };
    // The centre is 5: the kept piece's vertex (1, 0, 0) at -4.
    EXPECT_EQ(position(1), Vector3(-4, 0, 0));
    EXPECT_EQ(position(5), Vector3(0, 0, 0));

    locker.set_enabled(idstring("row"), true);
    locker.set_enabled(idstring("row"), false);
    locker.unlock(idstring("row"));
    EXPECT_TRUE(kept->model.visibility());
}

// The lightmaps a lock merged by go (the lightmap manager loads others, or
// resets): its merged models let go of theirs and draw without one.
TEST_F(ModelLockerTest, AMergedModelForgetsALightmapThatWent) {
    auto lightmap = std::make_unique<Texture>();
    Piece piece(4, {0, 0, 0}, lightmap.get(), &material);
    ModelLocker locker(&device, culling);
    locker.lock_models(idstring("row"), {&piece.model}, false, no_near, no_far);
    MergedModel& merged = *locker.find(idstring("row"))->merged_models()[0];
    ASSERT_EQ(merged.lightmap_sp().texture, lightmap.get());

    lightmap.reset();
    EXPECT_EQ(merged.shader_parameters(0).parameter_block()->texture_value(idstring("lightmap_texture")),
              nullptr);
    EXPECT_EQ(drawn(), 1u);
}

TEST_F(ModelLockerTest, ADepthBandAndTheDepthOnlyTemplateShapeTheDraw) {
    XMLFiles files;
    files.data.write("templates.xml", R"(<render_templates>
        <template name="depth_only"><technique name="default"><method/></technique></template>
    </render_templates>)");
    RenderMethodLibrary::instance().load_render_templates("templates.xml");
    Piece near_piece(4, {0, 0, 0}, &atlas, &material);  // 500 in front of the camera
    ModelLocker locker(&device, culling);
    struct Case {
        const char* name;
        float near;
        float far;
        bool faroptic;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"within the band", 100, 1000, false, true},
        {"nearer than the band", 600, no_far, false, false},
        {"touching the band's start", 500 + std::sqrt(3.0f), no_far, false, true},
        {"beyond the band", no_near, 400, false, false},
        {"faroptic with a near bound", 600, no_far, true, true},
        {"faroptic without one", no_near, 400, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        locker.lock_models(idstring("band"), {&near_piece.model}, true, c.near, c.far);
        environment.viewport = c.faroptic ? static_cast<ViewPort*>(&viewports.faroptic_view) : &viewports.default_view;
        device.present_frame();
        locker.find(idstring("band"))->merged_models()[0]->render(&device);
        const auto draws = device.frame_log().draws();
        EXPECT_EQ(draws.size(), c.drawn ? 1u : 0u);
        if (!draws.empty()) {
            EXPECT_EQ(draws[0]->render_template, system.find_render_template(idstring("depth_only")));
        }
    }
    environment.viewport = &viewports.default_view;
    RenderMethodLibrary::instance().unload_render_templates("templates.xml");
}

TEST_F(ModelLockerTest, SkinnedModelsAndLocksOverNoModelStayAsTheyWere) {
    Piece skinned(4, {0, 0, 0}, &atlas, &material);
    SkinBones bones;
    skinned.model.set_bones(&bones);
    ModelLocker locker(&device, culling);
    locker.lock_models(idstring("none"), {&skinned.model}, false, no_near, no_far);
    EXPECT_TRUE(skinned.model.visibility());
    ASSERT_NE(locker.find(idstring("none")), nullptr);
    EXPECT_TRUE(locker.find(idstring("none"))->merged_models().empty());
    skinned.model.set_bones(nullptr);
}

TEST_F(ModelLockerTest, TheScenesLockMembersReachItsLocker) {
    KeptSceneHandlers kept;
    register_render_shadows_types(Registry::instance());
    Piece piece(4, {0, 0, 0}, &atlas, &material);
    Light lamp;
    ::SceneManager scene("");
    auto* locker = dynamic_cast<ModelLocker*>(scene.model_locker());
    ASSERT_NE(locker, nullptr);
    const script::ScriptValue s = scene.make_value();
    auto call = [&s](const char* name, script::ArgumentList arguments) {
        s.get_member(idstring(name), true).call(arguments);
    };
    const script::ScriptValue unbounded = script::ScriptValue::from_number(-1);
    script::ScriptVector mixed(script::ArgumentList{piece.model.make_value(), lamp.make_value()}, false);
    EXPECT_THROW(call("lock_models", {script::ScriptValue::from_string("set"), mixed.make_value(),
                                      script::ScriptValue::from_bool(false), unbounded, unbounded}),
                 script::TSError);
    EXPECT_TRUE(locker->locks().empty());
    EXPECT_TRUE(piece.model.visibility());

    script::ScriptVector models(script::ArgumentList{piece.model.make_value()}, false);
    call("lock_models", {script::ScriptValue::from_string("set"), models.make_value(),
                         script::ScriptValue::from_bool(false), unbounded, unbounded});
    ASSERT_NE(locker->find(idstring("set")), nullptr);
    EXPECT_FALSE(locker->find(idstring("set"))->has_range());
    EXPECT_FALSE(piece.model.visibility());
    call("unlock_models", {script::ScriptValue::from_string("set")});
    EXPECT_TRUE(piece.model.visibility());
    EXPECT_TRUE(locker->locks().empty());
}

}  // namespace
}  // namespace kvr::test
