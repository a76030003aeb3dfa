#include "render/d3d9/d3d_geometry_accessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/render_test_support.h"

namespace kvr::wd3d {
namespace {

const std::vector<Vector3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<std::uint16_t> two_triangles = {0, 1, 2, 0, 2, 3};

std::vector<Vector3> positions_of(GeometryAccessor& accessor) {
    const StreamView view = accessor.streams()->find(StreamUsage::position);
    std::vector<Vector3> points(view.count);
    for (std::uint32_t i = 0; i < view.count; ++i) std::memcpy(&points[i], view.element(i), sizeof(Vector3));
    return points;
}

std::vector<std::uint16_t> indices_of(GeometryAccessor& accessor) {
    const IndexRecord* record = accessor.indices();
    if (record == nullptr) return {};
    return {record->indices, record->indices + record->index_count};
}

class D3DGeometryAccessorTest : public ::testing::Test {
protected:
    D3DGeometryAccessorTest() { system.set_device(&device); }

    RenderSystem system{""};
    D3DRenderDevice device;
};

TEST_F(D3DGeometryAccessorTest, ReadsBackWhatTheProducersWrote) {
    test::PointGeometry geometry(square);
    test::ListIndices indices(two_triangles);
    GeometryAccessor* accessor = device.geometry_accessor(&geometry, &indices);
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(device.geometry_accessor(&geometry, &indices), accessor);  // one per pair
    EXPECT_NE(device.geometry_accessor(&geometry, nullptr), accessor);
    EXPECT_EQ(device.accessor_count(), 2u);
    EXPECT_EQ(accessor->reference_count(), 1);  // the cache's
    EXPECT_EQ(geometry.writes, 1);              // acquired for it, once

    ASSERT_TRUE(accessor->has_indices());
    EXPECT_EQ(indices_of(*accessor), two_triangles);
    EXPECT_EQ(accessor->indices()->primitive_kind, 3u);
    EXPECT_EQ(accessor->indices()->first_index, 0u);
    ASSERT_TRUE(accessor->has_streams());
    EXPECT_EQ(*accessor->vertex_layout(), (VertexLayout{{StreamFormat::float3, StreamUsage::position}}));
    EXPECT_EQ(positions_of(*accessor), square);
    EXPECT_TRUE(accessor->provide_stream(StreamUsage::position));
    EXPECT_FALSE(accessor->provide_stream(StreamUsage::normal));
    EXPECT_EQ(device.geometry_accessor(nullptr, nullptr), nullptr);
}

TEST_F(D3DGeometryAccessorTest, ProducersWithoutABufferAreAskedDirectly) {
    test::PointGeometry geometry(square, 1);
    test::ListIndices indices(two_triangles, 1);
    GeometryAccessor* accessor = device.geometry_accessor(&geometry, &indices);
    EXPECT_EQ(indices_of(*accessor), two_triangles);
    EXPECT_FALSE(accessor->has_streams());  // loaded on request
    EXPECT_EQ(geometry.writes, 0);
    EXPECT_TRUE(accessor->provide_stream(StreamUsage::position));
    EXPECT_TRUE(accessor->provide_stream(StreamUsage::position));
    EXPECT_EQ(geometry.writes, 1);
    EXPECT_EQ(positions_of(*accessor), square);
}

TEST_F(D3DGeometryAccessorTest, ADynamicProducerIsShownAtItsVersion) {
    test::PointGeometry geometry(square, 2);
    GeometryAccessor* accessor = device.geometry_accessor(&geometry, nullptr);
    geometry.points[2] = {5, 5, 5};
    EXPECT_EQ(device.geometry_accessor(&geometry, nullptr), accessor);
    EXPECT_EQ(positions_of(*accessor)[2], Vector3(1, 1, 0));  // same version: the copy stands
    ++geometry.version;
    EXPECT_EQ(device.geometry_accessor(&geometry, nullptr), accessor);
    EXPECT_EQ(positions_of(*accessor)[2], Vector3(5, 5, 5));
}

TEST_F(D3DGeometryAccessorTest, AHeldAccessorOutlivesItsProducer) {
    auto geometry = std::make_unique<test::PointGeometry>(square);
    test::ListIndices indices(two_triangles);
    GeometryAccessorRef held(device.geometry_accessor(geometry.get(), &indices));
    EXPECT_EQ(held->reference_count(), 2);
    device.geometry_accessor(geometry.get(), nullptr);  // cached, held by nobody else

    geometry.reset();  // released through the render system
    EXPECT_EQ(device.accessor_count(), 0u);
    EXPECT_EQ(held->reference_count(), 1);
    EXPECT_EQ(positions_of(*held.get()), square);  // the data it showed stays
    EXPECT_EQ(indices_of(*held.get()), two_triangles);
    EXPECT_TRUE(held->provide_stream(StreamUsage::position));

    // A new pair gets a new accessor; the device's release drops it too.
    test::PointGeometry other(square);
    GeometryAccessorRef second(device.geometry_accessor(&other, &indices));
    EXPECT_NE(second.get(), held.get());
    device.release_device();
    EXPECT_EQ(device.accessor_count(), 0u);
    EXPECT_EQ(second->reference_count(), 1);
    EXPECT_EQ(positions_of(*second.get()), square);
}

}  // namespace
}  // namespace kvr::wd3d
