// Geometries built in memory and what a producer writes from them, read
// back by usage: the pieces of the tests of the producers that derive
// vertex data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "render/geometry_producer.h"
#include "render/model/geometry.h"
#include "render/model/topology.h"
#include "render/vertex_streams.h"
#include "utility/math/math_types.h"

namespace kvr::test {

// One stream of a geometry: its element and the floats of all vertices,
// or, for bone indices, their bytes.
struct StreamData {
    StreamData(VertexElement e, std::vector<float> f) : element(e), floats(std::move(f)) {}
    static StreamData of_bytes(VertexElement e, std::vector<std::uint8_t> b) {
        StreamData s(e, {});
        s.bytes = std::move(b);
        return s;
    }

    VertexElement element;
    std::vector<float> floats;
    std::vector<std::uint8_t> bytes;
};

inline std::unique_ptr<Geometry> make_geometry(std::uint32_t vertex_count,
                                               const std::vector<StreamData>& streams) {
    auto geometry = std::make_unique<Geometry>();
    VertexLayout layout;
    for (const StreamData& s : streams) layout.push_back(s.element);
    geometry->set_layout(vertex_count, layout);
    VertexStreams views;
    view_geometry(views, *geometry);
    for (std::size_t k = 0; k < streams.size(); ++k) {
        const StreamData& s = streams[k];
        std::uint8_t* at = views.views[k].element(0);
        if (!s.bytes.empty()) {
            std::memcpy(at, s.bytes.data(), s.bytes.size());
        } else {
            std::memcpy(at, s.floats.data(), s.floats.size() * sizeof(float));
        }
    }
    return geometry;
}

inline std::unique_ptr<Topology> make_topology(std::vector<std::uint16_t> indices,
                                               std::vector<std::uint8_t> flags) {
    auto topology = std::make_unique<Topology>(0, static_cast<std::int32_t>(indices.size()));
    topology->indices = std::move(indices);
    topology->smoothing_flags = std::move(flags);
    return topology;
}

// The vertices a producer writes, as the device would ask for them.
struct Written {
    explicit Written(GeometryProducer& producer) {
        producer.vertex_layout(layout, count);
        bytes.assign(std::size_t(layout_size(layout)) * static_cast<std::size_t>(count), 0xcd);
        producer.write_vertices(bytes.data(), 0, count);
        views.view_interleaved(layout, bytes.data(), static_cast<std::uint32_t>(count));
    }

    Vector3 v3(StreamUsage usage, std::uint32_t i) const {
        Vector3 v;
        std::memcpy(&v, views.find(usage).element(i), sizeof v);
        return v;
    }
    Vector2 v2(StreamUsage usage, std::uint32_t i) const {
        Vector2 v;
        std::memcpy(&v, views.find(usage).element(i), sizeof v);
        return v;
    }

    VertexLayout layout;
    std::int32_t count = 0;
    std::vector<std::uint8_t> bytes;
    VertexStreams views;
};

inline ::testing::AssertionResult near3(const Vector3& actual, const Vector3& expected,
                                        float tolerance = 1e-4f) {
    const Vector3 d = actual - expected;
    if (std::abs(d.x) <= tolerance && std::abs(d.y) <= tolerance && std::abs(d.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not (" << expected.x << ", "
           << expected.y << ", " << expected.z << ")";
}

inline ::testing::AssertionResult near2(const Vector2& actual, const Vector2& expected,
                                        float tolerance = 1e-5f) {
    if (std::abs(actual.x - expected.x) <= tolerance && std::abs(actual.y - expected.y) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x << ", " << expected.y << ")";
}

constexpr VertexElement element(StreamFormat format, StreamUsage usage) { return {format, usage}; }

}  // namespace kvr::test
