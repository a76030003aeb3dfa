#include "game/navigation/nav_graph.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "physics/body_template_database.h"
#include "script/libraries/timer_manager.h"
#include "script/script_warning.h"

namespace kvr {

NavLink* NavNode::link_to(std::int32_t target) {
    for (std::int32_t i = 0; i < link_count; ++i) {
        if (links[static_cast<std::size_t>(i)].target == target) return &links[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

const NavLink* NavNode::link_to(std::int32_t target) const { return const_cast<NavNode*>(this)->link_to(target); }

bool NavNode::remove_link_to(std::int32_t target) {
    NavLink* const link = link_to(target);
    if (link == nullptr) return false;
    *link = links[static_cast<std::size_t>(link_count - 1)];
    --link_count;
    return true;
}

NavGraph::NavGraph() {
    if (BodyTemplateDatabase* const database = BodyTemplateDatabase::instance()) {
        database->parse_group_filter("body", settings_.ray_type_include, settings_.ray_type_exclude);
    }
}

std::int32_t NavGraph::node_at(const Vector3& position) const {
    // The first of equal keys is the one filed first.
    const auto found = position_index_.lower_bound(position);
    if (found == position_index_.end() || PositionLess()(position, found->first)) return -1;
    return found->second;
}

std::int32_t NavGraph::add_node(std::uint8_t kind, const Vector3& position) {
    std::int32_t index;
    if (!free_slots_.empty()) {
        index = free_slots_.back();
        free_slots_.pop_back();
    } else {
        index = static_cast<std::int32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    position_index_.emplace(position, index);
    NavNode& node = nodes_[static_cast<std::size_t>(index)];
    node.kind = kind;
    node.position = position;
    node.link_count = 0;
    for (NavLink& link : node.links) link.flags = 0;
    node.isolated = 0;
    node.search_stamp = 0;
    grid_.add(position, index);
    bounds_min_ = {std::min(bounds_min_.x, position.x), std::min(bounds_min_.y, position.y),
                   std::min(bounds_min_.z, position.z)};
    bounds_max_ = {std::max(bounds_max_.x, position.x), std::max(bounds_max_.y, position.y),
                   std::max(bounds_max_.z, position.z)};
    return index;
}

void NavGraph::set_max_search_nodes(std::int32_t count) {
    if (count < 1) {
        script::warn("NavGraph", "set_max_search_nodes: " + std::to_string(count) +
                                     " is no count of nodes (1 or more); the most stays " +
                                     std::to_string(max_search_nodes));
        return;
    }
    max_search_nodes = count;
}

void NavGraph::release_node(std::int32_t index) {
    NavNode& node = nodes_[static_cast<std::size_t>(index)];
    auto [first, last] = position_index_.equal_range(node.position);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == index) {
            position_index_.erase(entry);
            break;
        }
    }
    grid_.remove(node.position, index);
    // The links as they stand: taking back a link to itself moves the
    // node's own last link, which the walk would then pass over.
    const auto links = node.links;
    const std::int32_t count = node.link_count;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t target = links[static_cast<std::size_t>(i)].target;
        nodes_[static_cast<std::size_t>(target)].remove_link_to(index);
    }
    // A corner node leaves its obstacle's record and job too: another
    // obstacle's corner made in the slot later is not this one, and the
    // first obstacle's removal must not take it.
    if (node.kind == dynamic) {
        const auto forget = [index](std::array<std::int32_t, 4>& corners) {
            for (std::int32_t& corner : corners) {
                if (corner == index) corner = -1;
            }
        };
        for (auto& [unit, record] : obstacles_) forget(record.corner_nodes);
        for (ObstacleJob& job : jobs_) forget(job.corner_nodes);
    }
    node.kind = free_slot;
    free_slots_.push_back(index);
}

void NavGraph::connect(std::int32_t a, std::int32_t b) {
    NavNode& from = nodes_[static_cast<std::size_t>(a)];
    if (from.link_to(b) != nullptr) return;
    from.links[static_cast<std::size_t>(from.link_count++)] = {b, 0};
    NavNode& to = nodes_[static_cast<std::size_t>(b)];
    to.links[static_cast<std::size_t>(to.link_count++)] = {a, 0};
}

void NavGraph::make_one_way(std::int32_t a, std::int32_t b) {
    if (NavLink* const forward = nodes_[static_cast<std::size_t>(a)].link_to(b))
        forward->flags &= ~link_closed;
    if (NavLink* const back = nodes_[static_cast<std::size_t>(b)].link_to(a)) back->flags |= link_closed;
}

void NavGraph::renumber(const Vector3& position, std::int32_t old_index, std::int32_t new_index) {
    auto [first, last] = position_index_.equal_range(position);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == old_index) {
            position_index_.erase(entry);
            break;
        }
    }
    position_index_.emplace(position, new_index);
    grid_.replace_value(position, old_index, new_index);
}

void NavGraph::swap_nodes(std::int32_t a, std::int32_t b) {
    std::swap(nodes_[static_cast<std::size_t>(a)], nodes_[static_cast<std::size_t>(b)]);
    for (NavNode& node : nodes_) {
        for (std::int32_t i = 0; i < node.link_count; ++i) {
            std::int32_t& target = node.links[static_cast<std::size_t>(i)].target;
            if (target == a) {
                target = b;
            } else if (target == b) {
                target = a;
            }
        }
    }
    const NavNode& at_a = nodes_[static_cast<std::size_t>(a)];  // was at b
    const NavNode& at_b = nodes_[static_cast<std::size_t>(b)];  // was at a
    const bool a_live = at_a.kind != free_slot;
    const bool b_live = at_b.kind != free_slot;
    if (a_live && b_live) {
        renumber(at_a.position, b, -2);
        renumber(at_b.position, a, b);
        renumber(at_a.position, -2, a);
    } else if (a_live) {
        renumber(at_a.position, b, a);
    } else if (b_live) {
        renumber(at_b.position, a, b);
    }
    // Lists that name nodes follow them, so that a compaction keeps pending
    // static nodes and obstacle corners.
    const auto swapped = [a, b](std::int32_t& index) {
        if (index == a) {
            index = b;
        } else if (index == b) {
            index = a;
        }
    };
    for (std::int32_t& slot : free_slots_) swapped(slot);
    for (std::int32_t& pending : pending_static_) swapped(pending);
    for (auto& [unit, record] : obstacles_) {
        for (std::int32_t& corner : record.corner_nodes) swapped(corner);
    }
}

void NavGraph::compact() {
    pending_enables_ = {};
    if (free_slots_.empty()) return;
    // The moves of the step-by-step form (the last live node goes to the
    // last listed free slot; a free slot at the end is dropped and unlisted)
    // are found on indices alone; records, links, index and grid then move
    // once, so the cost grows with the nodes, not with nodes x free slots.
    const std::size_t count = nodes_.size();
    std::vector<std::int32_t> at(count);     // slot -> original record
    std::vector<std::int32_t> where(count);  // original record -> slot
    for (std::size_t i = 0; i < count; ++i) at[i] = where[i] = static_cast<std::int32_t>(i);
    // Where each index stands in the free list; a removed entry is struck.
    std::vector<std::int32_t> listed(count, -1);
    for (std::size_t p = free_slots_.size(); p-- > 0;) {
        const std::int32_t slot = free_slots_[p];
        if (slot >= 0 && static_cast<std::size_t>(slot) < count)
            listed[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(p);
    }
    std::vector<bool> struck(free_slots_.size(), false);
    std::size_t top = free_slots_.size();
    std::size_t listed_count = free_slots_.size();
    // The originals in the order they moved; a node that moved twice counts
    // at its last move.
    std::vector<std::int32_t> moves;
    std::vector<std::int32_t> last_move(count, -1);
    std::size_t size = count;
    while (listed_count > 0 && size > 0) {
        const std::size_t last = size - 1;
        if (nodes_[static_cast<std::size_t>(at[last])].kind != free_slot) {
            while (struck[top - 1]) --top;
            const std::int32_t listed_slot = free_slots_[--top];
            --listed_count;
            // An entry that names no free slot below the last is passed over.
            const auto f = static_cast<std::size_t>(listed_slot);
            if (listed_slot < 0 || f >= last || nodes_[static_cast<std::size_t>(at[f])].kind != free_slot)
                continue;
            std::swap(at[f], at[last]);
            where[static_cast<std::size_t>(at[f])] = listed_slot;
            where[static_cast<std::size_t>(at[last])] = static_cast<std::int32_t>(last);
            last_move[static_cast<std::size_t>(at[f])] = static_cast<std::int32_t>(moves.size());
            moves.push_back(at[f]);
        } else if (const std::int32_t p = listed[last];
                   p >= 0 && !struck[static_cast<std::size_t>(p)] && static_cast<std::size_t>(p) < top) {
            struck[static_cast<std::size_t>(p)] = true;
            --listed_count;
        }
        --size;
    }

    std::vector<NavNode> kept(size);
    for (std::size_t i = 0; i < size; ++i) kept[i] = nodes_[static_cast<std::size_t>(at[i])];
    for (NavNode& node : kept) {
        for (std::int32_t l = 0; l < node.link_count; ++l) {
            std::int32_t& target = node.links[static_cast<std::size_t>(l)].target;
            if (target >= 0 && static_cast<std::size_t>(target) < count)
                target = where[static_cast<std::size_t>(target)];
        }
    }
    nodes_ = std::move(kept);
    // A moved node's index entry goes to the end of its position's entries,
    // in the order of the moves, as renumbering one move at a time leaves
    // them.
    for (std::size_t m = 0; m < moves.size(); ++m) {
        const std::int32_t original = moves[m];
        if (last_move[static_cast<std::size_t>(original)] != static_cast<std::int32_t>(m)) continue;
        const std::int32_t slot = where[static_cast<std::size_t>(original)];
        const auto [first, end] =
            position_index_.equal_range(nodes_[static_cast<std::size_t>(slot)].position);
        const auto entry =
            std::find_if(first, end, [original](const auto& e) { return e.second == original; });
        if (entry == end) continue;
        auto handle = position_index_.extract(entry);
        handle.mapped() = slot;
        position_index_.insert(std::move(handle));
    }
    grid_.renumber(where);
    // Lists that name nodes follow them; a name of a slot that went names
    // nothing (-1), and the lists of candidates drop it.
    const auto moved = [&where, count, size](std::int32_t index) {
        if (index < 0 || static_cast<std::size_t>(index) >= count) return std::int32_t{-1};
        const std::int32_t slot = where[static_cast<std::size_t>(index)];
        return static_cast<std::size_t>(slot) < size ? slot : std::int32_t{-1};
    };
    const auto move_list = [&moved](std::vector<std::int32_t>& list) {
        for (std::int32_t& index : list) index = moved(index);
        std::erase(list, -1);
    };
    move_list(pending_static_);
    for (auto& [unit, record] : obstacles_) {
        for (std::int32_t& corner : record.corner_nodes) corner = moved(corner);
    }
    for (ObstacleJob& job : jobs_) {
        move_list(job.nearby);
        for (std::int32_t& corner : job.corner_nodes) corner = moved(corner);
    }
    std::vector<std::int32_t> left;
    for (std::size_t p = 0; p < top; ++p) {
        if (!struck[p]) left.push_back(free_slots_[p]);
    }
    free_slots_ = std::move(left);
}

void NavGraph::add_link(const Vector3& a, const Vector3& b) {
    std::int32_t ia = node_at(a);
    if (ia == -1) ia = add_node(manual, a);
    std::int32_t ib = node_at(b);
    if (ib == -1) ib = add_node(manual, b);
    // A link from a node to itself takes two of its places.
    const std::int32_t needed = ia == ib ? 2 : 1;
    if (nodes_[static_cast<std::size_t>(ia)].link_count <= NavNode::max_links - needed &&
        nodes_[static_cast<std::size_t>(ib)].link_count < NavNode::max_links) {
        connect(ia, ib);
    }
}

void NavGraph::remove_link(const Vector3& a, const Vector3& b) {
    const std::int32_t ia = node_at(a);
    const std::int32_t ib = node_at(b);
    if (ia == -1 || ib == -1) return;
    nodes_[static_cast<std::size_t>(ia)].remove_link_to(ib);
    nodes_[static_cast<std::size_t>(ib)].remove_link_to(ia);
}

void NavGraph::remove_node(const Vector3& position) {
    const std::int32_t index = node_at(position);
    if (index != -1) release_node(index);
}

void NavGraph::set_one_way(const Vector3& a, const Vector3& b) {
    const std::int32_t ia = node_at(a);
    const std::int32_t ib = node_at(b);
    if (ia != -1 && ib != -1) make_one_way(ia, ib);
}

void NavGraph::clear_kind(std::uint8_t kind) {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].kind == kind) release_node(static_cast<std::int32_t>(i));
    }
    compact();
}

void NavGraph::clear_manual() { clear_kind(manual); }

void NavGraph::clear_static() { clear_kind(static_node); }

void NavGraph::disable_temporary(const Vector3& a, const Vector3& b, float seconds) {
    const std::int32_t ia = node_at(a);
    const std::int32_t ib = node_at(b);
    if (ia == -1 || ib == -1) return;
    if (NavLink* const forward = nodes_[static_cast<std::size_t>(ia)].link_to(ib))
        forward->flags |= link_disabled;
    if (NavLink* const back = nodes_[static_cast<std::size_t>(ib)].link_to(ia)) back->flags |= link_disabled;
    // NaN seconds (a script's 0/0) keep the links off for good: as an expiry
    // it would order with nothing and hold up every disable queued after it.
    if (seconds != seconds) seconds = std::numeric_limits<float>::infinity();
    const float now = TimerManager::instance().game.time();
    follow_game_time(now);
    pending_enables_.push({ia, ib, now + seconds});
}

void NavGraph::follow_game_time(float game_time) {
    if (game_time < game_time_seen_ && !pending_enables_.empty()) {
        const float back = game_time_seen_ - game_time;
        std::vector<TemporaryDisable> pending;
        pending.reserve(pending_enables_.size());
        for (; !pending_enables_.empty(); pending_enables_.pop()) pending.push_back(pending_enables_.top());
        for (TemporaryDisable& disable : pending) {
            // One that never ends (NaN seconds) stays so.
            if (disable.expiry != std::numeric_limits<float>::infinity()) disable.expiry -= back;
            pending_enables_.push(disable);
        }
    }
    game_time_seen_ = game_time;
}

void NavGraph::expire_temporary_disables(float game_time) {
    follow_game_time(game_time);
    if (pending_enables_.empty() || !(game_time > pending_enables_.top().expiry)) return;
    const TemporaryDisable due = pending_enables_.top();
    pending_enables_.pop();
    const auto size = static_cast<std::int32_t>(nodes_.size());
    if (due.from >= size || due.to >= size) return;
    NavLink* const forward = nodes_[static_cast<std::size_t>(due.from)].link_to(due.to);
    if (forward == nullptr) return;
    forward->flags &= ~link_disabled;
    if (NavLink* const back = nodes_[static_cast<std::size_t>(due.to)].link_to(due.from))
        back->flags &= ~link_disabled;
}

}  // namespace kvr
