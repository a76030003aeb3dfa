// A uniform x/y grid of cells over a box: the spatial index behind the
// radius queries of navigation graphs (values are node indices) and search
// maps (values are entry ids).
//
// The grid splits the box's x/y extent into nx columns by ny rows; the cell
// of column j and row i is cells()[i * nx + j]. z never selects a cell but
// takes part in the distance tests. Positions outside the box are filed in
// an edge cell (a coordinate so far out that its column is no 32-bit
// number falls into column or row 0). A cell keeps its entries in insertion
// order until a removal moves the last entry into the gap; values are
// neither interpreted nor kept unique.
//
// Queries append to the caller's list (they never clear it), visiting rows
// in ascending order, columns in ascending order within a row, and entries
// in cell order. They find every entry they cover, also one filed in an
// edge cell from outside the box: a cell is passed over only when the
// region its entries may lie in (its part of the box, reaching out beyond
// the box's edge for an edge cell) is farther than radius + cell diagonal
// from the centre in x and y.
//
// The stored form (save/load) is: int32 1, min, max, nx, ny, cell count,
// then per cell its entry count and its entries (position, int32 value),
// little-endian. load throws the archive's std::range_error on a short
// file and kvr::ErrorWithCStack "[CellGrid] ..." on a grid whose counts do
// not fit; either way the grid keeps what it held.
//
// A plain value owned by its holder; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "utility/math/math_types.h"

class Archive;

namespace kvr {

class CellGrid {
public:
    struct Entry {
        Vector3 position;
        std::int32_t value = 0;
    };
    using Cell = std::vector<Entry>;

    // Box (0, 0, 0) to (1, 1, 1), one empty cell.
    CellGrid();
    // Cells of about 20 entries each when `expected` entries spread over the
    // box; at least one column and one row, and at most 1024 + 16 cells an
    // entry (a box far longer than wide gets fewer, longer cells).
    CellGrid(const Vector3& min, const Vector3& max, std::int32_t expected);
    // Exactly nx x ny empty cells (each at least 1).
    static CellGrid with_cells(const Vector3& min, const Vector3& max, std::int32_t nx, std::int32_t ny);

    std::int32_t column_of(float x) const;
    std::int32_t row_of(float y) const;
    // The column and row are clamped to the grid.
    Cell& cell_at(std::int32_t column, std::int32_t row);
    const Cell& cell_at(std::int32_t column, std::int32_t row) const;
    Cell& cell_of(const Vector3& position) { return cell_at(column_of(position.x), row_of(position.y)); }
    const Cell& cell_of(const Vector3& position) const {
        return cell_at(column_of(position.x), row_of(position.y));
    }
    // A point on the box's surface is inside.
    bool is_outside(const Vector3& position) const;

    void add(const Vector3& position, std::int32_t value);
    // The first entry with the value in the cell of the position; nothing
    // when that cell has none.
    void remove(const Vector3& position, std::int32_t value);
    void replace_value(const Vector3& position, std::int32_t old_value, std::int32_t new_value);
    // Every entry's value v becomes to[v] (values outside the table stay);
    // cells keep their order.
    void renumber(const std::vector<std::int32_t>& to);

    // Entries at a distance below radius.
    void find_in_sphere(const Vector3& centre, float radius, std::vector<std::int32_t>& out) const;
    // Entries at a distance from inner (included) up to outer (excluded).
    void find_in_shell(const Vector3& centre, float inner, float outer, std::vector<std::int32_t>& out) const;
    // Entries closer than radius to the upright axis through the base
    // centre, from its height up to height above it (both included).
    void find_in_cylinder(const Vector3& base, float radius, float height,
                          std::vector<std::int32_t>& out) const;

    // Moves the box and every entry by the offset, each entry re-filed in
    // the cell of its new position (cells keep their order).
    void translate(const Vector3& offset);

    void save(Archive& archive) const;
    void load(Archive& archive);

    const Vector3& min() const { return min_; }
    const Vector3& max() const { return max_; }
    std::int32_t nx() const { return nx_; }
    std::int32_t ny() const { return ny_; }
    const std::vector<Cell>& cells() const { return cells_; }

    friend bool operator==(const CellGrid& a, const CellGrid& b);

private:
    template <class Test>
    void scan(const Vector3& centre, float reach, std::vector<std::int32_t>& out, Test test) const;

    Vector3 min_{0.0f, 0.0f, 0.0f};
    Vector3 max_{1.0f, 1.0f, 1.0f};
    std::int32_t nx_ = 1;
    std::int32_t ny_ = 1;
    std::vector<Cell> cells_;
};

bool operator==(const CellGrid::Entry& a, const CellGrid::Entry& b);

}  // namespace kvr
