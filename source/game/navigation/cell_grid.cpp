#include "game/navigation/cell_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

// A count or index from a float: truncated toward zero, or `fallback` when
// it is no finite 32-bit number.
std::int32_t to_int32_or(double value, std::int32_t fallback) {
    if (!std::isfinite(value) || value >= 2147483648.0 || value < -2147483648.0) return fallback;
    return static_cast<std::int32_t>(value);
}

std::int32_t cell_count_of(double value) {
    const std::int32_t count = to_int32_or(value, 1);
    return count < 1 ? 1 : count;
}

// The column (or row) of a coordinate along an axis of `count` cells.
std::int32_t slot_of(float value, float low, float high, std::int32_t count) {
    const float scaled = (value - low) / (high - low) * static_cast<float>(count);
    const std::int32_t slot = to_int32_or(scaled, 0);
    if (slot > count - 1) return count - 1;
    return slot < 0 ? 0 : slot;
}

float squared(float x) { return x * x; }

constexpr std::int64_t max_cells_base = 1024;
constexpr std::int64_t max_cells_per_entry = 16;

// The columns (or rows) that may hold an entry between low and high along
// an axis of `count` cells over box_low..box_high: those of the two ends,
// as filing clamps them. A coordinate whose column is no 32-bit number is
// filed in column 0, so an end beyond the 32-bit columns takes in every
// column from 0; an axis that orders nothing (a box of no extent or turned
// inside out, a NaN) takes in every column.
struct Span {
    std::int32_t first;
    std::int32_t last;
};

Span span_of(float low, float high, float box_low, float box_high, std::int32_t count) {
    const float extent = box_high - box_low;
    const float a = (low - box_low) / extent * static_cast<float>(count);
    const float b = (high - box_low) / extent * static_cast<float>(count);
    if (!(extent > 0.0f) || !(a <= b)) return {0, count - 1};
    const auto fits = [](float scaled) { return scaled >= -2147483648.0f && scaled < 2147483648.0f; };
    const auto clamped = [count](float scaled) {
        const auto slot = static_cast<std::int32_t>(scaled);
        return slot < 0 ? 0 : (slot > count - 1 ? count - 1 : slot);
    };
    if (!fits(b)) return {0, count - 1};
    return {fits(a) ? clamped(a) : 0, clamped(b)};
}

// The distance along an axis from the point to where the entries of one
// column may lie: its slab inside the box, reaching out to infinity for an
// edge column, which holds the entries beyond that edge. Column 0 also
// holds those whose column is no 32-bit number, wherever they lie; an axis
// that orders nothing holds its entries anywhere.
float gap_to_column(float p, std::int32_t j, std::int32_t count, float box_low, float extent) {
    const float infinity = std::numeric_limits<float>::infinity();
    if (j == 0 || !(extent > 0.0f)) return 0.0f;
    const float from = box_low + (static_cast<float>(j) / static_cast<float>(count)) * extent;
    const float to = j == count - 1
                         ? infinity
                         : box_low + (static_cast<float>(j + 1) / static_cast<float>(count)) * extent;
    return p < from ? from - p : (p > to ? p - to : 0.0f);
}

void write_position(Archive& archive, const Vector3& p) {
    write_value(archive, p.x);
    write_value(archive, p.y);
    write_value(archive, p.z);
}

Vector3 read_position(Archive& archive) {
    Vector3 p;
    p.x = read_value<float>(archive);
    p.y = read_value<float>(archive);
    p.z = read_value<float>(archive);
    return p;
}

[[noreturn]] void refuse_grid(const Archive& archive, const std::string& what) {
    throw ErrorWithCStack("[CellGrid] " + archive.name() + ": " + what);
}

}  // namespace

CellGrid::CellGrid() : cells_(1) {}

CellGrid::CellGrid(const Vector3& min, const Vector3& max, std::int32_t expected) : min_(min), max_(max) {
    const float dx = max.x - min.x;
    const float dy = max.y - min.y;
    const float h = static_cast<float>(1.0 / std::sqrt(static_cast<double>(dx) * dy * 20.0 / expected));
    nx_ = cell_count_of(static_cast<double>(dx) * h + 0.5);
    ny_ = cell_count_of(static_cast<double>(dy) * h + 0.5);
    // A box far longer than wide asks for cells by the billion along its
    // length: the cells stay within a bound of the entries, which only
    // such boxes reach.
    const std::int64_t most = max_cells_base + max_cells_per_entry * std::max<std::int64_t>(expected, 0);
    if (std::int64_t{nx_} * ny_ > most) {
        if (nx_ >= ny_) {
            nx_ = static_cast<std::int32_t>(std::max<std::int64_t>(most / ny_, 1));
        } else {
            ny_ = static_cast<std::int32_t>(std::max<std::int64_t>(most / nx_, 1));
        }
    }
    cells_.resize(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_));
}

CellGrid CellGrid::with_cells(const Vector3& min, const Vector3& max, std::int32_t nx, std::int32_t ny) {
    CellGrid grid;
    grid.min_ = min;
    grid.max_ = max;
    grid.nx_ = nx < 1 ? 1 : nx;
    grid.ny_ = ny < 1 ? 1 : ny;
    grid.cells_.assign(static_cast<std::size_t>(grid.nx_) * static_cast<std::size_t>(grid.ny_), Cell());
    return grid;
}

std::int32_t CellGrid::column_of(float x) const { return slot_of(x, min_.x, max_.x, nx_); }

std::int32_t CellGrid::row_of(float y) const { return slot_of(y, min_.y, max_.y, ny_); }

CellGrid::Cell& CellGrid::cell_at(std::int32_t column, std::int32_t row) {
    return const_cast<Cell&>(std::as_const(*this).cell_at(column, row));
}

const CellGrid::Cell& CellGrid::cell_at(std::int32_t column, std::int32_t row) const {
    column = column < 0 ? 0 : (column > nx_ - 1 ? nx_ - 1 : column);
    row = row < 0 ? 0 : (row > ny_ - 1 ? ny_ - 1 : row);
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(nx_) +
                  static_cast<std::size_t>(column)];
}

bool CellGrid::is_outside(const Vector3& p) const {
    return p.x < min_.x || p.y < min_.y || p.z < min_.z || p.x > max_.x || p.y > max_.y || p.z > max_.z;
}

void CellGrid::add(const Vector3& position, std::int32_t value) {
    cell_of(position).push_back({position, value});
}

void CellGrid::remove(const Vector3& position, std::int32_t value) {
    Cell& cell = cell_of(position);
    for (Entry& entry : cell) {
        if (entry.value == value) {
            entry = cell.back();
            cell.pop_back();
            return;
        }
    }
}

void CellGrid::replace_value(const Vector3& position, std::int32_t old_value, std::int32_t new_value) {
    for (Entry& entry : cell_of(position)) {
        if (entry.value == old_value) entry.value = new_value;
    }
}

void CellGrid::renumber(const std::vector<std::int32_t>& to) {
    for (Cell& cell : cells_) {
        for (Entry& entry : cell) {
            if (entry.value >= 0 && static_cast<std::size_t>(entry.value) < to.size())
                entry.value = to[static_cast<std::size_t>(entry.value)];
        }
    }
}

template <class Test>
void CellGrid::scan(const Vector3& c, float reach, std::vector<std::int32_t>& out, Test test) const {
    const Span columns = span_of(c.x - reach, c.x + reach, min_.x, max_.x, nx_);
    const Span rows = span_of(c.y - reach, c.y + reach, min_.y, max_.y, ny_);
    const float width = max_.x - min_.x;
    const float depth = max_.y - min_.y;
    // A cell diagonal of slack for the rounding of the cells' edges.
    const float g =
        std::sqrt(squared(width / static_cast<float>(nx_)) + squared(depth / static_cast<float>(ny_)));
    const float limit = squared(reach + g);
    for (std::int32_t i = rows.first; i <= rows.last; ++i) {
        const float dy = gap_to_column(c.y, i, ny_, min_.y, depth);
        for (std::int32_t j = columns.first; j <= columns.last; ++j) {
            // Only a cell whose entries may all be out of reach is passed over.
            const float dx = gap_to_column(c.x, j, nx_, min_.x, width);
            if (!(squared(dx) + squared(dy) < limit)) continue;
            for (const Entry& entry : cell_at(j, i)) {
                if (test(entry.position)) out.push_back(entry.value);
            }
        }
    }
}

void CellGrid::find_in_sphere(const Vector3& c, float radius, std::vector<std::int32_t>& out) const {
    const float r2 = radius * radius;
    scan(c, radius, out,
         [&](const Vector3& p) { return squared(p.x - c.x) + squared(p.y - c.y) + squared(p.z - c.z) < r2; });
}

void CellGrid::find_in_shell(const Vector3& c, float inner, float outer,
                             std::vector<std::int32_t>& out) const {
    const float a2 = inner * inner;
    const float b2 = outer * outer;
    scan(c, outer, out, [&](const Vector3& p) {
        const float d2 = squared(p.x - c.x) + squared(p.y - c.y) + squared(p.z - c.z);
        return a2 <= d2 && d2 < b2;
    });
}

void CellGrid::find_in_cylinder(const Vector3& c, float radius, float height,
                                std::vector<std::int32_t>& out) const {
    const float a2 = radius * radius;
    scan(c, radius, out, [&](const Vector3& p) {
        return squared(p.x - c.x) + squared(p.y - c.y) < a2 && c.z <= p.z && p.z <= c.z + height;
    });
}

void CellGrid::translate(const Vector3& offset) {
    min_ = min_ + offset;
    max_ = max_ + offset;
    std::vector<Cell> old = std::move(cells_);
    cells_.assign(old.size(), Cell());
    for (const Cell& cell : old) {
        for (const Entry& entry : cell) add(entry.position + offset, entry.value);
    }
}

void CellGrid::save(Archive& archive) const {
    write_value(archive, std::int32_t{1});
    write_position(archive, min_);
    write_position(archive, max_);
    write_value(archive, nx_);
    write_value(archive, ny_);
    write_value(archive, static_cast<std::int32_t>(cells_.size()));
    for (const Cell& cell : cells_) {
        write_value(archive, static_cast<std::int32_t>(cell.size()));
        for (const Entry& entry : cell) {
            write_position(archive, entry.position);
            write_value(archive, entry.value);
        }
    }
}

void CellGrid::load(Archive& archive) {
    CellGrid grid;
    read_value<std::int32_t>(archive);  // the marker, 1
    grid.min_ = read_position(archive);
    grid.max_ = read_position(archive);
    grid.nx_ = read_value<std::int32_t>(archive);
    grid.ny_ = read_value<std::int32_t>(archive);
    const auto count = read_value<std::int32_t>(archive);
    // Lookups index nx * ny cells: a grid of another shape is no grid.
    if (grid.nx_ < 1 || grid.ny_ < 1 || static_cast<std::int64_t>(grid.nx_) * grid.ny_ != count) {
        refuse_grid(archive, "a grid of " + std::to_string(grid.nx_) + " x " + std::to_string(grid.ny_) +
                                 " cells holds " + std::to_string(count));
    }
    require_bytes(archive, static_cast<std::uint64_t>(count), 4);
    grid.cells_.assign(static_cast<std::size_t>(count), Cell());
    for (Cell& cell : grid.cells_) {
        const auto entries = read_value<std::int32_t>(archive);
        if (entries < 0) refuse_grid(archive, "a cell holds " + std::to_string(entries) + " entries");
        require_bytes(archive, static_cast<std::uint64_t>(entries), 16);
        cell.resize(static_cast<std::size_t>(entries));
        for (Entry& entry : cell) {
            entry.position = read_position(archive);
            entry.value = read_value<std::int32_t>(archive);
        }
    }
    *this = std::move(grid);
}

bool operator==(const CellGrid::Entry& a, const CellGrid::Entry& b) {
    return a.position == b.position && a.value == b.value;
}

bool operator==(const CellGrid& a, const CellGrid& b) {
    return a.min_ == b.min_ && a.max_ == b.max_ && a.nx_ == b.nx_ && a.ny_ == b.ny_ && a.cells_ == b.cells_;
}

}  // namespace kvr
