#include "game/navigation/search_graph.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "render/line_object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/variant.h"
#include "utility/math/color.h"

namespace kvr {

namespace {

// Shared by every search graph (see the header).
std::uint32_t visit_counter = 0;

std::int32_t next_stamp() { return static_cast<std::int32_t>(visit_counter++); }

struct OpenEntry {
    float estimate;
    std::int32_t node;
};

struct LaterEstimate {
    bool operator()(const OpenEntry& a, const OpenEntry& b) const { return a.estimate > b.estimate; }
};

std::vector<OpenEntry>& open_list() {
    static std::vector<OpenEntry> list;
    return list;
}

// Where a coordinate lies along an axis of `count` cells, truncated and
// clamped; an axis without width puts everything into its first cell.
std::int32_t graph_slot(float value, float low, float high, std::int32_t count) {
    if (!(high != low)) return 0;
    const float scaled = (value - low) * static_cast<float>(count) / (high - low);
    if (!(scaled >= 0.0f)) return 0;
    if (scaled >= static_cast<float>(count - 1)) return count - 1;
    return static_cast<std::int32_t>(scaled);
}

// The nearest corner along an axis, or -1 when it is no 32-bit number.
std::int32_t nearest_corner(float value, float low, float high, std::int32_t count) {
    if (!(high != low)) return 0;
    const float corner = std::floor((value - low) / (high - low) * static_cast<float>(count) + 0.5f);
    if (!(corner >= -1.0f && corner <= static_cast<float>(count) + 1.0f)) return -1;
    return static_cast<std::int32_t>(corner);
}

float squared_2d(const Vector3& a, float x, float y) { return (a.x - x) * (a.x - x) + (a.y - y) * (a.y - y); }

script::ScriptVector* make_point_vector(const std::vector<Vector3>& points) {
    auto* const vector = new script::ScriptVector(true);
    for (const Vector3& p : points) vector->push_back(script::ScriptValue::from_vector3(p));
    return vector;
}

}  // namespace

std::int32_t SearchGraph::node_at(const Vector3& position) {
    const auto [entry, made] =
        node_of_position_.try_emplace(position, static_cast<std::int32_t>(nodes_.size()));
    if (made) {
        Node node;
        node.position = position;
        nodes_.push_back(node);
        pending_min_ = {std::min(pending_min_.x, position.x), std::min(pending_min_.y, position.y),
                        std::min(pending_min_.z, position.z)};
        pending_max_ = {std::max(pending_max_.x, position.x), std::max(pending_max_.y, position.y),
                        std::max(pending_max_.z, position.z)};
    }
    return entry->second;
}

void SearchGraph::add_link(const Vector3& a, const Vector3& b, bool both) {
    const std::int32_t i = node_at(a);
    const std::int32_t j = node_at(b);
    Node& from = nodes_[static_cast<std::size_t>(i)];
    if (from.link_count < max_links) from.links[static_cast<std::size_t>(from.link_count++)] = j;
    Node& to = nodes_[static_cast<std::size_t>(j)];
    if (both && to.link_count < max_links) to.links[static_cast<std::size_t>(to.link_count++)] = i;
}

void SearchGraph::build() {
    // Components by depth-first walks along outgoing links, in index order.
    const std::int32_t stamp = next_stamp();
    std::int32_t component = 0;
    std::int32_t best = -1;
    std::size_t best_size = 0;
    std::vector<std::int32_t> stack;
    for (std::size_t start = 0; start < nodes_.size(); ++start) {
        if (nodes_[start].mark == stamp) continue;
        std::size_t size = 0;
        nodes_[start].mark = stamp;
        stack.assign(1, static_cast<std::int32_t>(start));
        while (!stack.empty()) {
            Node& node = nodes_[static_cast<std::size_t>(stack.back())];
            stack.pop_back();
            node.parent = component;
            ++size;
            for (std::int32_t l = 0; l < node.link_count; ++l) {
                Node& next = nodes_[static_cast<std::size_t>(node.links[static_cast<std::size_t>(l)])];
                if (next.mark != stamp) {
                    next.mark = stamp;
                    stack.push_back(node.links[static_cast<std::size_t>(l)]);
                }
            }
        }
        if (size > best_size) {
            best_size = size;
            best = component;
        }
        ++component;
    }
    std::vector<CellGrid::Entry> records;
    records.reserve(best_size);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].parent == best) {
            records.push_back({nodes_[i].position, static_cast<std::int32_t>(i)});
        } else {
            nodes_[i].link_count = 0;
        }
    }
    if (!nodes_.empty()) build_index(records);
}

void SearchGraph::build_index(const std::vector<CellGrid::Entry>& records) {
    const auto target = static_cast<std::int64_t>(records.size() / 3);
    std::int32_t nx = 1;
    std::int32_t ny = 1;
    const float width = pending_max_.x - pending_min_.x;
    const float depth = pending_max_.y - pending_min_.y;
    while (static_cast<std::int64_t>(nx) * ny < target) {
        if (width / static_cast<float>(nx) < depth / static_cast<float>(ny)) {
            ++ny;
        } else {
            ++nx;
        }
    }
    index_ = CellGrid::with_cells(pending_min_, pending_max_, nx, ny);
    indexed_ = true;
    // One bit per corner: whether a record sits next to it.
    const auto corner_columns = static_cast<std::size_t>(nx) + 1;
    std::vector<bool> covered(corner_columns * (static_cast<std::size_t>(ny) + 1), false);
    for (const CellGrid::Entry& record : records) {
        const std::int32_t h = nearest_corner(record.position.x, pending_min_.x, pending_max_.x, nx);
        const std::int32_t g = nearest_corner(record.position.y, pending_min_.y, pending_max_.y, ny);
        if (h >= 0 && h <= nx && g >= 0 && g <= ny) {
            covered[static_cast<std::size_t>(g) * corner_columns + static_cast<std::size_t>(h)] = true;
        }
        add_around_corner(h, g, record);
    }
    for (std::int32_t j = 0; j <= ny; ++j) {
        for (std::int32_t i = 0; i <= nx; ++i) {
            if (covered[static_cast<std::size_t>(j) * corner_columns + static_cast<std::size_t>(i)]) continue;
            add_around_corner(i, j, nearest_to_corner(i, j));
        }
    }
}

void SearchGraph::add_around_corner(std::int32_t i, std::int32_t j, const CellGrid::Entry& record) {
    for (std::int32_t row = j - 1; row <= j; ++row) {
        if (row < 0 || row >= index_.ny()) continue;
        for (std::int32_t column = i - 1; column <= i; ++column) {
            if (column < 0 || column >= index_.nx()) continue;
            index_.cell_at(column, row).push_back(record);
        }
    }
}

CellGrid::Entry SearchGraph::nearest_to_corner(std::int32_t i, std::int32_t j) const {
    const Vector3& min = index_.min();
    const Vector3& max = index_.max();
    const std::int32_t nx = index_.nx();
    const std::int32_t ny = index_.ny();
    const float x = min.x + static_cast<float>(i) / static_cast<float>(nx) * (max.x - min.x);
    const float y = min.y + static_cast<float>(j) / static_cast<float>(ny) * (max.y - min.y);
    for (std::int32_t r = 0; r < 10000; ++r) {
        const std::int32_t first_column = i - 1 - r;
        const std::int32_t last_column = i + r;
        const std::int32_t first_row = j - 1 - r;
        const std::int32_t last_row = j + r;
        // A ring wholly around the grid finds nothing, nor do the larger ones.
        if (first_column < 0 && last_column >= nx && first_row < 0 && last_row >= ny) break;
        const CellGrid::Entry* best = nullptr;
        float best_distance = 0.0f;
        for (std::int32_t row = std::max(first_row, 0); row <= std::min(last_row, ny - 1); ++row) {
            const bool edge_row = row == first_row || row == last_row;
            for (std::int32_t column = std::max(first_column, 0); column <= std::min(last_column, nx - 1);
                 ++column) {
                if (!edge_row && column != first_column && column != last_column) continue;
                for (const CellGrid::Entry& record : index_.cell_at(column, row)) {
                    const float d = squared_2d(record.position, x, y);
                    if (best == nullptr || d < best_distance) {
                        best = &record;
                        best_distance = d;
                    }
                }
            }
        }
        if (best != nullptr) return *best;
    }
    return {Vector3(0.0f, 0.0f, 0.0f), 0};
}

std::int32_t SearchGraph::column_of(float x) const {
    return graph_slot(x, index_.min().x, index_.max().x, index_.nx());
}

std::int32_t SearchGraph::row_of(float y) const {
    return graph_slot(y, index_.min().y, index_.max().y, index_.ny());
}

std::int32_t SearchGraph::nearest_node(const Vector3& point) const {
    if (!indexed_) return -1;
    std::int32_t best = -1;
    float best_distance = 0.0f;
    for (const CellGrid::Entry& record : index_.cell_at(column_of(point.x), row_of(point.y))) {
        const float d = (record.position - point).length_squared();
        if (best == -1 || d < best_distance) {
            best = record.value;
            best_distance = d;
        }
    }
    return best;
}

void SearchGraph::nodes_in_sphere(const Vector3& c, float radius, std::vector<std::int32_t>& out) const {
    if (!indexed_) return;
    static std::set<std::int32_t> found;
    found.clear();
    const float r2 = radius * radius;
    const std::int32_t last_row = row_of(c.y + radius);
    const std::int32_t last_column = column_of(c.x + radius);
    for (std::int32_t row = row_of(c.y - radius); row <= last_row; ++row) {
        for (std::int32_t column = column_of(c.x - radius); column <= last_column; ++column) {
            for (const CellGrid::Entry& record : index_.cell_at(column, row)) {
                if ((record.position - c).length_squared() < r2) found.insert(record.value);
            }
        }
    }
    out.insert(out.end(), found.begin(), found.end());
}

Vector3 SearchGraph::find_close(const Vector3& point) {
    const std::int32_t node = nearest_node(point);
    return node == -1 ? Vector3(0.0f, 0.0f, 0.0f) : nodes_[static_cast<std::size_t>(node)].position;
}

script::ScriptVector* SearchGraph::neighbors(const Vector3& point) {
    const std::int32_t node = nearest_node(point);
    if (node == -1) return nullptr;
    auto* const vector = new script::ScriptVector(true);
    const Node& near = nodes_[static_cast<std::size_t>(node)];
    for (std::int32_t l = 0; l < near.link_count; ++l) {
        const Node& target = nodes_[static_cast<std::size_t>(near.links[static_cast<std::size_t>(l)])];
        vector->push_back(script::ScriptValue::from_vector3(target.position));
    }
    return vector;
}

script::ScriptVector* SearchGraph::find_sphere(const Vector3& centre, float radius) {
    static std::vector<std::int32_t> found;
    found.clear();
    nodes_in_sphere(centre, radius, found);
    auto* const vector = new script::ScriptVector(true);
    for (const std::int32_t node : found) {
        vector->push_back(script::ScriptValue::from_vector3(nodes_[static_cast<std::size_t>(node)].position));
    }
    return vector;
}

bool SearchGraph::astar(std::int32_t s, std::int32_t t, const std::vector<Vector3>& excluded) {
    const std::int32_t stamp = next_stamp();
    for (const Vector3& position : excluded) {
        const auto found = node_of_position_.find(position);
        if (found == node_of_position_.end() || found->second == s || found->second == t) continue;
        Node& node = nodes_[static_cast<std::size_t>(found->second)];
        node.mark = stamp;
        node.closed = true;
    }
    const Vector3 goal = nodes_[static_cast<std::size_t>(t)].position;
    Node& first = nodes_[static_cast<std::size_t>(s)];
    first.mark = stamp;
    first.parent = -1;
    first.cost = 0.0f;
    first.estimate = (first.position - goal).length();
    first.closed = false;
    std::vector<OpenEntry>& open = open_list();
    open.clear();
    open.push_back({first.estimate, s});
    while (!open.empty()) {
        std::pop_heap(open.begin(), open.end(), LaterEstimate());
        const std::int32_t current_index = open.back().node;
        open.pop_back();
        if (current_index == t) return true;
        Node& current = nodes_[static_cast<std::size_t>(current_index)];
        if (current.closed) continue;
        current.closed = true;
        for (std::int32_t l = 0; l < current.link_count; ++l) {
            const std::int32_t n = current.links[static_cast<std::size_t>(l)];
            Node& next = nodes_[static_cast<std::size_t>(n)];
            const float cost = current.cost + (current.position - next.position).length();
            if (next.mark != stamp) {
                next.mark = stamp;
                next.closed = false;
            } else if (next.closed || !(cost < next.cost)) {
                continue;
            }
            next.parent = current_index;
            next.cost = cost;
            next.estimate = cost + (next.position - goal).length();
            open.push_back({next.estimate, n});
            std::push_heap(open.begin(), open.end(), LaterEstimate());
        }
    }
    return false;
}

bool SearchGraph::find_path(const Vector3& start, const Vector3& goal, const std::vector<Vector3>& excluded,
                            std::vector<Vector3>& path) {
    const std::int32_t s = nearest_node(start);
    const std::int32_t t = nearest_node(goal);
    if (s == -1 || t == -1 || !astar(s, t, excluded)) return false;
    const auto first = path.size();
    path.push_back(goal);
    for (std::int32_t n = t; n != -1; n = nodes_[static_cast<std::size_t>(n)].parent) {
        path.push_back(nodes_[static_cast<std::size_t>(n)].position);
    }
    path.push_back(start);
    std::reverse(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
    return true;
}

script::ScriptVector* SearchGraph::search(const script::ArgumentList& arguments) {
    if (arguments.size() < 2) return nullptr;
    const Vector3 start = script::detail::Param<Vector3>::get(arguments[0]);
    const Vector3 goal = script::detail::Param<Vector3>::get(arguments[1]);
    static std::vector<Vector3> path;
    static std::vector<Vector3> excluded;
    static std::vector<std::int32_t> found;
    path.clear();
    excluded.clear();
    for (std::size_t i = 2; i < arguments.size();) {
        const script::Variant argument(arguments, i);
        if (argument.kind == script::Variant::kind_string && argument.as_string() == "sphere") {
            const script::Variant centre(arguments, i + 1);
            centre.expect_type(script::Variant::kind_vector);
            const script::Variant radius(arguments, i + 2);
            radius.expect_type(script::Variant::kind_number);
            found.clear();
            nodes_in_sphere(centre.as_vector(), script::finite_argument(radius.as_number()), found);
            for (const std::int32_t node : found)
                excluded.push_back(nodes_[static_cast<std::size_t>(node)].position);
            i += 3;
            continue;
        }
        if (argument.kind == script::Variant::kind_vector) excluded.push_back(argument.as_vector());
        ++i;
    }
    find_path(start, goal, excluded, path);
    if (debug_lines != nullptr) {
        const std::uint32_t red = Color{1.0f, 0.0f, 0.0f, 1.0f}.to_argb();
        const Vector3 raise(0.0f, 0.0f, 10.0f);
        for (std::size_t i = 1; i < path.size(); ++i)
            debug_lines->add_line(path[i - 1] + raise, path[i] + raise, red);
    }
    return make_point_vector(path);
}

void SearchGraph::debug_draw(LineObject3D& lines, std::uint32_t argb) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        if (node.link_count == 0) continue;
        lines.add_sphere(node.position, 50.0f, argb, 20, 2);
        for (std::int32_t l = 0; l < node.link_count; ++l) {
            const std::int32_t n = node.links[static_cast<std::size_t>(l)];
            const Node& target = nodes_[static_cast<std::size_t>(n)];
            const auto back = std::find(target.links.begin(), target.links.begin() + target.link_count,
                                        static_cast<std::int32_t>(i));
            if (back != target.links.begin() + target.link_count) {
                if (static_cast<std::int32_t>(i) < n) lines.add_line(node.position, target.position, argb);
            } else {
                lines.add_cone(target.position, node.position, 50.0f, argb, 20, 10);
            }
        }
    }
}

}  // namespace kvr
