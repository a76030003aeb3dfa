#include "script/object_factory.h"

#include <cstdio>
#include <cstdlib>

#include "script/registry.h"

namespace kvr {

namespace {

ObjectFactory* caller_factory = nullptr;

}  // namespace

ObjectFactory::ObjectFactory(const Registry& registry) : caller_made_(true) {
    if (caller_factory != nullptr) {
        std::fputs("[ObjectFactory] A second object factory of a caller was created\n", stderr);
        std::abort();
    }
    take_classes(registry);
    caller_factory = this;
}

ObjectFactory::ObjectFactory(const Registry& registry, RegistryOwned) { take_classes(registry); }

ObjectFactory::~ObjectFactory() {
    if (caller_made_) caller_factory = nullptr;
}

ObjectFactory& ObjectFactory::instance() {
    return caller_factory != nullptr ? *caller_factory : Registry::instance().object_factory();
}

void ObjectFactory::take_classes(const Registry& registry) {
    for (const Registry::Entry& entry : registry.entries()) register_factory(entry.class_id, entry.create);
}

void ObjectFactory::register_factory(std::uint32_t class_id, Creator creator) {
    if (creator != nullptr) creators_.emplace(class_id, creator);
}

void ObjectFactory::unregister_factory(std::uint32_t class_id) { creators_.erase(class_id); }

PersistentObject* ObjectFactory::create(std::uint32_t class_id) const {
    const auto found = creators_.find(class_id);
    return found == creators_.end() ? nullptr : found->second();
}

}  // namespace kvr
