#include "render/geometry_producer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/render_system.h"
#include "render/render_test_support.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

TEST(GeometryProducer, IdsKindsAndDefaults) {
    test::NumberedGeometry first(1);
    test::NumberedGeometry second(1);
    test::CountingIndices indices(3);
    EXPECT_EQ(second.instance_id, first.instance_id + 1);
    EXPECT_EQ(indices.instance_id, second.instance_id + 1);  // one counter for both kinds

    EXPECT_EQ(first.type_id(), 0x5b504537u);
    EXPECT_TRUE(first.is_kind_of(0x5b504537));
    EXPECT_TRUE(first.is_kind_of(0x2eb43c77));  // PersistentObject
    EXPECT_TRUE(first.is_kind_of(0x63be3013));  // Clonable
    EXPECT_FALSE(first.is_kind_of(0x7c0d26dd));
    EXPECT_EQ(indices.type_id(), 0x7c0d26ddu);
    EXPECT_TRUE(indices.is_kind_of(0x2eb43c77));

    EXPECT_EQ(first.geometry(), nullptr);
    EXPECT_EQ(first.mutable_geometry(), nullptr);
    EXPECT_EQ(first.topology(), nullptr);
    EXPECT_EQ(first.mutable_topology(), nullptr);
    EXPECT_EQ(indices.topology(), nullptr);
    EXPECT_EQ(first.clone(), nullptr);  // producers are shared unless a kind copies itself
    EXPECT_EQ(test::error_text([&] { first.set_geometry(nullptr); }),
              "[GeometryProducer] Cant set geometry to this type of GeometryProducer.");
    EXPECT_EQ(test::error_text([&] { first.set_topology(nullptr); }),
              "[GeometryProducer] Cant set topology to this type of GeometryProducer.");
}

TEST(GeometryProducer, CopyKeepsIdentityButNotTheDeviceResource) {
    test::NumberedGeometry source(2);
    source.set_name(script::idstring("hull"));
    source.version = 7;
    source.device_resource = &source;
    const test::NumberedGeometry copy(source);
    EXPECT_EQ(copy.name(), script::idstring("hull"));
    EXPECT_EQ(copy.version, 7u);
    EXPECT_EQ(copy.instance_id, source.instance_id);
    EXPECT_EQ(copy.device_resource, nullptr);
    source.device_resource = nullptr;
}

TEST(GeometryProducer, DestructionReleasesFromTheDevice) {
    RenderSystem system("");
    test::RecordingDevice device;
    system.set_device(&device);
    std::vector<std::string> expected;
    {
        test::NumberedGeometry geometry(1);
        test::CountingIndices indices(3);
        expected = {test::RecordingDevice::line("release_index_producer", &indices),
                    test::RecordingDevice::line("release_geometry_producer", &geometry)};
    }
    EXPECT_EQ(device.calls, expected);
    system.set_device(nullptr);
}

}  // namespace
}  // namespace kvr
