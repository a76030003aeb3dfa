// ScriptSearch::cluster: things around a point grouped by their bearing, by
// circular agglomeration of neighbours in angle order.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game/navigation/script_search.h"
#include "game/navigation/search_handlers.h"
#include "game/navigation/search_map.h"
#include "game/navigation/search_settings.h"
#include "online/stats_block.h"
#include "physics/physic.h"
#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/vector_classes.h"
#include "utility/math/color.h"

namespace kvr {

namespace {

constexpr float two_pi = 6.2831855f;

Vector3 position_of(const script::ScriptValue& value) {
    if (value.is(script::ClassVector3::instance())) return script::detail::Param<Vector3>::get(value);
    Vector3 position;
    if (const auto& unit_position = search_handlers().unit_position; unit_position && unit_position(value, position))
        return position;
    if (const Object3D* object = script::native_or_null<Object3D>(value)) return object->world_position();
    if (const SearchMapObject* entry = script::native_or_null<SearchMapObject>(value)) return entry->position;
    if (const Body* body = script::native_or_null<Body>(value)) return body->position();
    return {};
}

struct Item {
    float angle = 0.0f;
    script::ScriptValue value;
    // In doubles: a far item's square overflows a float, and the cluster's
    // distance and place would follow it to infinity and NaN.
    double distance_squared = 0.0;
    Vector3 position;
};

struct TreeNode {
    std::int32_t count = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    // Negative: the single item ~id.
    std::int32_t left = 0;
    std::int32_t right = 0;
};

struct Cluster {
    float angle = 0.0f;
    std::int32_t first = 0;
    std::int32_t last = 0;
};

}  // namespace

script::ScriptVector* ScriptSearch::cluster(script::ScriptVector* items, const Vector3& centre,
                                            std::int32_t max_count, float max_angle) {
    auto* const result = new script::ScriptVector(true);
    if (items == nullptr || items->empty()) return result;
    const float angle_limit = max_angle * 0.017453292f;

    std::vector<Item> records;
    records.reserve(static_cast<std::size_t>(items->size()));
    for (const script::ScriptValue& value : items->elements()) {
        Item item;
        item.position = position_of(value);
        item.angle = std::atan2(item.position.y - centre.y, item.position.x - centre.x);
        const double dx = static_cast<double>(item.position.x) - centre.x;
        const double dy = static_cast<double>(item.position.y) - centre.y;
        const double dz = static_cast<double>(item.position.z) - centre.z;
        item.distance_squared = dx * dx + dy * dy + dz * dz;
        item.value = value;
        records.push_back(std::move(item));
    }
    std::sort(records.begin(), records.end(), [](const Item& a, const Item& b) { return a.angle < b.angle; });
    const auto n = static_cast<std::int32_t>(records.size());
    const auto angle = [&](std::int32_t i) { return records[static_cast<std::size_t>(i)].angle; };
    // The span from first to last going round the circle.
    const auto span_end = [&](std::int32_t first, std::int32_t last) {
        return angle(last) + (last < first ? two_pi : 0.0f);
    };

    // Ring entries are tree ids: ~i for item i, else an index into tree.
    std::vector<TreeNode> tree;
    std::vector<std::int32_t> ring;
    const auto node_of = [&](std::int32_t id) {
        return id < 0 ? TreeNode{1, ~id, ~id, id, id} : tree[static_cast<std::size_t>(id)];
    };
    for (std::int32_t i = 0; i < n; ++i) ring.push_back(~i);
    while (ring.size() > 1) {
        const auto m = ring.size();
        std::size_t best = 0;
        float best_span = 0.0f;
        for (std::size_t k = 0; k < m; ++k) {
            const TreeNode a = node_of(ring[k]);
            const TreeNode b = node_of(ring[(k + 1) % m]);
            const float span = span_end(a.first, b.last) - angle(a.first);
            if (k == 0 || span < best_span) {
                best = k;
                best_span = span;
            }
        }
        const std::size_t next = (best + 1) % m;
        const TreeNode a = node_of(ring[best]);
        const TreeNode b = node_of(ring[next]);
        tree.push_back({a.count + b.count, a.first, b.last, ring[best], ring[next]});
        ring[best] = static_cast<std::int32_t>(tree.size() - 1);
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(next));
    }

    std::vector<Cluster> clusters;
    std::vector<std::int32_t> stack{ring.front()};
    while (!stack.empty()) {
        const std::int32_t id = stack.back();
        stack.pop_back();
        if (id < 0) {
            clusters.push_back({angle(~id), ~id, ~id});
            continue;
        }
        const TreeNode& node = tree[static_cast<std::size_t>(id)];
        const float end = span_end(node.first, node.last);
        if (node.count > max_count || end - angle(node.first) > angle_limit) {
            stack.push_back(node.left);
            stack.push_back(node.right);
            continue;
        }
        clusters.push_back({(angle(node.first) + end) / 2.0f, node.first, node.last});
    }
    const auto width = [n](const Cluster& c) { return c.last - c.first + (c.last < c.first ? n : 0); };
    std::sort(clusters.begin(), clusters.end(), [&](const Cluster& a, const Cluster& b) { return width(a) > width(b); });

    LineObject3D* const lines = search_settings().cluster_debug ? debug_lines[0] : nullptr;
    constexpr Color palette[7] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1},
                                  {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}};
    std::vector<const Item*> members;
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        const Cluster& c = clusters[k];
        std::int32_t size = c.last - c.first + 1;
        if (size <= 0) size += n;
        const Vector3 direction(std::cos(c.angle), std::sin(c.angle), 0.0f);
        members.clear();
        for (std::int32_t j = 0; j < size; ++j) members.push_back(&records[static_cast<std::size_t>((c.first + j) % n)]);
        std::sort(members.begin(), members.end(),
                  [](const Item* a, const Item* b) { return a->distance_squared < b->distance_squared; });
        const auto distance =
            static_cast<float>(std::min(std::sqrt(members.front()->distance_squared),
                                        static_cast<double>(std::numeric_limits<float>::max())));
        if (lines != nullptr) {
            const std::uint32_t colour = palette[k % 7].to_argb();
            for (const Item* member : members) {
                lines->add_sphere(member->position, 50.0f, colour, 20, 2);
                lines->add_line(centre, member->position, colour);
            }
        }
        auto* const listed = new script::ScriptVector(true);
        for (const Item* member : members) listed->push_back(member->value);
        auto* const block = new StatsBlock(*cluster_template_);
        block->set_script_owned(true);
        block->set_int_at(0, size);
        block->set_value(1, script::ScriptValue::from_vector3(direction));
        block->set_number_at(2, distance);
        block->set_value(3, script::ScriptValue::from_object(listed));
        block->set_value(4, script::ScriptValue::from_vector3(centre + direction * distance));
        result->push_back(script::ScriptValue::from_object(block));
    }
    return result;
}

}  // namespace kvr
