// A scene model's constraints and its link to the model of its unit's link
// parent.
#include <algorithm>
#include <vector>

#include "physics/constraints.h"
#include "physics/physic.h"
#include "scene/model/scene_model.h"
#include "script/interned_name.h"

namespace kvr {

using script::idstring;

namespace {

const SceneModel::ConstraintEntry* first_named(const std::vector<SceneModel::ConstraintEntry>& entries,
                                               idstring name) {
    for (const SceneModel::ConstraintEntry& entry : entries) {
        if (entry.first == name) return &entry;
    }
    return nullptr;
}

}  // namespace

bool SceneModel::has_constraint(idstring name) const { return first_named(constraints_, name) != nullptr; }

idstring SceneModel::constraint_name(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= constraints_.size()) return {};
    return constraints_[static_cast<std::size_t>(index)].first;
}

void SceneModel::enable_constraint(idstring name) {
    ConstraintManager* manager = ConstraintManager::instance();
    const ConstraintEntry* entry = first_named(constraints_, name);
    if (manager != nullptr && entry != nullptr) manager->enable_constraint(entry->second);
}

void SceneModel::disable_constraint(idstring name) {
    ConstraintManager* manager = ConstraintManager::instance();
    const ConstraintEntry* entry = first_named(constraints_, name);
    if (manager != nullptr && entry != nullptr) manager->disable_constraint(entry->second);
}

bool SceneModel::is_constraint_enabled(idstring name) const {
    const ConstraintManager* manager = ConstraintManager::instance();
    const ConstraintEntry* entry = first_named(constraints_, name);
    return manager != nullptr && entry != nullptr && manager->is_constraint_enabled(entry->second);
}

void SceneModel::configure_constraint(idstring name, idstring key, const script::Variant& value) {
    ConstraintManager* manager = ConstraintManager::instance();
    const ConstraintEntry* entry = first_named(constraints_, name);
    if (manager != nullptr && entry != nullptr) manager->configure_constraint(entry->second, key, value);
}

void SceneModel::remove_constraint(idstring name) {
    for (auto it = constraints_.begin(); it != constraints_.end(); ++it) {
        if (it->first != name) continue;
        if (ConstraintManager* manager = ConstraintManager::instance()) manager->release_constraint(it->second);
        constraints_.erase(it);
        return;
    }
}

void SceneModel::make_limited_hinge(const script::ArgumentList& arguments) {
    const ResolvedConstraintInfo info =
        ResolvedConstraintInfo::from_script_arguments(script::interned<"limited_hinge">(), arguments);
    ConstraintManager* manager = ConstraintManager::instance();
    if (manager == nullptr) return;
    const std::int32_t index = manager->add_constraint(info, true);
    if (index >= 0) constraints_.emplace_back(info.name, index);
}

void SceneModel::collect_constrained_bodies(const Physic& body, Collector<Body*>& collector) const {
    const ConstraintManager* manager = ConstraintManager::instance();
    if (manager == nullptr) return;
    std::vector<const Physic*> reached{&body};
    const auto is_reached = [&reached](const Physic* other) {
        return std::find(reached.begin(), reached.end(), other) != reached.end();
    };
    // Passes until none reaches a new body: a chain listed backwards takes
    // one pass a link.
    for (bool added = true; added;) {
        added = false;
        for (const ConstraintEntry& entry : constraints_) {
            if (!manager->is_constraint_enabled(entry.second)) continue;
            Body* a = nullptr;
            Body* b = nullptr;
            manager->constraint_bodies(entry.second, a, b);
            if (a == nullptr || b == nullptr || is_reached(a) == is_reached(b)) continue;
            Body* other = is_reached(a) ? b : a;
            reached.push_back(other);
            collector.collect(other);
            added = true;
        }
    }
}

void SceneModel::release_constraints() {
    if (ConstraintManager* manager = ConstraintManager::instance()) {
        for (const ConstraintEntry& entry : constraints_) manager->release_constraint(entry.second);
    }
    constraints_.clear();
}

void SceneModel::set_link_parent(SceneModel* parent) {
    link_parent_ = parent == this ? nullptr : parent;
    refresh_active();
}

}  // namespace kvr
