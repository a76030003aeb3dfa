#include "script/member_set.h"

#include <algorithm>

namespace kvr::script {

MemberSet::~MemberSet() = default;

MemberSet* make_member_set(void (*register_members)(MemberSet&)) {
    auto table = std::make_unique<MemberSet>();
    register_members(*table);
    return table.release();
}

void MemberSet::add_factory(idstring id, std::unique_ptr<MemberFactory> factory) {
    for (Entry& entry : entries_) {
        if (entry.id == id) {
            entry.factory = std::move(factory);
            index_valid_ = false;
            return;
        }
    }
    entries_.push_back(Entry{id, std::move(factory)});
    index_valid_ = false;
}

void MemberSet::set_meaning(const MemberName& name) {
    const idstring id(name.name);
    const auto old =
        std::find_if(meanings_.begin(), meanings_.end(), [id](const Meaning& m) { return m.id == id; });
    if (old != meanings_.end()) {
        if (name.meaning.empty()) {
            meanings_.erase(old);
        } else {
            old->text = name.meaning;
        }
    } else if (!name.meaning.empty()) {
        meanings_.push_back(Meaning{id, name.meaning});
    }
}

std::string_view MemberSet::meaning(idstring id) const {
    for (const Meaning& m : meanings_) {
        if (m.id == id) return m.text;
    }
    return {};
}

void MemberSet::rebuild_index() {
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.id.id() < b.id.id(); });
    runs_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::int32_t id = entries_[i].id.id();
        if (!runs_.empty()) {
            Run& run = runs_.back();
            if (id == run.first_id + run.length) {
                ++run.length;
                continue;
            }
        }
        runs_.push_back(Run{id, static_cast<std::int32_t>(i), 1});
    }
    index_valid_ = true;
}

}  // namespace kvr::script
