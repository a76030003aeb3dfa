// The navigation-graph file: its bytes, the round trip, the version 1 ray
// block, and damaged files refused with nothing half-loaded.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "game/navigation/nav_graph.h"
#include "support/record_bytes.h"
#include "support/temp_dir.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using test::archive_over;
using test::bytes_of;
using test::growable_archive;
using test::RecordBytes;

std::string saved(NavGraph& graph) {
    Archive out = growable_archive();
    graph.save_nav_graph(out);
    return bytes_of(out);
}

// Bounds, slot masks and settings as a graph has them by default, after
// the given bounds.
RecordBytes& default_tail(RecordBytes& bytes, bool version_2 = true) {
    bytes.u32(0xffffffff).u32(0xffffffff);
    if (version_2) bytes.u32(0xffffffff).u32(0xffffffff);
    bytes.u32(1).u32(0).f32(0, 0, 1600, 0.8f);
    if (version_2) {
        bytes.f32(50, 180).u32(5);
    } else {
        bytes.f32(1, 2, 60);
    }
    return bytes.f32(25, 30, 100, 20);
}

TEST(NavGraphFile, OneNodeWithoutLinks) {
    NavGraph graph;
    graph.add_node(NavGraph::static_node, {1, 2, 3});
    RecordBytes expected;
    expected.u32(2).u32(1).u8(2).u8(0).f32(1, 2, 3);                 // nodes
    expected.u32(1).f32(1, 2, 3).u32(0);                             // index
    expected.u32(1).f32(0, 0, 0).f32(1, 1, 1).u32(1).u32(1).u32(1);  // grid
    expected.u32(1).f32(1, 2, 3).u32(0);                             // its one cell
    expected.f32(1, 2, 3).f32(1, 2, 3);                              // bounds
    default_tail(expected);
    const std::string bytes = saved(graph);
    EXPECT_EQ(bytes.size(), 4u + 4 + 14 + 4 + 16 + (4 + 24 + 12 + 4 + 16) + 24 + 16 + 52);
    EXPECT_EQ(bytes, expected.str());
}

TEST(NavGraphFile, SavingCompactsAndWritesLinksWithTheirFlags) {
    NavGraph graph;
    graph.add_link({9, 9, 9}, {8, 8, 8});
    graph.add_link({0, 0, 0}, {100, 0, 0});  // 2, 3
    graph.set_one_way({0, 0, 0}, {100, 0, 0});
    graph.remove_node({9, 9, 9});
    graph.remove_node({8, 8, 8});
    graph.settings().ray_count = 7;
    RecordBytes expected;
    expected.u32(2).u32(2);
    expected.u8(1).u8(1).f32(0, 0, 0).u32(1).u8(0);
    expected.u8(1).u8(1).f32(100, 0, 0).u32(0).u8(1);
    expected.u32(2).f32(0, 0, 0).u32(0).f32(100, 0, 0).u32(1);  // index in key order
    expected.u32(1).f32(0, 0, 0).f32(1, 1, 1).u32(1).u32(1).u32(1);
    expected.u32(2).f32(100, 0, 0).u32(1).f32(0, 0, 0).u32(0);  // cell order after the removals
    expected.f32(0, 0, 0).f32(100, 9, 9);                       // bounds never shrink
    expected.u32(0xffffffff).u32(0xffffffff).u32(0xffffffff).u32(0xffffffff);
    expected.u32(1).u32(0).f32(0, 0, 1600, 0.8f).f32(50, 180).u32(7).f32(25, 30, 100, 20);
    EXPECT_EQ(saved(graph), expected.str());
    EXPECT_EQ(graph.nodes().size(), 2u);  // the graph in memory is compacted too
}

TEST(NavGraphFile, ARoundTripKeepsEverythingTheFileHolds) {
    NavGraph graph;
    graph.add_link({0, 0, 0}, {100, 0, 0});
    graph.add_link({100, 0, 0}, {100, 100, 0});
    graph.add_link({100, 100, 0}, {0, 0, 0});
    graph.add_node(NavGraph::dynamic, {0, 0, 0});  // a second node at one position
    graph.set_one_way({100, 0, 0}, {100, 100, 0});
    graph.settings().slot_mask = SlotMask{5, 0};
    graph.settings().slam_up = 40.0f;
    const std::string first = saved(graph);

    NavGraph loaded;
    loaded.walk_sphere_radius = 12.0f;
    Archive in = archive_over(first);
    loaded.load_nav_graph(in, {0, 0, 0});
    EXPECT_EQ(saved(loaded), first);
    EXPECT_EQ(loaded.node_at({0, 0, 0}), 0);
    EXPECT_EQ(loaded.search_counter(), 0);
    EXPECT_EQ(loaded.nodes()[3].kind, NavGraph::dynamic);
    EXPECT_EQ(loaded.nodes()[3].isolated, 0);
    EXPECT_EQ(loaded.walk_sphere_radius, 12.0f);  // not in the file
    EXPECT_TRUE(loaded.grid() == graph.grid());
}

TEST(NavGraphFile, TheOffsetMovesTheWholeGraph) {
    NavGraph graph;
    graph.add_link({0, 0, 0}, {100, 0, 0});
    Archive in = archive_over(saved(graph));
    NavGraph loaded;
    loaded.load_nav_graph(in, {10, 20, 30});
    EXPECT_EQ(loaded.node_at({110, 20, 30}), 1);
    EXPECT_EQ(loaded.node_at({100, 0, 0}), -1);
    EXPECT_EQ(loaded.nodes()[1].position, (Vector3{110, 20, 30}));
    EXPECT_EQ(loaded.bounds_max(), (Vector3{110, 20, 30}));
    EXPECT_EQ(loaded.grid().min(), (Vector3{10, 20, 30}));
    EXPECT_EQ(loaded.grid().cells()[0][1].position, (Vector3{110, 20, 30}));
    // So that removing a node moved so finds everything it is filed under.
    loaded.remove_node({110, 20, 30});
    EXPECT_EQ(loaded.node_at({110, 20, 30}), -1);
    EXPECT_EQ(loaded.grid().cells()[0].size(), 1u);
}

// A script's offset is a finite number, but a node moved by it may not be:
// the load is refused and the graph keeps what it held.
TEST(NavGraphFile, AnOffsetThatMovesANodeBeyondTheFloatsIsRefused) {
    NavGraph graph;
    graph.add_link({0, 0, 0}, {3e38f, 0, 0});
    const std::string bytes = saved(graph);
    NavGraph loaded;
    loaded.add_node(NavGraph::manual, {5, 5, 5});
    const std::string before = saved(loaded);
    Archive in = archive_over(bytes);
    try {
        loaded.load_nav_graph(in, {1e38f, 0, 0});
        ADD_FAILURE() << "loaded";
    } catch (const ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()),
                  "[NavGraph] record: the offset moves node 1 to no finite position");
    }
    EXPECT_EQ(saved(loaded), before);
    // An empty graph's bounds are no positions: any offset loads it.
    NavGraph empty;
    Archive none = archive_over(saved(empty));
    loaded.load_nav_graph(none, {3e38f, 3e38f, 3e38f});
    EXPECT_TRUE(loaded.nodes().empty());
}

TEST(NavGraphFile, VersionOneKeepsTheSlamMaskAndTheHighRays) {
    RecordBytes bytes;
    bytes.u32(1).u32(0).u32(0);
    bytes.u32(1).f32(0, 0, 0).f32(1, 1, 1).u32(1).u32(1).u32(1).u32(0);
    bytes.f32(0, 0, 0).f32(0, 0, 0);
    default_tail(bytes, false);
    NavGraph graph;
    graph.settings().slam_slot_mask = SlotMask{3, 4};
    graph.settings().ray_height_high = 222.0f;
    graph.settings().ray_count = 9;
    Archive in = archive_over(bytes);
    graph.load_nav_graph(in, {0, 0, 0});
    EXPECT_EQ(graph.settings().ray_height_low, 60.0f);
    EXPECT_EQ(graph.settings().ray_height_high, 222.0f);
    EXPECT_EQ(graph.settings().ray_count, 9);
    EXPECT_EQ(graph.settings().slam_slot_mask, (SlotMask{3, 4}));
    EXPECT_EQ(graph.settings().step_length, 20.0f);
}

// Any other version reads the later ray block; the slam mask is there from
// version 2 on.
TEST(NavGraphFile, VersionsOtherThanOneReadTheLaterRayBlock) {
    for (const std::uint32_t version : {0u, 3u}) {
        RecordBytes bytes;
        bytes.u32(version).u32(0).u32(0);
        bytes.u32(1).f32(0, 0, 0).f32(1, 1, 1).u32(1).u32(1).u32(1).u32(0);
        bytes.f32(0, 0, 0).f32(0, 0, 0);
        bytes.u32(0xffffffff).u32(0xffffffff);
        if (version >= 2) bytes.u32(7).u32(8);
        bytes.u32(1).u32(0).f32(0, 0, 1600, 0.8f).f32(60, 190).u32(6).f32(25, 30, 100, 20);
        NavGraph graph;
        graph.settings().slam_slot_mask = SlotMask{3, 4};
        Archive in = archive_over(bytes);
        graph.load_nav_graph(in, {0, 0, 0});
        EXPECT_EQ(graph.settings().slam_slot_mask, (version >= 2 ? SlotMask{7, 8} : SlotMask{3, 4}))
            << version;
        EXPECT_EQ(graph.settings().ray_height_high, 190.0f) << version;
        EXPECT_EQ(graph.settings().ray_count, 6) << version;
        EXPECT_EQ(graph.settings().step_length, 20.0f) << version;
    }
}

class DamagedFiles : public testing::Test {
protected:
    DamagedFiles() {
        graph.add_link({0, 0, 0}, {100, 0, 0});
        graph.add_link({100, 0, 0}, {100, 100, 0});
        good = saved(graph);
        other.add_link({5, 5, 5}, {6, 6, 6});
        other.disable_temporary({5, 5, 5}, {6, 6, 6}, 100.0f);
        before = saved(other);
    }

    // Loads the bytes into `other` and checks that it kept what it held.
    template <class Error>
    std::string refused(const std::string& bytes) {
        Archive in = archive_over(bytes);
        std::string message;
        try {
            other.load_nav_graph(in, {0, 0, 0});
            ADD_FAILURE() << "loaded";
        } catch (const Error& error) {
            message = error.what();
        }
        EXPECT_EQ(saved(other), before);
        return message;
    }

    NavGraph graph;
    NavGraph other;
    std::string good;
    std::string before;
};

TEST_F(DamagedFiles, AShortFileRaisesTheArchiveErrorAndChangesNothing) {
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_EQ(refused<std::range_error>(good.substr(0, size)),
                  "Archive::checked_read() Attempt to read past end of archive 'record'")
            << size;
    }
}

TEST_F(DamagedFiles, CountsAndIndicesOutsideTheFormatAreRefused) {
    // Offsets: node 0 at 8 (kind, link count, position, link target at 22).
    const auto patched = [this](std::size_t offset, std::string_view bytes) {
        std::string copy = good;
        copy.replace(offset, bytes.size(), bytes);
        return copy;
    };
    const std::string node_count = good.substr(4, 4);
    struct Case {
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {patched(8, std::string(1, '\0')), "[NavGraph] record: node 0 is of kind 0"},
        {patched(9, std::string(1, '\x15')), "[NavGraph] record: node 0 has 21 links"},
        {patched(9, std::string(1, '\xff')), "[NavGraph] record: node 0 has -1 links"},
        {patched(22, RecordBytes().u32(3).str()), "[NavGraph] record: a link names node 3 of 3"},
        {patched(4, RecordBytes().u32(0x80000000).str()), "[NavGraph] record: the node count is -2147483648"},
        // Links in pairs: removing a node must find every link to it.
        {patched(22, RecordBytes().u32(2).str()), "[NavGraph] record: node 0 links to node 2, which has no link back"},
        {patched(46, RecordBytes().u32(0).str()), "[NavGraph] record: node 1 links to node 0 twice"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refused<ErrorWithCStack>(c.bytes), c.message);
    }
    // The first index entry's node, and the grid's first entry.
    const std::size_t index = 8 + 19 + 24 + 19 + 4;
    EXPECT_EQ(refused<ErrorWithCStack>(patched(index + 12, RecordBytes().u32(7).str())),
              "[NavGraph] record: an index entry names node 7 of 3");
    const std::size_t grid = index + 3 * 16;
    EXPECT_EQ(refused<ErrorWithCStack>(patched(grid + 40 + 4 + 12, RecordBytes().u32(0xffffffff).str())),
              "[NavGraph] record: a grid entry names node -1 of 3");
    EXPECT_EQ(refused<ErrorWithCStack>(patched(index + 16, RecordBytes().f32(0, 0, 0).u32(0).str())),
              "[NavGraph] record: node 0 is indexed twice");
    EXPECT_EQ(refused<ErrorWithCStack>(patched(index - 4, RecordBytes().u32(2).str())),
              "[NavGraph] record: 2 index entries for 3 nodes");
    // An entry under another position than its node's would outlive the
    // node's removal and name its slot after a compaction dropped it.
    EXPECT_EQ(refused<ErrorWithCStack>(patched(index, RecordBytes().f32(5).str())),
              "[NavGraph] record: the index entry of node 0 is not at its position");
    // Each node once in the grid, under its own position.
    EXPECT_EQ(refused<ErrorWithCStack>(patched(grid + 44 + 16 + 12, RecordBytes().u32(0).str())),
              "[NavGraph] record: node 0 is misfiled in the grid");
    EXPECT_EQ(refused<ErrorWithCStack>(patched(grid + 44, RecordBytes().f32(5).str())),
              "[NavGraph] record: node 0 is misfiled in the grid");
    // NaN orders with nothing: no node or index entry is filed under it.
    EXPECT_EQ(refused<ErrorWithCStack>(patched(14, RecordBytes().u32(0x7fc00000).str())),
              "[NavGraph] record: node 0 is at no number");
    EXPECT_EQ(refused<ErrorWithCStack>(patched(index + 4, RecordBytes().u32(0xffc00000).str())),
              "[NavGraph] record: the index entry of node 0 is at no number");
    EXPECT_EQ(refused<ErrorWithCStack>(patched(grid + 28, RecordBytes().u32(2).str())),
              "[CellGrid] record: a grid of 2 x 1 cells holds 1");
}

// Every number after the grid is a position or a setting that walk tests,
// slamming and searches compute with: one that is no finite number (a
// damaged file; no saved graph holds one) is refused by name.
TEST_F(DamagedFiles, NumbersThatAreNotFiniteAreRefused) {
    struct Field {
        std::size_t from_end;
        const char* name;
    };
    const Field fields[] = {{92, "bounds_min"},     {80, "bounds_max"},        {44, "slam_up"},
                            {40, "slam_down"},      {36, "autolink_distance"}, {32, "autolink_max_cosine"},
                            {28, "ray_height_low"}, {24, "ray_height_high"},   {16, "sphere_cast_radius"},
                            {12, "max_step_up"},    {8, "max_drop"},           {4, "step_length"}};
    for (const std::uint32_t bits : {0x7fc00000u, 0x7f800000u, 0xff800000u}) {
        for (const Field& field : fields) {
            std::string copy = good;
            copy.replace(copy.size() - field.from_end, 4, RecordBytes().u32(bits).str());
            EXPECT_EQ(refused<ErrorWithCStack>(copy),
                      std::string("[NavGraph] record: ") + field.name + " is no finite number")
                << field.name << " " << bits;
        }
        // A node or an index entry at infinity is as far from every other
        // as one at no number.
        std::string node = good;
        node.replace(14, 4, RecordBytes().u32(bits).str());
        EXPECT_EQ(refused<ErrorWithCStack>(node), "[NavGraph] record: node 0 is at no number") << bits;
    }
}

TEST(NavGraphFile, TheScriptMembersSaveAndLoadThroughTheFileSystem) {
    test::TempDir folder;
    VirtualFileSystem files;
    files.mount_disk("/", folder.path().string());
    NavGraph graph;
    graph.add_link({0, 0, 0}, {100, 0, 0});
    graph.save("\\graph.nav");

    NavGraph loaded;
    loaded.load({});  // nothing
    EXPECT_TRUE(loaded.nodes().empty());
    loaded.load(
        {script::ScriptValue::from_string("/GRAPH.nav"), script::ScriptValue::from_vector3({1, 0, 0})});
    EXPECT_EQ(loaded.node_at({101, 0, 0}), 1);
    EXPECT_EQ(loaded.nodes().size(), 2u);
    try {
        loaded.load({script::ScriptValue::from_string("missing.nav")});
        ADD_FAILURE();
    } catch (const ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "[NavGraph] Cannot open missing.nav for reading");
    }
    EXPECT_EQ(loaded.nodes().size(), 2u);
    // A folder that is not there: the graph's error, with the file system's
    // reason.
    try {
        graph.save("\\no_folder\\graph.nav");
        ADD_FAILURE();
    } catch (const ErrorWithCStack& error) {
        EXPECT_TRUE(std::string_view(error.what())
                        .starts_with("[NavGraph] Cannot open \\no_folder\\graph.nav for writing: "))
            << error.what();
    }
}

}  // namespace
}  // namespace kvr
