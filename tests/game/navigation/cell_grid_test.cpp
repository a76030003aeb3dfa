// The cell grid: sizing, cell look-ups at the borders, the three queries
// with their strict and inclusive limits, removal, and the stored form.
#include "game/navigation/cell_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "support/record_bytes.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using test::archive_over;
using test::bytes_of;
using test::growable_archive;
using test::RecordBytes;
using Values = std::vector<std::int32_t>;

TEST(CellGrid, SizesItsCellsForTwentyEntriesEach) {
    struct Case {
        Vector3 min, max;
        std::int32_t expected, nx, ny;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1000, 1000, 5}, 2000, 10, 10},
        {{-1000, -1000, 0}, {1000, 1000, 0}, 100, 2, 2},
        {{0, 0, 0}, {3000, 1000, 0}, 600, 9, 3},
        {{0, 0, 0}, {1000, 1000, 0}, 0, 1, 1},        // no entries expected
        {{5, 5, 5}, {5, 5, 5}, 50, 1, 1},             // a box without area
        {{10, 10, 0}, {0, 0, 0}, 50, 1, 1},           // min above max
        {{0, 0, 0}, {1e30f, 1, 0}, 100000000, 1, 1},  // beyond 32-bit counts
        // A box far longer than wide: its columns stay within a bound of
        // the entries expected, not a billion.
        {{0, 0, 0}, {1e10f, 1e-9f, 0}, 2, 1056, 1},
    };
    for (const Case& c : cases) {
        const CellGrid grid(c.min, c.max, c.expected);
        EXPECT_EQ(grid.nx(), c.nx) << c.expected;
        EXPECT_EQ(grid.ny(), c.ny) << c.expected;
        EXPECT_EQ(grid.cells().size(), static_cast<std::size_t>(c.nx * c.ny));
    }
}

TEST(CellGrid, TheDefaultGridHasOneCellForEveryPosition) {
    CellGrid grid;
    EXPECT_EQ(grid.cells().size(), 1u);
    EXPECT_TRUE(grid.is_outside({2.0f, 0.5f, 0.5f}));
    EXPECT_TRUE(grid.is_outside({0.5f, 0.5f, -0.1f}));
    EXPECT_FALSE(grid.is_outside({1.0f, 0.0f, 1.0f}));  // the surface is inside
    grid.add({-50, 70, 3}, 1);
    grid.add({0.5f, 0.5f, 0.5f}, 2);
    EXPECT_EQ(grid.cells()[0].size(), 2u);
}

TEST(CellGrid, ColumnsAndRowsAtTheBorders) {
    const CellGrid grid({0, 0, 0}, {1000, 1000, 0}, 2000);  // 10 x 10 cells of 100
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        std::int32_t column;
    };
    const Case cases[] = {
        {0.0f, 0},    {99.99f, 0}, {100.0f, 1},  {999.0f, 9}, {1000.0f, 9},  // max falls into the last column
        {1500.0f, 9}, {-0.5f, 0},  {-300.0f, 0}, {3e11f, 0},  // no 32-bit column: 0, not the last
        {nan, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid.column_of(c.x), c.column) << c.x;
        EXPECT_EQ(grid.row_of(c.x), c.column) << c.x;
    }
    // Cell index: row * nx + column.
    CellGrid filed({0, 0, 0}, {3000, 1000, 0}, 600);  // 9 x 3
    filed.add({2900, 500, 0}, 7);                     // column 8, row 1
    EXPECT_EQ(filed.cells()[1 * 9 + 8].size(), 1u);
    EXPECT_EQ(&filed.cell_at(40, -3), &filed.cells()[8]);  // clamped
}

TEST(CellGrid, QueryLimits) {
    CellGrid grid({0, 0, 0}, {1000, 1000, 0}, 2000);
    grid.add({500, 500, 0}, 0);
    grid.add({530, 540, 0}, 1);   // distance 50 from (500, 500, 0)
    grid.add({500, 500, 80}, 2);  // straight above
    grid.add({500, 560, 0}, 3);   // 60 on the ground plane
    Values out{99};
    grid.find_in_sphere({500, 500, 0}, 50.0f, out);
    EXPECT_EQ(out, (Values{99, 0}));  // appended; an entry at the radius is out

    out.clear();
    grid.find_in_shell({500, 500, 0}, 50.0f, 70.0f, out);
    EXPECT_EQ(out, (Values{1, 3}));  // the inner radius is in
    out.clear();
    grid.find_in_shell({500, 500, 0}, 0.0f, 51.0f, out);
    EXPECT_EQ(out, (Values{0, 1}));

    out.clear();
    grid.find_in_cylinder({500, 500, 0}, 60.0f, 80.0f, out);
    EXPECT_EQ(out, (Values{0, 1, 2}));  // both heights in, the radius out
    out.clear();
    grid.find_in_cylinder({500, 500, 1}, 60.0f, 78.0f, out);
    EXPECT_EQ(out, (Values{}));  // 0 below the base, 80 above the top
}

TEST(CellGrid, ResultsComeRowByRowThenColumnByColumn) {
    CellGrid grid({0, 0, 0}, {1000, 1000, 0}, 2000);
    grid.add({550, 550, 0}, 4);  // column 5, row 5
    grid.add({450, 550, 0}, 3);  // column 4, row 5
    grid.add({550, 450, 0}, 2);  // column 5, row 4
    grid.add({450, 450, 0}, 1);  // column 4, row 4
    grid.add({451, 451, 0}, 0);  // column 4, row 4, after 1
    Values out;
    grid.find_in_sphere({500, 500, 0}, 200.0f, out);
    EXPECT_EQ(out, (Values{1, 0, 2, 3, 4}));
}

TEST(CellGrid, EveryQueryFindsTheEntriesOutsideTheBoxThatItCovers) {
    CellGrid grid({0, 0, 0}, {1000, 1000, 0}, 2000);  // 10 x 10 cells of 100
    const Vector3 outside[] = {
        {5000, 500, 0},    // in the cell of column 9, row 5, whose corner is 4100 away
        {500, 7000, 0},    // above the last row
        {5000, -6000, 0},  // beyond a corner
        {-4000, 500, 0},   // before column 0
        {3e11f, 500, 0},   // no 32-bit column: filed in column 0
    };
    for (std::int32_t i = 0; i < 5; ++i) grid.add(outside[i], i);
    for (std::int32_t i = 0; i < 5; ++i) {
        const Vector3 p = outside[i];
        const Vector3 next{p.x, p.y + 1.0f, p.z};
        Values out;
        grid.find_in_sphere(next, 10.0f, out);
        EXPECT_EQ(out, (Values{i})) << p.x << ", " << p.y;
        out.clear();
        grid.find_in_shell(next, 0.5f, 10.0f, out);
        EXPECT_EQ(out, (Values{i})) << p.x << ", " << p.y;
        out.clear();
        grid.find_in_cylinder({p.x, p.y + 1.0f, p.z - 1.0f}, 10.0f, 2.0f, out);
        EXPECT_EQ(out, (Values{i})) << p.x << ", " << p.y;
    }
    // A reach from the 32-bit columns into the others.
    Values out;
    grid.find_in_sphere({2e11f, 500, 0}, 1.5e11f, out);
    EXPECT_EQ(out, (Values{4}));
    // Entries out of reach stay out.
    out.clear();
    grid.find_in_sphere({500, 500, 0}, 100.0f, out);
    EXPECT_TRUE(out.empty());
}

TEST(CellGrid, RemovesFromTheCellOfThePositionOnly) {
    CellGrid grid({0, 0, 0}, {1000, 1000, 0}, 2000);
    grid.add({10, 10, 0}, 5);
    grid.add({10, 10, 0}, 5);
    grid.add({20, 20, 0}, 6);
    grid.remove({10, 10, 0}, 5);
    EXPECT_EQ(grid.cell_of({10, 10, 0}),
              (CellGrid::Cell{{{20, 20, 0}, 6}, {{10, 10, 0}, 5}}));  // last moved in
    grid.remove({910, 910, 0}, 6);                                    // another cell
    grid.remove({10, 10, 0}, 8);                                      // no such value
    EXPECT_EQ(grid.cell_of({10, 10, 0}).size(), 2u);
    grid.replace_value({50, 50, 0}, 5, 9);
    EXPECT_EQ(grid.cell_of({10, 10, 0})[1].value, 9);
}

RecordBytes stored_two_by_one() {
    return RecordBytes()
        .u32(1)
        .f32(0, 0, 0)
        .f32(200, 100, 0)
        .u32(2)
        .u32(1)
        .u32(2)
        .u32(1)  // first cell: one entry
        .f32(1, 2, 3)
        .u32(17)
        .u32(0);  // second cell: empty
}

TEST(CellGrid, StoredForm) {
    CellGrid grid({0, 0, 0}, {200, 100, 0}, 40);
    ASSERT_EQ(grid.nx(), 2);  // cells of 100 x 100
    ASSERT_EQ(grid.ny(), 1);
    grid.add({1, 2, 3}, 17);
    Archive out = growable_archive();
    grid.save(out);
    EXPECT_EQ(bytes_of(out), stored_two_by_one().str());

    CellGrid loaded;
    Archive in = archive_over(stored_two_by_one());
    loaded.load(in);
    EXPECT_TRUE(loaded == grid);
}

TEST(CellGrid, RefusesAShortOrMisshapenGridAndKeepsItsOwn) {
    CellGrid grid({0, 0, 0}, {1000, 1000, 0}, 2000);
    grid.add({1, 1, 1}, 3);
    const CellGrid before = grid;
    const std::string whole = stored_two_by_one();
    for (std::size_t size = 0; size < whole.size(); ++size) {
        Archive in = archive_over(whole.substr(0, size));
        EXPECT_THROW(grid.load(in), std::range_error) << size;
        EXPECT_TRUE(grid == before);
    }
    const std::string misshapen[] = {
        RecordBytes().u32(1).f32(0, 0, 0).f32(1, 1, 1).u32(2).u32(2).u32(3).u32(0).u32(0).u32(0),
        RecordBytes().u32(1).f32(0, 0, 0).f32(1, 1, 1).u32(0).u32(5).u32(0),
        RecordBytes().u32(1).f32(0, 0, 0).f32(1, 1, 1).u32(1).u32(1).u32(1).u32(0xffffffff),
    };
    for (const std::string& bytes : misshapen) {
        Archive in = archive_over(bytes);
        try {
            grid.load(in);
            ADD_FAILURE() << "loaded";
        } catch (const ErrorWithCStack& error) {
            EXPECT_EQ(std::string(error.what()).rfind("[CellGrid] record: ", 0), 0u) << error.what();
        }
        EXPECT_TRUE(grid == before);
    }
}

}  // namespace
}  // namespace kvr
