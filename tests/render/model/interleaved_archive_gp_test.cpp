#include "render/model/interleaved_archive_gp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "render/model/topology_ip.h"
#include "script/value_test_support.h"
#include "utility/objects/reference_map.h"

namespace kvr {
namespace {

using script::test::error_text;
using test::archive_of;
using test::archive_over;
using test::archive_record;
using test::bytes_of;
using test::growable_archive;
using test::interleaved_record;
using test::topology_archive_record;

constexpr std::uint32_t gp_id = InterleavedArchiveGP::class_id;
constexpr std::uint32_t archive_ip_id = TopologyArchiveIP::class_id;
// Position and normal, two vertices.
const test::Elements position_normal = {{3, 1}, {3, 2}};
const std::vector<float> two_vertices = {1, 2, 3, 0, 0, 1, 4, 5, 6, 0, 1, 0};

std::vector<float> floats_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

using InterleavedArchiveGPTest = test::ModelTest;

TEST_F(InterleavedArchiveGPTest, VerticesAndIndicesGoStraightIntoTheDevice) {
    const std::string vertices = interleaved_record("mesh", 2, position_normal, two_vertices);
    const std::string indices = topology_archive_record("mesh_ip", 3, {0, 1, 1, 0, 1, 0});
    // Each straight from its own record; the archive is left after the data.
    InterleavedArchiveGP gp;
    Archive in = archive_over(vertices + "next");
    ReferenceMap references;
    gp.load(in, references);
    EXPECT_EQ(in.position(), static_cast<std::int64_t>(vertices.size()));
    EXPECT_EQ(gp.name(), script::idstring("mesh"));
    EXPECT_EQ(gp.vertex_data(), nullptr);
    const wd3d::VertexCopy* copy = device.vertex_copy(&gp);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->layout, (VertexLayout{{StreamFormat::float3, StreamUsage::position},
                                          {StreamFormat::float3, StreamUsage::normal}}));
    EXPECT_EQ(copy->vertex_count, 2);
    EXPECT_EQ(floats_of(copy->bytes), two_vertices);

    // Through an object archive, which is how model files hold them.
    ObjectDatabase db;
    load(db, archive_of({archive_record(gp_id, 1, vertices), archive_record(archive_ip_id, 2, indices)}));
    auto* loaded_gp = dynamic_cast<InterleavedArchiveGP*>(db.objects().at(0));
    auto* loaded_ip = dynamic_cast<TopologyArchiveIP*>(db.objects().at(1));
    ASSERT_NE(loaded_ip, nullptr);
    EXPECT_EQ(floats_of(device.vertex_copy(loaded_gp)->bytes), two_vertices);
    const wd3d::IndexCopy* index_copy = device.index_copy(loaded_ip);
    ASSERT_NE(index_copy, nullptr);
    EXPECT_EQ(index_copy->primitive_kind, 3);
    EXPECT_EQ(index_copy->indices, (std::vector<std::uint16_t>{0, 1, 1, 0, 1, 0}));
    EXPECT_EQ(loaded_ip->index_data(), nullptr);
    std::int32_t kind = 0, count = 0;
    loaded_ip->index_layout(kind, count);
    EXPECT_EQ(count, 6);

    // What went to the device is not kept, so it cannot be saved.
    EXPECT_EQ(error_text([&] { save(db); }),
              "[InterleavedArchiveGP] The vertices of 'mesh' went to the render device; it cannot be saved");
}

TEST_F(InterleavedArchiveGPTest, WithoutADeviceTheDataWaitsForOne) {
    system.set_device(nullptr);
    const std::string vertices = interleaved_record("mesh", 2, position_normal, two_vertices);
    const std::string indices = topology_archive_record("mesh_ip", 4, {0, 1, 1});
    ObjectDatabase db;
    const std::string file =
        archive_of({archive_record(gp_id, 1, vertices), archive_record(archive_ip_id, 2, indices)});
    load(db, file);
    EXPECT_EQ(save(db), file);  // kept, so it saves

    auto* gp = dynamic_cast<InterleavedArchiveGP*>(db.objects().at(0));
    auto* ip = dynamic_cast<TopologyArchiveIP*>(db.objects().at(1));
    ASSERT_NE(gp->vertex_data(), nullptr);
    system.set_device(&device);
    device.acquire_geometry_producer(gp);
    device.acquire_index_producer(ip);
    EXPECT_EQ(floats_of(device.vertex_copy(gp)->bytes), two_vertices);
    EXPECT_EQ(device.index_copy(ip)->indices, (std::vector<std::uint16_t>{0, 1, 1}));
    EXPECT_EQ(device.index_copy(ip)->primitive_kind, 4);
    EXPECT_EQ(gp->vertex_data(), nullptr);  // the device has them now
    EXPECT_EQ(ip->index_data(), nullptr);
}

TEST_F(InterleavedArchiveGPTest, BadHeadersAreRefusedBeforeTheUpload) {
    const std::string past_end = "Archive::checked_read() Attempt to read past end of archive 'bad.torvan'";
    struct Case {
        const char* what;
        std::uint32_t type;
        std::string record;
        std::string error;
    };
    const Case cases[] = {
        {"unknown format", gp_id, interleaved_record("m", 2, {{3, 1}, {12, 2}}, two_vertices),
         "[InterleavedArchiveGP] Unknown vertex format 12 in bad.torvan"},
        {"more vertices than bytes", gp_id, interleaved_record("m", 3, position_normal, two_vertices),
         past_end},
        {"element count past the end", gp_id, test::RecordBytes().text("m").u32(1).u32(0x20000000), past_end},
        {"vertices without a stream", gp_id, interleaved_record("m", 9500000, {}, {}),
         "[InterleavedArchiveGP] 9500000 vertices without a stream in bad.torvan"},
        {"more indices than bytes", archive_ip_id,
         test::RecordBytes().text("i").u32(3).u32(4).u16(0).u16(1).u16(2), past_end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectDatabase db;
        EXPECT_EQ(
            error_text([&] { load(db, archive_of({archive_record(c.type, 1, c.record)}), "bad.torvan"); }),
            c.error);
        EXPECT_EQ(db.size(), 0u);
        EXPECT_EQ(device.resource_count(), 0);  // nothing reached the device
    }
}

}  // namespace
}  // namespace kvr
