#include "render/model/topology.h"

#include <gtest/gtest.h>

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
using test::topology_record;

// Two quads of four vertices each: the first two vertices of each quad
// share a smoothing run, then the bit changes.
const std::vector<std::uint16_t> two_quads = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
const std::vector<std::uint8_t> runs = {0, 0, 1, 1, 2, 2, 3, 3};

void load(Topology& topology, const std::string& bytes) {
    Archive in = archive_over(bytes, "mesh.torvan");
    ReferenceMap references;
    topology.load(in, references);
}

std::string save(const PersistentObject& object) {
    Archive out = growable_archive();
    ReferenceMap references;
    object.save(out, references);
    return bytes_of(out);
}

TEST(Topology, IndicesAndSmoothingFlagsRoundTrip) {
    const Topology fresh(3, 4);
    EXPECT_EQ(fresh.indices, (std::vector<std::uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(fresh.index_count, 4);
    EXPECT_TRUE(fresh.smoothing_flags.empty());
    EXPECT_EQ(fresh.type_id(), 0x4c507a13u);
    EXPECT_TRUE(fresh.is_kind_of(0x2eb43c77));

    Topology topology;
    const std::string record = topology_record(3, two_quads, runs, "mesh");
    load(topology, record);
    EXPECT_EQ(topology.primitive_kind, 3);
    EXPECT_EQ(topology.indices, two_quads);
    EXPECT_EQ(topology.index_count, 12);
    EXPECT_EQ(topology.smoothing_flags, runs);
    EXPECT_EQ(topology.name(), script::idstring("mesh"));
    EXPECT_EQ(save(topology), record);

    Topology unnamed;  // a file that ends after the flags
    load(unnamed, topology_record(3, two_quads, runs, nullptr));
    EXPECT_EQ(unnamed.name(), script::idstring());
    EXPECT_EQ(unnamed.smoothing_flags, runs);
}

TEST(Topology, ReleasedIndicesAreNotSaved) {
    Topology topology;
    load(topology, topology_record(3, two_quads, runs));
    topology.discard_after_upload = false;
    topology.release_system_copy();
    EXPECT_EQ(topology.indices, two_quads);
    topology.discard_after_upload = true;
    topology.release_system_copy();
    EXPECT_TRUE(topology.indices.empty());
    EXPECT_EQ(topology.index_count, 12);  // producers still report it
    EXPECT_EQ(topology.smoothing_flags, runs);
    EXPECT_EQ(save(topology), topology_record(3, {}, runs));
}

TEST(Topology, CountsPastTheEndAreRefused) {
    const std::string past_end = "Archive::checked_read() Attempt to read past end of archive 'mesh.torvan'";
    const std::string records[] = {
        test::RecordBytes().u32(3).u32(0x7FFFFFFF).u16(1),
        test::RecordBytes().u32(3).u32(1).u16(0).u32(0xFFFFFFFF),
    };
    for (const std::string& record : records) {
        Topology topology;
        load(topology, topology_record(3, two_quads, runs));
        EXPECT_EQ(error_text([&] { load(topology, record); }), past_end);
        EXPECT_EQ(topology.indices, two_quads);
        EXPECT_EQ(topology.smoothing_flags, runs);
    }
}

TEST(Topology, IndexCheckNamesTheFile) {
    EXPECT_NO_THROW(check_indices(two_quads, 8, "Model", "crate.torvan"));
    EXPECT_EQ(error_text([&] { check_indices(two_quads, 7, "Model", "crate.torvan"); }),
              "[Model] Index 7 at position 11 points past the 7 vertices of crate.torvan");
}

TEST(TopologyIP, WritesTheRangeAsked) {
    Topology topology(3, 12);
    topology.indices = two_quads;
    TopologyIP producer(&topology);
    EXPECT_EQ(producer.type_id(), 0x03b634bdu);
    EXPECT_TRUE(producer.is_kind_of(0x7c0d26dd));
    EXPECT_EQ(producer.topology(), &topology);
    EXPECT_EQ(producer.storage_kind(), 0);
    std::int32_t kind = 0, count = 0;
    producer.index_layout(kind, count);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(count, 12);

    std::uint16_t out[4] = {9, 9, 9, 9};
    producer.write_indices(out, 6, 3);
    EXPECT_EQ((std::vector<std::uint16_t>(out, out + 4)), (std::vector<std::uint16_t>{4, 5, 6, 9}));
    producer.write_indices(out, 10, 4);  // past what the topology holds: zeros
    EXPECT_EQ((std::vector<std::uint16_t>(out, out + 4)), (std::vector<std::uint16_t>{6, 7, 0, 0}));
}

using TopologyIPTest = test::ModelTest;

TEST_F(TopologyIPTest, TwoProducersKeepTheIndicesUntilBothUploaded) {
    constexpr std::uint32_t topology_id = Topology::class_id;
    constexpr std::uint32_t ip_id = TopologyIP::class_id;
    const std::string file =
        archive_of({archive_record(topology_id, 1, topology_record(3, two_quads, runs, "mesh")),
                    archive_record(ip_id, 2, test::RecordBytes().u32(1)),
                    archive_record(ip_id, 3, test::RecordBytes().u32(1))});
    ObjectDatabase db;
    load(db, file);
    auto* topology = dynamic_cast<Topology*>(db.objects().at(0));
    auto* first = dynamic_cast<TopologyIP*>(db.objects().at(1));
    auto* second = dynamic_cast<TopologyIP*>(db.objects().at(2));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->topology(), topology);
    EXPECT_EQ(topology->pending_uploads, 2);
    EXPECT_EQ(save(db), file);

    device.acquire_index_producer(first);
    EXPECT_EQ(topology->indices, two_quads);
    device.acquire_index_producer(second);
    EXPECT_TRUE(topology->indices.empty());
    EXPECT_EQ(device.index_copy(second)->indices, two_quads);
    EXPECT_EQ(device.index_copy(first)->indices, two_quads);
}

}  // namespace
}  // namespace kvr
