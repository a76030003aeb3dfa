// A reference-counted store of values under names, with a capacity: values
// nobody holds stay cached until more than `capacity` entries are cached,
// then the idle ones go, smallest name id first. Held values are never
// evicted, so a cache may hold more than its capacity.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "utility/text/idstring.h"

namespace kvr {

template <typename T>
class Cache {
public:
    explicit Cache(std::uint32_t capacity) : capacity_(capacity) {}
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
    virtual ~Cache() = default;

    // The value under the key, made on a miss; counts one reference.
    T* acquire(script::idstring key) {
        const auto found = entries_.find(key);
        if (found != entries_.end()) {
            idle_.erase(key);
            ++found->second.references;
            return found->second.value.get();
        }
        std::unique_ptr<T> made = create(key);
        T* value = made.get();
        entries_[key] = {std::move(made), 1};
        trim();
        return value;
    }
    // Drops one reference; a key the cache does not hold is ignored.
    void release(script::idstring key) {
        const auto found = entries_.find(key);
        if (found == entries_.end() || found->second.references == 0) return;
        if (--found->second.references == 0) {
            idle_.insert(key);
            trim();
        }
    }
    void trim() {
        while (entries_.size() > capacity_ && !idle_.empty()) {
            entries_.erase(*idle_.begin());
            idle_.erase(idle_.begin());
        }
    }

    std::size_t size() const { return entries_.size(); }
    bool contains(script::idstring key) const { return entries_.count(key) != 0; }

protected:
    // The value for a key that is not cached.
    virtual std::unique_ptr<T> create(script::idstring key) = 0;

private:
    struct Entry {
        std::unique_ptr<T> value;
        std::int32_t references = 0;
    };
    std::map<script::idstring, Entry> entries_;
    std::set<script::idstring> idle_;
    std::uint32_t capacity_;
};

}  // namespace kvr
