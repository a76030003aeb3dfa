#include "render/object_factory_registry.h"

namespace kvr {

ObjectFactoryRegistry::ObjectFactoryRegistry(const Registry& registry) {
    for (const Registry::Entry& entry : registry.entries()) register_factory(entry.class_id, entry.create);
}

ObjectFactoryRegistry::~ObjectFactoryRegistry() = default;

void ObjectFactoryRegistry::register_factory(std::uint32_t class_id, Creator creator) {
    if (creator != nullptr) creators_.emplace(class_id, creator);
}

void ObjectFactoryRegistry::unregister_factory(std::uint32_t class_id) { creators_.erase(class_id); }

PersistentObject* ObjectFactoryRegistry::create(std::uint32_t class_id) const {
    const auto found = creators_.find(class_id);
    return found == creators_.end() ? nullptr : found->second();
}

}  // namespace kvr
