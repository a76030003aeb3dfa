#include "utility/objects/reference_map.h"

#include <string>
#include <utility>

namespace kvr {

ReferenceMap::ReferenceMap() = default;
ReferenceMap::~ReferenceMap() = default;

void ReferenceMap::request(std::uint32_t id, std::unique_ptr<ReferencePatcher> patcher) {
    Entry& entry = loaded_[id];
    if (entry.object != nullptr) {
        patcher->patch(entry.object);
        return;
    }
    entry.pending.push_back(std::move(patcher));
}

void ReferenceMap::register_ref(std::uint32_t id, PersistentObject* object) {
    Entry& entry = loaded_[id];
    if (entry.object == object) return;
    if (entry.object != nullptr) {
        throw ErrorWithCStack(
            "ReferenceMap::register_ref() a reference is already registered with a different object");
    }
    entry.object = object;
    // A patcher never requests more, so the list does not change under the loop.
    for (const auto& patcher : entry.pending) patcher->patch(object);
    entry.pending.clear();
}

std::uint32_t ReferenceMap::check_unresolved() {
    std::uint32_t count = 0;
    for (auto& [id, entry] : loaded_) {
        count += static_cast<std::uint32_t>(entry.pending.size());
        entry.pending.clear();
    }
    return count;
}

void ReferenceMap::spend(std::uint64_t bytes, const std::string& where) {
    if (bytes > expansion_limit_ - expansion_spent_) {
        throw ErrorWithCStack(where + ": the file makes more than " + std::to_string(expansion_limit_) +
                              " bytes beyond its own");
    }
    expansion_spent_ += bytes;
}

std::uint32_t ReferenceMap::id_of(const PersistentObject* object, bool add) {
    if (object == nullptr) return 0;
    if (const auto found = saved_.find(object); found != saved_.end()) return found->second;
    if (!add) throw UnkownReferenceError("Unkown reference target!");
    saved_.emplace(object, ++last_id_);
    return last_id_;
}

}  // namespace kvr
