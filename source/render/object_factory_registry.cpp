#include "render/object_factory_registry.h"

#include <algorithm>
#include <vector>

namespace kvr {

namespace {

std::vector<ObjectFactoryRegistry::Hook>& hooks() {
    static std::vector<ObjectFactoryRegistry::Hook> list;
    return list;
}

}  // namespace

ObjectFactoryRegistry::ObjectFactoryRegistry() {
    // A copy: a hook may add hooks for later registries.
    const std::vector<Hook> current = hooks();
    for (Hook hook : current) hook(*this);
}

ObjectFactoryRegistry::~ObjectFactoryRegistry() = default;

void ObjectFactoryRegistry::register_factory(std::uint32_t class_id, Creator creator) {
    if (creator != nullptr) creators_.emplace(class_id, creator);
}

void ObjectFactoryRegistry::register_classes(std::span<const PersistentClass> classes) {
    for (const PersistentClass& c : classes) register_factory(c.type_id, c.create);
}

void ObjectFactoryRegistry::unregister_factory(std::uint32_t class_id) { creators_.erase(class_id); }

PersistentObject* ObjectFactoryRegistry::create(std::uint32_t class_id) const {
    const auto found = creators_.find(class_id);
    return found == creators_.end() ? nullptr : found->second();
}

void ObjectFactoryRegistry::add_hook(Hook hook) {
    if (hook != nullptr && std::find(hooks().begin(), hooks().end(), hook) == hooks().end()) hooks().push_back(hook);
}

void ObjectFactoryRegistry::remove_hook(Hook hook) { std::erase(hooks(), hook); }

}  // namespace kvr
