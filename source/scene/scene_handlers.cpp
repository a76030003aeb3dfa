#include "scene/scene_handlers.h"

#include <utility>

#include "script/registry.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

bool SceneObjectKind::includes(const PersistentObject* object) const {
    return object != nullptr && object->is_kind_of(class_id_);
}

void SceneHandlers::add_element(script::idstring tag, ElementHandler handler) {
    elements_[tag].push_back(std::move(handler));
}

std::span<const SceneHandlers::ElementHandler> SceneHandlers::element_handlers(script::idstring tag) const {
    const auto found = elements_.find(tag);
    if (found == elements_.end()) return {};
    return found->second;
}

std::vector<script::idstring> SceneHandlers::element_tags() const {
    std::vector<script::idstring> tags;
    for (const auto& [tag, handlers] : elements_) tags.push_back(tag);
    return tags;
}

bool viewport_of_kind(const RTTI* viewport, const std::string& names) {
    const auto& kinds = scene_handlers().viewport_kinds;
    if (viewport == nullptr || !kinds) return false;
    for (const std::uint32_t id : kinds(names)) {
        if (viewport->is_kind_of(id)) return true;
    }
    return false;
}

SceneHandlers& scene_handlers() {
    // The process's registry and its tables live for the process.
    static SceneHandlers& handlers = Registry::instance().handlers<SceneHandlers>();
    return handlers;
}

}  // namespace kvr
