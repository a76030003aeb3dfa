#include "render/model/model_instance_group.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "model_test_support.h"
#include "scene/object_3d.h"

namespace kvr::test {
namespace {

using script::idstring;

// A model over one mesh: `vertex_count` vertices with the given elements
// (floats only), element value = 100 x vertex + 10 x element + component,
// and the triangles' indices. It hangs under a parent, moved away.
struct GroupedMesh {
    GroupedMesh(const VertexLayout& layout, std::int32_t vertex_count,
                const std::vector<std::uint16_t>& indices) {
        std::vector<float> data;
        for (std::int32_t v = 0; v < vertex_count; ++v) {
            for (std::size_t e = 0; e < layout.size(); ++e) {
                const std::uint32_t floats = stream_format_size(layout[e].format) / 4;
                for (std::uint32_t c = 0; c < floats; ++c)
                    data.push_back(
                        static_cast<float>(100 * v + 10 * static_cast<int>(e) + static_cast<int>(c)));
            }
        }
        vertices.set_vertices(layout, static_cast<std::uint32_t>(vertex_count), data.data());
        triangles.set_indices(3, indices);
        IndexedRenderAtom atom;
        atom.render_layer = 1;
        atom.geometry = {&vertices};
        atom.indices = &triangles;
        atom.primitive_count = static_cast<std::int32_t>(indices.size() / 3);
        atom.vertex_count = vertex_count;
        model.set_groups({atom}, nullptr, {0});
        model.set_parent(&parent);
        model.set_local_position({5.0f, 5.0f, 5.0f});
        model.apply_animation();
    }

    InterleavedArchiveGP vertices;
    TopologyArchiveIP triangles;
    Object3D parent;
    Model model;
};

// Turns x into y, then moves by (tx, 0, 0).
Matrix4 turn_and_move(float tx) {
    Matrix4 m;
    m.m[0][0] = 0.0f;
    m.m[0][1] = 1.0f;
    m.m[1][0] = -1.0f;
    m.m[1][1] = 0.0f;
    m.m[3][0] = tx;
    return m;
}

class InstanceGroup : public ModelTest {
protected:
    // The floats of vertex v of the group's last written buffer.
    std::vector<float> written(ModelInstanceGroup& group, std::int32_t v) {
        const wd3d::VertexCopy* copy = device.vertex_copy(&group.geometry_producer());
        const std::uint32_t size = layout_size(copy->layout);
        std::vector<float> floats(size / 4);
        std::memcpy(floats.data(), copy->bytes.data() + static_cast<std::size_t>(v) * size, size);
        return floats;
    }
    void draw(ModelInstanceGroup& group) {
        device.present_frame();  // a fresh frame log
        device.begin_scene();
        group.render(&device);
        device.end_scene();
    }
};

// Two lists of 3 and 2 matrices: five copies in list order, positions and
// normals turned (normals not moved), other streams repeated; the indices
// repeated per copy, offset by the vertex count; one draw.
TEST_F(InstanceGroup, CopiesTakeTheListsMatricesInOrder) {
    GroupedMesh mesh({{StreamFormat::float3, StreamUsage::position},
                      {StreamFormat::float3, StreamUsage::normal},
                      {StreamFormat::float2, StreamUsage::texcoord0}},
                     3, {0, 1, 2});
    ModelInstanceGroup group(mesh.model);
    // The source now stands alone at the origin.
    EXPECT_EQ(mesh.model.parent(), nullptr);
    EXPECT_EQ(mesh.model.world_transform().m[3][0], 0.0f);

    std::vector<Matrix4> first{turn_and_move(0), turn_and_move(1000), turn_and_move(2000)};
    std::vector<Matrix4> second{turn_and_move(3000), turn_and_move(4000)};
    group.add_source(&first);
    group.add_source(&second);
    EXPECT_EQ(group.instance_count(), 5);
    draw(group);
    const std::vector<const wd3d::FrameEvent*> draws = device.frame_log().draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->primitive_count, 5);
    EXPECT_EQ(draws[0]->tag, idstring("ModelInstanceGroup"));

    // Vertex 1 of copy 4: position (100, 101, 102) turned and moved by 4000,
    // normal (110, 111, 112) turned only, texcoord as it was.
    EXPECT_EQ(written(group, 4 * 3 + 1), (std::vector<float>{3899, 100, 102, -111, 110, 112, 120, 121}));
    EXPECT_EQ(written(group, 0), (std::vector<float>{-1, 0, 2, -11, 10, 12, 20, 21}));
    EXPECT_EQ(device.frame_indices(),
              (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));

    // Removing a list takes its copies away; a list not in the group
    // changes nothing; an empty group draws nothing.
    group.remove_source(&first);
    std::vector<Matrix4> stranger{turn_and_move(0)};
    group.remove_source(&stranger);
    EXPECT_EQ(group.instance_count(), 2);
    draw(group);
    EXPECT_EQ(written(group, 0), (std::vector<float>{2999, 0, 2, -11, 10, 12, 20, 21}));
    group.remove_source(&second);
    draw(group);
    EXPECT_TRUE(device.frame_log().draws().empty());
}

// With 300 indices a group draws at most 65535 / 300 = 218 copies.
TEST_F(InstanceGroup, CopiesStopAtSixteenBitIndices) {
    std::vector<std::uint16_t> indices;
    for (int i = 0; i < 100; ++i) indices.insert(indices.end(), {0, 1, 2});
    GroupedMesh mesh({{StreamFormat::float3, StreamUsage::position}}, 3, indices);
    ModelInstanceGroup group(mesh.model);
    std::vector<Matrix4> many(300);
    group.add_source(&many);
    EXPECT_EQ(group.instance_count(), 218);
    draw(group);
    ASSERT_EQ(device.frame_log().draws().size(), 1u);
    EXPECT_EQ(device.frame_log().draws()[0]->primitive_count, 218 * 100);
}

// 300 vertices under one triangle: the index count would allow 21845
// copies, but copy 219's vertex numbers pass 16 bits, so 65536 / 300 = 218
// are drawn, each triangle on its own copy's vertices.
TEST_F(InstanceGroup, CopiesStopWhereTheirVertexNumbersLeaveSixteenBits) {
    GroupedMesh mesh({{StreamFormat::float3, StreamUsage::position}}, 300, {0, 1, 299});
    ModelInstanceGroup group(mesh.model);
    std::vector<Matrix4> many(1000);
    group.add_source(&many);
    EXPECT_EQ(group.instance_count(), 218);
    draw(group);
    ASSERT_EQ(device.frame_log().draws().size(), 1u);
    EXPECT_EQ(device.frame_log().draws()[0]->primitive_count, 218);
    const std::vector<std::uint16_t> indices = device.frame_indices();
    ASSERT_EQ(indices.size(), 218u * 3);
    EXPECT_EQ(indices[217 * 3], 217 * 300);
    EXPECT_EQ(indices[217 * 3 + 2], 217 * 300 + 299);
}

// Without normals only the positions turn; tangent frames drawn with an
// ordinary template repeat as they are.
TEST_F(InstanceGroup, OnlyPositionsAndNormalsTurnForOrdinaryMethods) {
    GroupedMesh mesh({{StreamFormat::float3, StreamUsage::position},
                      {StreamFormat::float3, StreamUsage::tangent},
                      {StreamFormat::float3, StreamUsage::binormal}},
                     2, {0, 1, 1});
    ModelInstanceGroup group(mesh.model);
    std::vector<Matrix4> one{turn_and_move(0)};
    group.add_source(&one);
    draw(group);
    EXPECT_EQ(written(group, 1), (std::vector<float>{-101, 100, 102, 110, 111, 112, 120, 121, 122}));
}

TEST(VertexStreamCopies, RepeatingFillsTheDestination) {
    std::array<float, 4> source{0, 1, 2, 3};
    std::array<float, 10> destination{};
    StreamView from{
        0, 4, 4, reinterpret_cast<std::uint8_t*>(source.data()), StreamFormat::float1, StreamUsage::texcoord0,
        0};
    StreamView to{0,
                  4,
                  10,
                  reinterpret_cast<std::uint8_t*>(destination.data()),
                  StreamFormat::float1,
                  StreamUsage::texcoord0,
                  0};
    VertexStreams::fill_repeating<4>(to, from, true);
    EXPECT_EQ(destination, (std::array<float, 10>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));

    // Without repeat the source's count, never more than the destination
    // holds; through copy_vertex_streams only the usages both sides have.
    std::array<float, 10> fresh{};
    VertexStreams in;
    in.views = {from,
                {0, 4, 4, reinterpret_cast<std::uint8_t*>(source.data()), StreamFormat::float1,
                 StreamUsage::color0, 0}};
    VertexStreams out;
    out.views = {{0, 4, 3, reinterpret_cast<std::uint8_t*>(fresh.data()), StreamFormat::float1,
                  StreamUsage::texcoord0, 0}};
    copy_vertex_streams(out, in, false);
    EXPECT_EQ(fresh, (std::array<float, 10>{0, 1, 2, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace kvr::test
