// The navigation graph's file: writer, checked reader and the script
// members that open the file.
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "game/navigation/nav_graph.h"
#include "script/member_conversion.h"
#include "script/script_value.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/files/file_writer.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

void put_position(Archive& archive, const Vector3& p) {
    write_value(archive, p.x);
    write_value(archive, p.y);
    write_value(archive, p.z);
}

Vector3 get_position(Archive& archive) {
    Vector3 p;
    p.x = read_value<float>(archive);
    p.y = read_value<float>(archive);
    p.z = read_value<float>(archive);
    return p;
}

void put_mask(Archive& archive, const SlotMask& mask) {
    write_value(archive, mask.word0);
    write_value(archive, mask.word1);
}

SlotMask get_mask(Archive& archive) {
    SlotMask mask;
    mask.word0 = read_value<std::uint32_t>(archive);
    mask.word1 = read_value<std::uint32_t>(archive);
    return mask;
}

[[noreturn]] void refuse_file(const Archive& archive, const std::string& what) {
    throw ErrorWithCStack("[NavGraph] " + archive.name() + ": " + what);
}

// Walk tests, slamming and searches compute with the bounds and settings:
// no saved graph holds one that is no finite number.
float get_finite(Archive& archive, const char* name) {
    const auto value = read_value<float>(archive);
    if (!std::isfinite(value)) refuse_file(archive, std::string(name) + " is no finite number");
    return value;
}

Vector3 get_finite_position(Archive& archive, const char* name) {
    const Vector3 p = get_position(archive);
    if (!Vector3::is_finite(p)) refuse_file(archive, std::string(name) + " is no finite number");
    return p;
}

// Node indices in the file must name one of its n nodes.
void check_index(const Archive& archive, std::int32_t index, std::int32_t n, const char* where) {
    if (index < 0 || index >= n) {
        refuse_file(archive,
                    std::string(where) + " names node " + std::to_string(index) + " of " + std::to_string(n));
    }
}

// The file system's reason, under the graph's name (a missing folder, a
// folder given for a file).
Archive open_graph_file(const std::string& name, const char* mode, const char* purpose) {
    try {
        Archive file = VirtualFileSystem::open_file(name, mode);
        if (file.store() != nullptr) return file;
    } catch (const DiskError& error) {
        throw ErrorWithCStack("[NavGraph] Cannot open " + name + " for " + purpose + ": " +
                              error_text(error));
    }
    throw ErrorWithCStack("[NavGraph] Cannot open " + name + " for " + purpose);
}

}  // namespace

void NavGraph::save_nav_graph(Archive& archive) {
    compact();
    write_value(archive, std::int32_t{file_version});
    write_value(archive, static_cast<std::int32_t>(nodes_.size()));
    for (const NavNode& node : nodes_) {
        write_value(archive, node.kind);
        write_value(archive, node.link_count);
        put_position(archive, node.position);
        for (std::int32_t i = 0; i < node.link_count; ++i) {
            write_value(archive, node.links[static_cast<std::size_t>(i)].target);
            write_value(archive, node.links[static_cast<std::size_t>(i)].flags);
        }
    }
    write_value(archive, static_cast<std::int32_t>(position_index_.size()));
    for (const auto& [position, index] : position_index_) {
        put_position(archive, position);
        write_value(archive, index);
    }
    grid_.save(archive);
    put_position(archive, bounds_min_);
    put_position(archive, bounds_max_);
    put_mask(archive, settings_.slot_mask);
    put_mask(archive, settings_.slam_slot_mask);
    write_value(archive, settings_.ray_type_include);
    write_value(archive, settings_.ray_type_exclude);
    write_value(archive, settings_.slam_up);
    write_value(archive, settings_.slam_down);
    write_value(archive, settings_.autolink_distance);
    write_value(archive, settings_.autolink_max_cosine);
    write_value(archive, settings_.ray_height_low);
    write_value(archive, settings_.ray_height_high);
    write_value(archive, settings_.ray_count);
    write_value(archive, settings_.sphere_cast_radius);
    write_value(archive, settings_.max_step_up);
    write_value(archive, settings_.max_drop);
    write_value(archive, settings_.step_length);
}

void NavGraph::load_nav_graph(Archive& archive, const Vector3& offset) {
    // Everything is read and checked before the graph changes.
    const auto version = read_value<std::int32_t>(archive);
    const auto n = read_value<std::int32_t>(archive);
    if (n < 0) refuse_file(archive, "the node count is " + std::to_string(n));
    require_bytes(archive, static_cast<std::uint64_t>(n), 14);
    std::vector<NavNode> nodes(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        NavNode& node = nodes[static_cast<std::size_t>(i)];
        node.kind = read_value<std::uint8_t>(archive);
        node.link_count = read_value<std::int8_t>(archive);
        node.position = get_position(archive);
        // NaN orders with nothing, so the position index could not keep it.
        if (!Vector3::is_finite(node.position)) refuse_file(archive, "node " + std::to_string(i) + " is at no number");
        if (node.kind < manual || node.kind > dynamic) {
            refuse_file(archive, "node " + std::to_string(i) + " is of kind " + std::to_string(node.kind));
        }
        if (node.link_count < 0 || node.link_count > NavNode::max_links) {
            refuse_file(archive,
                        "node " + std::to_string(i) + " has " + std::to_string(node.link_count) + " links");
        }
        for (std::int32_t l = 0; l < node.link_count; ++l) {
            NavLink& link = node.links[static_cast<std::size_t>(l)];
            link.target = read_value<std::int32_t>(archive);
            link.flags = read_value<std::uint8_t>(archive);
            check_index(archive, link.target, n, "a link");
        }
    }
    // Links come in pairs, as connect makes them: removing a node takes
    // the links back to it from the nodes it links to, so a link without
    // its reverse, or a second link to the same node, would outlive the
    // node it names.
    for (std::int32_t i = 0; i < n; ++i) {
        const NavNode& node = nodes[static_cast<std::size_t>(i)];
        for (std::int32_t l = 0; l < node.link_count; ++l) {
            const std::int32_t target = node.links[static_cast<std::size_t>(l)].target;
            if (target == i) continue;
            const std::string pair = "node " + std::to_string(i) + " links to node " + std::to_string(target);
            if (node.link_to(target) != &node.links[static_cast<std::size_t>(l)])
                refuse_file(archive, pair + " twice");
            if (nodes[static_cast<std::size_t>(target)].link_to(i) == nullptr)
                refuse_file(archive, pair + ", which has no link back");
        }
    }
    const auto m = read_value<std::int32_t>(archive);
    if (m < 0) refuse_file(archive, "the index count is " + std::to_string(m));
    require_bytes(archive, static_cast<std::uint64_t>(m), 16);
    PositionIndex position_index;
    for (std::int32_t i = 0; i < m; ++i) {
        const Vector3 p = get_position(archive);
        const auto index = read_value<std::int32_t>(archive);
        check_index(archive, index, n, "an index entry");
        if (!Vector3::is_finite(p))
            refuse_file(archive, "the index entry of node " + std::to_string(index) + " is at no number");
        // Removing a node takes out the entry under its own position only.
        if (!(p == nodes[static_cast<std::size_t>(index)].position))
            refuse_file(archive,
                        "the index entry of node " + std::to_string(index) + " is not at its position");
        position_index.emplace(p, index);
    }
    if (m != n)
        refuse_file(archive, std::to_string(m) + " index entries for " + std::to_string(n) + " nodes");
    std::vector<std::uint8_t> filed(static_cast<std::size_t>(n), 0);
    for (const auto& [position, index] : position_index) {
        if (filed[static_cast<std::size_t>(index)]++ != 0)
            refuse_file(archive, "node " + std::to_string(index) + " is indexed twice");
    }
    CellGrid grid;
    grid.load(archive);
    // Every node once, under its own position in the cell of that position.
    filed.assign(static_cast<std::size_t>(n), 0);
    for (const CellGrid::Cell& cell : grid.cells()) {
        for (const CellGrid::Entry& entry : cell) {
            check_index(archive, entry.value, n, "a grid entry");
            const NavNode& node = nodes[static_cast<std::size_t>(entry.value)];
            if (filed[static_cast<std::size_t>(entry.value)]++ != 0 || !(entry.position == node.position) ||
                &grid.cell_of(entry.position) != &cell) {
                refuse_file(archive, "node " + std::to_string(entry.value) + " is misfiled in the grid");
            }
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (filed[static_cast<std::size_t>(i)] == 0)
            refuse_file(archive, "node " + std::to_string(i) + " is not in the grid");
    }
    const Vector3 bounds_min = get_finite_position(archive, "bounds_min");
    const Vector3 bounds_max = get_finite_position(archive, "bounds_max");
    Settings settings = settings_;
    settings.slot_mask = get_mask(archive);
    if (version >= 2) settings.slam_slot_mask = get_mask(archive);
    settings.ray_type_include = read_value<std::uint32_t>(archive);
    settings.ray_type_exclude = read_value<std::uint32_t>(archive);
    settings.slam_up = get_finite(archive, "slam_up");
    settings.slam_down = get_finite(archive, "slam_down");
    settings.autolink_distance = get_finite(archive, "autolink_distance");
    settings.autolink_max_cosine = get_finite(archive, "autolink_max_cosine");
    if (version == 1) {
        settings.ray_height_low = get_finite_position(archive, "ray_height_low").z;
    } else {
        settings.ray_height_low = get_finite(archive, "ray_height_low");
        settings.ray_height_high = get_finite(archive, "ray_height_high");
        settings.ray_count = read_value<std::int32_t>(archive);
    }
    settings.sphere_cast_radius = get_finite(archive, "sphere_cast_radius");
    settings.max_step_up = get_finite(archive, "max_step_up");
    settings.max_drop = get_finite(archive, "max_drop");
    settings.step_length = get_finite(archive, "step_length");

    // The offset moves the whole graph, so that the index, the grid and the
    // nodes keep naming the same positions.
    if (!(offset == Vector3(0.0f, 0.0f, 0.0f))) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].position = nodes[i].position + offset;
            if (!Vector3::is_finite(nodes[i].position))
                refuse_file(archive, "the offset moves node " + std::to_string(i) + " to no finite position");
        }
        PositionIndex moved;
        for (const auto& [position, index] : position_index) moved.emplace(position + offset, index);
        position_index = std::move(moved);
        grid.translate(offset);
    }
    nodes_ = std::move(nodes);
    position_index_ = std::move(position_index);
    grid_ = std::move(grid);
    free_slots_.clear();
    pending_enables_ = {};
    bounds_min_ = bounds_min + offset;
    bounds_max_ = bounds_max + offset;
    pending_static_.clear();
    search_counter_ = 0;
    settings_ = settings;
    // The loaded nodes replace those that queued jobs and obstacle records name.
    jobs_.clear();
    obstacles_.clear();
}

void NavGraph::save(const std::string& name) {
    // Written into memory first, so that the file gets one write.
    auto* const store = new MemoryDataStore;
    Archive memory(name, store, 0, 0, true);
    save_nav_graph(memory);
    std::string failure;
    const std::string_view bytes(reinterpret_cast<const char*>(store->data()), store->size());
    if (!write_bytes_whole(name, bytes, failure))
        throw ErrorWithCStack("[NavGraph] Cannot open " + name + " for writing: " + failure);
}

void NavGraph::load(const script::ArgumentList& arguments) {
    if (arguments.empty()) return;
    const std::string name = arguments[0].to_id().text();
    const Vector3 offset =
        arguments.size() > 1 ? script::detail::Param<Vector3>::get(arguments[1]) : Vector3(0.0f, 0.0f, 0.0f);
    Archive file = open_graph_file(name, "r", "reading");
    try {
        load_nav_graph(file, offset);
    } catch (const std::range_error& error) {
        // The reader's words say where it stopped; the user needs to hear
        // what the file is not.
        throw std::range_error(std::string(error.what()) + " (\"" + name +
                               "\" is not a navigation graph, or is cut short)");
    }
}

}  // namespace kvr
