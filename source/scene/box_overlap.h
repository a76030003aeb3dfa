// Sort-and-sweep search for overlapping pairs between two sets of
// axis-aligned boxes: queries on one side, boxes on the other; pairs are
// only reported across the sides, never within one.
//
// Both sides are records with a member `box` (SweepBox, maximum corner
// first). Each side is ranked by its lower x bound with a radix sort of the
// float keys; two sweeps then walk the ranks: the first reports every pair
// whose box starts at or after its query on x, the second every pair whose
// query starts at or after its box. A pair whose lower x bounds are equal is
// therefore reported twice, once by each sweep. On x touching counts (<=);
// on y and z it does not (strict).
//
// BoxPairFinder sorts both sides on every call. SortedBoxSet keeps a box
// side sorted once (set_boxes) and sorts only the queries (set_queries);
// it keeps pointers to both sides, which must stay in place and unchanged
// until the searches that use them are done.
//
// Pairs are appended (query index, box index) to the caller's vector, which
// the caller empties first. Not thread-safe: one search at a time per
// object. Nothing throws but allocation.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "utility/math/math_types.h"

namespace culling_manager {

struct SweepBox {
    kvr::Vector3 max{-1.0f, -1.0f, -1.0f};
    kvr::Vector3 min{1.0f, 1.0f, 1.0f};
};

struct BoxPair {
    std::uint32_t query;
    std::uint32_t box;

    friend bool operator==(const BoxPair&, const BoxPair&) = default;
};

// Ranks float keys in ascending order: four stable counting passes over the
// bytes of the keys' bit patterns; negative keys first, most negative first.
class RankSorter {
public:
    // The ranks of the keys; valid until the next sort.
    std::span<const std::uint32_t> sort(std::span<const float> keys);
    std::span<const std::uint32_t> ranks() const { return {ranks_.data(), ranks_.size()}; }

private:
    std::vector<std::uint32_t> ranks_;
    std::vector<std::uint32_t> other_;
};

namespace detail {

// The two sweeps over ranked sides (see above).
template <class Q, class B>
void sweep(std::span<const Q> queries, std::span<const float> q_keys, std::span<const std::uint32_t> q_ranks,
           std::span<const B> boxes, std::span<const float> b_keys, std::span<const std::uint32_t> b_ranks,
           std::vector<BoxPair>& pairs) {
    auto overlaps_yz = [](const SweepBox& p, const SweepBox& q) {
        return p.max.y > q.min.y && p.min.y < q.max.y && p.max.z > q.min.z && p.min.z < q.max.z;
    };
    const std::size_t box_count = b_ranks.size();
    std::size_t cursor = 0;
    for (const std::uint32_t a : q_ranks) {
        const float start = q_keys[a];
        while (cursor < box_count && b_keys[b_ranks[cursor]] < start) ++cursor;
        const SweepBox& query = queries[a].box;
        for (std::size_t c = cursor; c < box_count && b_keys[b_ranks[c]] <= query.max.x; ++c) {
            const std::uint32_t b = b_ranks[c];
            if (overlaps_yz(boxes[b].box, query)) pairs.push_back({a, b});
        }
    }
    const std::size_t query_count = q_ranks.size();
    cursor = 0;
    for (const std::uint32_t b : b_ranks) {
        const float start = b_keys[b];
        while (cursor < query_count && q_keys[q_ranks[cursor]] < start) ++cursor;
        const SweepBox& box = boxes[b].box;
        for (std::size_t c = cursor; c < query_count && q_keys[q_ranks[c]] <= box.max.x; ++c) {
            const std::uint32_t a = q_ranks[c];
            if (overlaps_yz(queries[a].box, box)) pairs.push_back({a, b});
        }
    }
}

template <class T>
void lower_x_keys(std::span<const T> records, std::vector<float>& keys) {
    keys.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keys[i] = records[i].box.min.x;
}

}  // namespace detail

class BoxPairFinder {
public:
    // False (nothing appended) when either side is empty.
    template <class Q, class B>
    bool find_pairs(std::span<const Q> queries, std::span<const B> boxes, std::vector<BoxPair>& pairs) {
        if (queries.empty() || boxes.empty()) return false;
        detail::lower_x_keys(queries, query_keys_);
        detail::lower_x_keys(boxes, box_keys_);
        const auto q_ranks = query_sorter_.sort(query_keys_);
        const auto b_ranks = box_sorter_.sort(box_keys_);
        detail::sweep(queries, std::span<const float>(query_keys_), q_ranks, boxes,
                      std::span<const float>(box_keys_), b_ranks, pairs);
        return true;
    }

private:
    // Kept between calls so that a steady frame allocates nothing.
    std::vector<float> query_keys_;
    std::vector<float> box_keys_;
    RankSorter query_sorter_;
    RankSorter box_sorter_;
};

template <class Q, class B>
class SortedBoxSet {
public:
    // Kept by pointer (see above) and sorted now.
    void set_boxes(std::span<const B> boxes) {
        boxes_ = boxes;
        detail::lower_x_keys(boxes, box_keys_);
        box_sorter_.sort(box_keys_);
    }
    void set_queries(std::span<const Q> queries) {
        queries_ = queries;
        detail::lower_x_keys(queries, query_keys_);
        query_sorter_.sort(query_keys_);
    }
    // False (nothing appended) when either kept side is empty.
    bool find_pairs(std::vector<BoxPair>& pairs) const {
        if (queries_.empty() || boxes_.empty()) return false;
        detail::sweep(queries_, std::span<const float>(query_keys_), query_sorter_.ranks(), boxes_,
                      std::span<const float>(box_keys_), box_sorter_.ranks(), pairs);
        return true;
    }

private:
    std::span<const Q> queries_;
    std::vector<float> query_keys_;
    RankSorter query_sorter_;
    std::span<const B> boxes_;
    std::vector<float> box_keys_;
    RankSorter box_sorter_;
};

}  // namespace culling_manager
