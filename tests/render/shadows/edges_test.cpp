// Edge lists, author tags and the caster's record.
#include "render/shadows/edges.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "render/shadows/shadow_caster.h"
#include "render/shadows/shadow_test_support.h"
#include "support/record_bytes.h"
#include "utility/objects/reference_map.h"

namespace kvr::test {
namespace {

RecordBytes& put_edge(RecordBytes& r, std::uint32_t t0, std::uint32_t t1, std::uint16_t a, std::uint16_t b) {
    return r.u32(t0).u32(t1).u16(a).u16(b);
}

TEST(Edges, LoadSortsByAllFourFieldsAndSavesTheStoredBytes) {
    RecordBytes loaded;
    loaded.text("box.Edges").u32(4);
    put_edge(loaded, 7, 1, 0, 0);
    put_edge(loaded, 2, 9, 4, 1);
    put_edge(loaded, 2, 5, 3, 3);
    put_edge(loaded, 2, 5, 1, 8);
    Edges edges;
    ReferenceMap references;
    Archive in = archive_over(loaded);
    edges.load(in, references);
    edges.finish_load();
    EXPECT_EQ(edges.edges, (std::vector<EdgeRecord>{{2, 5, 1, 8, 0}, {2, 5, 3, 3, 0}, {2, 9, 4, 1, 0}, {7, 1, 0, 0, 0}}));

    RecordBytes sorted;
    sorted.text("box.Edges").u32(4);
    for (const auto& [t0, t1, a, b] : {std::tuple{2u, 5u, 1, 8}, {2u, 5u, 3, 3}, {2u, 9u, 4, 1}, {7u, 1u, 0, 0}})
        put_edge(sorted, t0, t1, static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b));
    Archive out = growable_archive();
    edges.save(out, references);
    EXPECT_EQ(bytes_of(out), sorted.str());

    edges.release_data();
    EXPECT_EQ(edges.edges.capacity(), 0u);
    Archive empty = growable_archive();
    edges.save(empty, references);
    EXPECT_EQ(bytes_of(empty), RecordBytes().text("box.Edges").u32(0).str());
}

TEST(Edges, ADamagedRecordGetsTheArchivesErrorNamingTheFile) {
    // Three edges announced, one and a half stored; a count no file could hold.
    RecordBytes cut;
    put_edge(cut.text("e").u32(3), 0, 1, 2, 3).u32(4);
    const std::string huge = RecordBytes().text("e").u32(0xFFFFFFFF);
    for (const std::string& bytes : {cut.str(), huge}) {
        Edges edges;
        edges.edges = {{1, 2, 3, 4, 0}};
        ReferenceMap references;
        Archive in = archive_over(bytes, "crate.torvan");
        try {
            edges.load(in, references);
            FAIL() << "loaded";
        } catch (const std::range_error& error) {
            EXPECT_NE(std::string(error.what()).find("crate.torvan"), std::string::npos) << error.what();
        }
        // Nothing half read replaces what the list held.
        EXPECT_EQ(edges.edges.size(), 1u);
    }
}

TEST(AuthorTag, KeepsItsTextsAndNumberAndIgnoresTheFormatWord) {
    const std::string record = RecordBytes().text("tag").text("first").text("second").u32(42).u32(0x04031D5F);
    AuthorTag tag;
    ReferenceMap references;
    Archive in = archive_over(record);
    tag.load(in, references);
    EXPECT_EQ(tag.first_text, "first");
    EXPECT_EQ(tag.second_text, "second");
    EXPECT_EQ(tag.number, 42u);
    Archive out = growable_archive();
    tag.save(out, references);
    EXPECT_EQ(bytes_of(out), record);
}

using CasterRecord = ShadowTest;

TEST_F(CasterRecord, KeepsTheOrderOfItsFiveReferences) {
    CasterMesh mesh(cube_points(1.0f), cube_indices);
    ReferenceMap saving;
    // Ids in an order unlike the record's, so that a swap shows.
    const std::uint32_t model = saving.id_of(&mesh.model, true);
    const std::uint32_t normals = saving.id_of(&mesh.normals, true);
    const std::uint32_t geometry = saving.id_of(&mesh.geometry, true);
    const std::uint32_t edges = saving.id_of(&mesh.edges, true);
    const std::uint32_t indices = saving.id_of(&mesh.indices, true);
    Archive out = growable_archive();
    mesh.caster.save(out, saving);
    const std::string bytes = bytes_of(out);
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(bytes.size() - 20),
              RecordBytes().u32(geometry).u32(indices).u32(model).u32(edges).u32(normals).str());

    ShadowCaster loaded;
    ReferenceMap loading;
    Archive in = archive_over(bytes);
    loaded.load(in, loading);
    loading.register_ref(geometry, &mesh.geometry);
    loading.register_ref(indices, &mesh.indices);
    loading.register_ref(model, &mesh.model);
    loading.register_ref(edges, &mesh.edges);
    loading.register_ref(normals, &mesh.normals);
    EXPECT_EQ(loaded.geometry_producer, &mesh.geometry);
    EXPECT_EQ(loaded.index_producer, &mesh.indices);
    EXPECT_EQ(loaded.model, &mesh.model);
    EXPECT_EQ(loaded.edges, &mesh.edges);
    EXPECT_EQ(loaded.triangle_normals, &mesh.normals);
    EXPECT_FALSE(loaded.ready);
    EXPECT_EQ(loaded.method, nullptr);

    // Id 0 stands for none and registers nothing.
    const std::string none = bytes.substr(0, bytes.size() - 20) + RecordBytes().u32(0).u32(0).u32(0).u32(0).u32(0).str();
    ShadowCaster empty;
    ReferenceMap nothing;
    Archive none_in = archive_over(none);
    empty.load(none_in, nothing);
    EXPECT_EQ(nothing.check_unresolved(), 0u);
    EXPECT_EQ(empty.model, nullptr);
}

}  // namespace
}  // namespace kvr::test
