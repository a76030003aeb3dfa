#include "scene/clone_manager.h"

#include <memory>
#include <unordered_set>
#include <utility>

#include "utility/objects/clone_mapping.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

void delete_copies(const CloneManager::Group& group) {
    for (const CloneManager::Member& member : group) {
        if (member.is_clone) delete member.object;
    }
}

// Every copy a run made, patched or not.
void delete_copies(const CloneMapping& mapping) {
    for (const CloneMapping::Entry& entry : mapping.entries()) {
        if (entry.counterpart != entry.object) delete entry.counterpart;
    }
}

}  // namespace

CloneManager::~CloneManager() { clear(); }

std::uint32_t CloneManager::clone_objects(const std::vector<Clonable*>& objects) {
    CloneSet set;
    for (Clonable* object : objects) set.add(object);

    CloneMapping mapping;
    bool grouped = false;
    std::uint32_t id = 0;
    try {
        for (Clonable* object : set.objects()) {
            std::unique_ptr<Clonable> copy(object->clone());
            if (copy == nullptr) {
                mapping.set_counterpart(object, object);
                continue;
            }
            if (!copy->is_kind_of(object->type_id())) {
                throw ErrorWithCStack(
                    "[Torvan:CloneManager]Trying to clone a object which does not have cloning mechanism implemented");
            }
            mapping.set_counterpart(object, copy.get());
            copy.release();
        }

        id = next_group_;
        Group& group = groups_[id];
        grouped = true;
        ++next_group_;
        group.reserve(mapping.entries().size());

        std::unordered_set<const Clonable*> processed;
        const auto place = [&](Clonable* object, Clonable* counterpart) {
            if (!processed.insert(object).second) return;
            if (counterpart != object) {
                counterpart->patch_references(mapping);
                group.push_back({counterpart, true});
            } else {
                group.push_back({object, false});
            }
        };
        // The given objects first, in the given order; then the dependencies.
        for (Clonable* object : objects) {
            if (object != nullptr) place(object, mapping.map_reference(object));
        }
        for (const CloneMapping::Entry& entry : mapping.entries()) place(entry.object, entry.counterpart);
        // Every copy is patched before any finishes.
        for (const CloneMapping::Entry& entry : mapping.entries()) {
            if (entry.counterpart != entry.object) entry.counterpart->finish_clone();
        }
    } catch (...) {
        if (grouped) groups_.erase(id);
        delete_copies(mapping);
        throw;
    }
    return id;
}

void CloneManager::release_group(std::uint32_t group) {
    const auto found = groups_.find(group);
    if (found == groups_.end()) return;
    const Group members = std::move(found->second);
    groups_.erase(found);
    delete_copies(members);
}

void CloneManager::clear() {
    std::map<std::uint32_t, Group> groups;
    groups.swap(groups_);
    next_group_ = 0;
    for (const auto& [id, members] : groups) delete_copies(members);
}

const CloneManager::Group* CloneManager::find_group(std::uint32_t group) const {
    const auto found = groups_.find(group);
    return found == groups_.end() ? nullptr : &found->second;
}

}  // namespace kvr
