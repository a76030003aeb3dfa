#include "render/model/atom_batcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "render/custom_sp.h"
#include "render/render_atom.h"
#include "render/shader_parameter_source.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using atombatcher::AtomBatcher;
using atombatcher::InstanceParameters;
using script::idstring;

// A filed instance's shader parameters: a world position, render states and
// a texture in its parameter block.
class BatchedSource final : public ShaderParameterSource,
                            public TransformSP,
                            public RasterizerSPConfigurable {
public:
    explicit BatchedSource(float x) : world(translation(x, 0.0f, 0.0f)) {}
    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return this; }
    CustomSP* parameter_block() override { return &block; }
    const Matrix4& world_matrix() override { return world; }
    const Matrix4& view_matrix() override { return Matrix4::identity(); }
    const Matrix4& proj_matrix() override { return Matrix4::identity(); }

    Matrix4 world;
    CustomShaderParameterSource block;
};

// Ten vertices (position x = vertex number, texcoord (v, -v)) and two
// triangles 7 3 9 / 9 3 5 after four unused indices; the memory device's
// accessor over them.
class AtomBatching : public ModelTest {
protected:
    AtomBatching() {
        std::vector<float> vertices;
        for (int v = 0; v < 10; ++v) {
            const auto f = static_cast<float>(v);
            vertices.insert(vertices.end(), {f, 10.0f + f, 20.0f + f, f, -f});
        }
        geometry.set_vertices(
            {{StreamFormat::float3, StreamUsage::position}, {StreamFormat::float2, StreamUsage::texcoord0}},
            10, vertices.data());
        indices.set_indices(3, {0, 1, 2, 3, 7, 3, 9, 9, 3, 5});
        atom.geometry = {&geometry};
        atom.indices = &indices;
        atom.first_index = 4;
        atom.primitive_count = 2;
        atom.parameters = &template_source;
        accessor = device.geometry_accessor(&geometry, &indices);
    }

    static InstanceParameters instance_struct(const std::string& element) {
        XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(element));
        InstanceParameters made;
        made.load(parser.root);
        return made;
    }

    // n instances in layer 1 at x = 0, 1, ... with the given sort depths.
    void make_instances(std::size_t n) {
        sources.clear();
        instances.assign(n, IndexedRenderAtom());
        for (std::size_t i = 0; i < n; ++i) {
            sources.push_back(std::make_unique<BatchedSource>(static_cast<float>(i)));
            instances[i].parameters = sources[i].get();
            instances[i].render_layer = 1;
            instances[i].sort_depth = static_cast<float>(i);
        }
    }

    // One scene in which the instances are filed for the pass and drawn.
    std::vector<const wd3d::FrameEvent*> draw(AtomBatcher& batcher, std::int32_t pass = 0) {
        device.present_frame();  // a fresh frame log
        device.begin_scene();
        for (IndexedRenderAtom& instance : instances) batcher.add_instance(&instance, pass);
        batcher.render(&device, pass);
        device.end_scene();
        return device.frame_log().draws();
    }

    InterleavedArchiveGP geometry;
    TopologyArchiveIP indices;
    BatchedSource template_source{0.0f};
    IndexedRenderAtom atom;
    GeometryAccessor* accessor = nullptr;
    std::vector<std::unique_ptr<BatchedSource>> sources;
    std::vector<IndexedRenderAtom> instances;
};

TEST_F(AtomBatching, RenumbersTheAtomsTrianglesOverTheVerticesTheyUse) {
    AtomBatcher batcher(nullptr, atom, accessor, InstanceParameters());
    EXPECT_EQ(batcher.source_vertices(), (std::vector<std::uint16_t>{7, 3, 9, 5}));
    EXPECT_EQ(batcher.remapped_indices(), (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(batcher.unique_vertex_count(), 4);
    EXPECT_EQ(batcher.index_count(), 6);
    EXPECT_EQ(batcher.render_template_name(), idstring("GOURAUD"));
    EXPECT_EQ(batcher.buffer_capacity(), 0);
}

// The batch size is the struct's, capped so that a full batch's vertex
// numbers fit 16 bits, and never below one.
TEST_F(AtomBatching, BatchSizeIsCappedByTheVertexNumbers) {
    struct Case {
        const char* element;
        std::int32_t expected;
    };
    for (const Case& c : {Case{"<instance_struct instances_per_batch='4'/>", 4},
                          Case{"<instance_struct instances_per_batch='100000'/>", 65535 / 10},
                          // Refused where read: the default stays.
                          Case{"<instance_struct instances_per_batch='0'/>", 32},
                          Case{"<instance_struct instances_per_batch='-3'/>", 32}}) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(AtomBatcher(nullptr, atom, accessor, instance_struct(c.element)).instances_per_batch(),
                  c.expected);
    }
}

// Ten instances, four a batch: draws of 4, 4 and 2 instances, buffers laid
// out for 4; each draw sorts at the mean of its instances' depths and
// carries the instances' world matrices in "world_tm".
TEST_F(AtomBatching, TenInstancesFourABatch) {
    AtomBatcher batcher(nullptr, atom, accessor, instance_struct(R"(<instance_struct instances_per_batch="4">
                                               <variable type="world_tm"/></instance_struct>)"));
    batcher.name = idstring("AtomBatcher::mesh::stone");
    make_instances(10);
    const std::vector<const wd3d::FrameEvent*> draws = draw(batcher);
    ASSERT_EQ(draws.size(), 3u);
    const std::vector<std::int32_t> counts{4, 4, 2};
    const std::vector<float> depths{1.5f, 5.5f, 8.5f};
    for (std::size_t d = 0; d < draws.size(); ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(draws[d]->primitive_count, 2 * counts[d]);
        EXPECT_EQ(draws[d]->sort_depth, depths[d]);
        EXPECT_EQ(draws[d]->tag, idstring("AtomBatcher::mesh::stone"));
        EXPECT_TRUE(draws[d]->indexed);
        const auto* drawn = static_cast<const IndexedRenderAtom*>(draws[d]->atom);
        EXPECT_EQ(drawn->vertex_count, 4 * counts[d]);
        auto* arrays = drawn->parameters->parameter_block();
        const std::vector<Matrix4>& world = arrays->matrix4_array(idstring("world_tm"));
        ASSERT_EQ(world.size(), static_cast<std::size_t>(counts[d]));
        EXPECT_EQ(world.back().m[3][0], static_cast<float>(4 * d + world.size() - 1));
    }
    EXPECT_EQ(batcher.batches().size(), 3u);
    EXPECT_EQ(batcher.buffer_capacity(), 4);
    EXPECT_TRUE(batcher.frame_batches().empty());

    // The device's copies: the vertices repeated per instance with the
    // instance number as fourth position component, the triangles offset.
    const wd3d::VertexCopy* vertices = device.vertex_copy(&batcher.geometry());
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->vertex_count, 16);
    ASSERT_EQ(vertices->layout, (VertexLayout{{StreamFormat::float4, StreamUsage::position},
                                              {StreamFormat::float2, StreamUsage::texcoord0}}));
    auto vertex = [&](int n) {
        std::array<float, 6> v{};
        std::memcpy(v.data(), vertices->bytes.data() + 24 * n, sizeof v);
        return v;
    };
    EXPECT_EQ(vertex(0), (std::array<float, 6>{7, 17, 27, 0, 7, -7}));
    EXPECT_EQ(vertex(3), (std::array<float, 6>{5, 15, 25, 0, 5, -5}));
    EXPECT_EQ(vertex(14), (std::array<float, 6>{9, 19, 29, 3, 9, -9}));
    const wd3d::IndexCopy* triangles = device.index_copy(&batcher.indices());
    ASSERT_NE(triangles, nullptr);
    ASSERT_EQ(triangles->indices.size(), 24u);
    EXPECT_EQ(std::vector<std::uint16_t>(triangles->indices.begin() + 6, triangles->indices.begin() + 12),
              (std::vector<std::uint16_t>{4, 5, 6, 6, 5, 7}));

    // The next frame reuses the batches and buffers.
    make_instances(3);
    EXPECT_EQ(draw(batcher).size(), 1u);
    EXPECT_EQ(batcher.batches().size(), 3u);
    EXPECT_EQ(batcher.buffer_capacity(), 4);
}

// An instance whose texture differs from the first instance of every batch
// starts a batch of its own; the batch after it takes the next match.
TEST_F(AtomBatching, DifferentTexturesMakeDifferentDraws) {
    AtomBatcher batcher(
        nullptr, atom, accessor,
        instance_struct(
            R"(<instance_struct><variable type="texture" name="diffuse_texture"/></instance_struct>)"));
    SimpleTexture wood(nullptr);
    SimpleTexture stone(nullptr);
    make_instances(4);
    for (std::size_t i = 0; i < 4; ++i)
        sources[i]->block.set_texture(idstring("diffuse_texture"), i == 1 ? &stone : &wood);
    const std::vector<const wd3d::FrameEvent*> draws = draw(batcher);
    ASSERT_EQ(draws.size(), 2u);
    // The layer sorts the draws by depth: the stone one (depth 1) first.
    EXPECT_EQ(draws[0]->primitive_count, 2);
    EXPECT_EQ(draws[1]->primitive_count, 6);
    auto* second = static_cast<const IndexedRenderAtom*>(draws[0]->atom);
    EXPECT_EQ(second->parameters->parameter_block()->texture_value(idstring("diffuse_texture")), &stone);
    // Render states come from the scope's first instance.
    EXPECT_EQ(second->parameters->rasterizer_sp(), static_cast<RasterizerSP*>(sources[1].get()));
}

// Filing for pass 2 makes scopes 0 to 2, the lower ones empty. Drawing a
// pass stops at the first frame batch without a scope for it. After the
// batches are cleared, the next frame makes them again.
TEST_F(AtomBatching, PassesHaveScopesOfTheirOwn) {
    AtomBatcher batcher(nullptr, atom, accessor,
                        instance_struct("<instance_struct instances_per_batch='2'/>"));
    make_instances(3);
    EXPECT_EQ(draw(batcher, 2).size(), 2u);
    ASSERT_EQ(batcher.batches().size(), 2u);
    EXPECT_EQ(batcher.batches()[0]->scope_count(), 3u);
    EXPECT_TRUE(batcher.batches()[0]->scope(0)->instances.empty());
    EXPECT_TRUE(batcher.batches()[0]->scope(1)->instances.empty());

    batcher.clear_batches();
    EXPECT_TRUE(batcher.batches().empty());
    device.present_frame();
    device.begin_scene();
    for (IndexedRenderAtom& instance : instances) batcher.add_instance(&instance, 0);
    batcher.render(&device, 1);
    device.end_scene();
    EXPECT_TRUE(device.frame_log().draws().empty());
    EXPECT_TRUE(batcher.frame_batches().empty());
}

// Withdrawing finds atoms still filed under a pass that was not drawn, even
// after another pass's render ended the frame's batches; once a frame is
// drawn there is nothing to take back.
TEST_F(AtomBatching, WithdrawFindsAtomsOfAPassNotYetDrawn) {
    AtomBatcher batcher(nullptr, atom, accessor, instance_struct("<instance_struct instances_per_batch='2'/>"));
    make_instances(3);
    device.present_frame();
    device.begin_scene();
    for (IndexedRenderAtom& instance : instances) batcher.add_instance(&instance, 0);
    batcher.render(&device, 1);
    batcher.withdraw(&instances[1], &instances[2]);
    const auto filed = [&] {
        std::vector<const IndexedRenderAtom*> atoms;
        for (const auto& batch : batcher.batches())
            atoms.insert(atoms.end(), batch->scope(0)->instances.begin(), batch->scope(0)->instances.end());
        return atoms;
    };
    EXPECT_EQ(filed(), (std::vector<const IndexedRenderAtom*>{&instances[0], &instances[2]}));

    batcher.clear_batches();
    EXPECT_EQ(draw(batcher).size(), 2u);
    batcher.withdraw(&instances[0], &instances[0] + instances.size());
    EXPECT_TRUE(filed().empty());
}

}  // namespace
}  // namespace kvr::test
