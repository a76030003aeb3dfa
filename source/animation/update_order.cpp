#include "animation/update_order.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "animation/animatable.h"

namespace kvr {

void sort_animatables(Animatable** first, Animatable** last) {
    const auto count = static_cast<std::size_t>(last - first);
    if (count < 2) return;

    // Positions by object; a repeated object is found at its first position.
    std::unordered_map<const Animatable*, std::size_t> position;
    position.reserve(count);
    for (std::size_t i = 0; i < count; ++i) position.emplace(first[i], i);

    // Edges per source position, in the order they were found; an edge
    // listed twice counts twice.
    std::vector<std::vector<std::size_t>> edges(count);
    std::vector<std::uint32_t> incoming(count, 0);
    std::vector<Animatable*> listed;
    for (std::size_t x = 0; x < count; ++x) {
        listed.clear();
        first[x]->add_dependencies(listed);
        for (const Animatable* d : listed) {
            const auto found = position.find(d);
            if (found == position.end()) continue;
            edges[found->second].push_back(x);
            ++incoming[x];
        }
        listed.clear();
        first[x]->add_extra_dependencies(listed);
        for (const Animatable* e : listed) {
            const auto found = position.find(e);
            if (found == position.end()) continue;
            edges[x].push_back(found->second);
            ++incoming[found->second];
        }
    }

    std::vector<std::size_t> order;
    order.reserve(count);
    std::vector<bool> placed(count, false);
    const auto place = [&](std::size_t i) {
        placed[i] = true;
        order.push_back(i);
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (incoming[i] == 0) place(i);
    }
    std::size_t lowest_unplaced = 0;
    for (std::size_t cursor = 0; order.size() < count; ++cursor) {
        if (cursor == order.size()) {
            // A cycle: the first remaining object of the range goes next.
            while (placed[lowest_unplaced]) ++lowest_unplaced;
            place(lowest_unplaced);
        }
        for (const std::size_t target : edges[order[cursor]]) {
            if (placed[target]) continue;
            if (--incoming[target] == 0) place(target);
        }
    }

    std::vector<Animatable*> sorted(count);
    for (std::size_t i = 0; i < count; ++i) sorted[i] = first[order[i]];
    std::copy(sorted.begin(), sorted.end(), first);
}

}  // namespace kvr
