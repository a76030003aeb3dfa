// A map from name ids to values, filled once and then searched on every
// name lookup of a program (function names, global names, class members).
//
// Entries stay in insertion order until the first search of a map of 10 or
// more entries: that search sorts them by id (stable) and describes them as
// runs of consecutive ids, which later searches binary-search. Inserting
// after that clears the sort, so the next search sorts again. Maps of up to
// 9 entries are scanned in insertion order and never sorted.
//
// An id inserted twice gives two entries; a small map finds the first one,
// a sorted map one of them. Searching is logically const (the lazy sort is
// hidden state). Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr::script {

template <class T>
class IdMap {
public:
    struct Entry {
        std::int32_t id;
        T value;
    };

    // Entries first_position .. first_position + length - 1 hold the ids
    // first_id .. first_id + length - 1.
    struct Run {
        std::int32_t first_id;
        std::int32_t first_position;
        std::int32_t length;
    };

    static constexpr std::size_t linear_limit = 9;

    void insert(idstring id, T value) {
        entries_.push_back({id.id(), std::move(value)});
        sorted_ = false;
    }

    // Position of an entry with the id, or -1.
    std::int32_t find(idstring id) const {
        const std::int32_t key = id.id();
        if (entries_.size() <= linear_limit) {
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                if (entries_[i].id == key) return static_cast<std::int32_t>(i);
            }
            return -1;
        }
        if (!sorted_) sort();
        std::size_t low = 0;
        std::size_t high = runs_.size();
        while (high - low > 6) {
            const std::size_t middle = low + (high - low) / 2;
            if (runs_[middle].first_id <= key) {
                low = middle;
            } else {
                high = middle;
            }
        }
        for (std::size_t i = low; i < high; ++i) {
            const Run& run = runs_[i];
            if (run.first_id <= key && key - run.first_id < run.length)
                return run.first_position + (key - run.first_id);
        }
        return -1;
    }

    bool contains(idstring id) const { return find(id) >= 0; }

    T value(idstring id, T fallback) const {
        const std::int32_t position = find(id);
        return position < 0 ? fallback : entries_[static_cast<std::size_t>(position)].value;
    }

    // Positions are those find answers; valid until the next insert.
    const Entry& entry(std::int32_t position) const { return entries_[static_cast<std::size_t>(position)]; }
    std::size_t size() const { return entries_.size(); }
    bool sorted() const { return sorted_; }
    const std::vector<Run>& runs() const { return runs_; }

private:
    void sort() const {
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.id < b.id; });
        runs_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::int32_t id = entries_[i].id;
            if (!runs_.empty()) {
                Run& run = runs_.back();
                if (static_cast<std::int64_t>(id) == std::int64_t{run.first_id} + run.length) {
                    ++run.length;
                    continue;
                }
            }
            runs_.push_back({id, static_cast<std::int32_t>(i), 1});
        }
        sorted_ = true;
    }

    mutable std::vector<Entry> entries_;
    mutable std::vector<Run> runs_;
    mutable bool sorted_ = false;
};

}  // namespace kvr::script
