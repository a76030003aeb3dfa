#include "utility/objects/clone_mapping.h"

#include "utility/system/error.h"

namespace kvr {

void CloneSet::add(Clonable* object) {
    if (!path_.empty()) {
        // Called back from add_clone_dependencies: visited in turn below.
        path_.back().objects.push_back(object);
        return;
    }
    visit(object);
    while (!path_.empty()) {
        Pending& top = path_.back();
        if (top.next == top.objects.size()) {
            path_.pop_back();
            continue;
        }
        visit(top.objects[top.next++]);
    }
}

void CloneSet::visit(Clonable* object) {
    if (object == nullptr || !members_.insert(object).second) return;
    objects_.push_back(object);
    path_.emplace_back();
    try {
        object->add_clone_dependencies(*this);
    } catch (...) {
        path_.clear();
        throw;
    }
}

void CloneMapping::set_counterpart(Clonable* object, Clonable* counterpart) {
    const auto [found, added] = index_.emplace(object, entries_.size());
    if (added) {
        entries_.push_back({object, counterpart});
    } else {
        entries_[found->second].counterpart = counterpart;
    }
}

Clonable* CloneMapping::map_reference(Clonable* object) const {
    if (object == nullptr) return nullptr;
    const auto found = index_.find(object);
    if (found == index_.end()) throw ErrorWithCStack("[Torvan:CloneMapping] Reference patching failed.");
    return entries_[found->second].counterpart;
}

}  // namespace kvr
