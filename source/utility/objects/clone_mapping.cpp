#include "utility/objects/clone_mapping.h"

#include "utility/system/error.h"

namespace kvr {

void CloneSet::add(Clonable* object) {
    if (object == nullptr || !members_.insert(object).second) return;
    objects_.push_back(object);
    object->add_clone_dependencies(*this);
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
