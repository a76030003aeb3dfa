#include "script/registry.h"

#include <algorithm>

#include "script/global_libraries.h"

namespace kvr {

ObjectFactory& Registry::object_factory() {
    if (!factory_) factory_.reset(new ObjectFactory(*this, ObjectFactory::RegistryOwned{}));
    return *factory_;
}

void Registry::offer_libraries(script::GlobalLibraries& libraries) const {
    for (LibraryOffer offer : offers_) offer(libraries);
}

void Registry::make_member_tables() const {
    for (const Entry& entry : entries_) {
        if (entry.members != nullptr) entry.members();
    }
}

void Registry::run(std::string_view library, void (*register_types)(Registry&)) {
    if (has_run(library)) return;
    // Marked first: a registration that fails half-way is not run again over
    // what it left.
    done_.emplace_back(library);
    register_types(*this);
}

std::uint32_t Registry::class_id_of(std::string_view script_name) const {
    for (const Entry& entry : entries_) {
        if (entry.class_id != 0 && entry.name == script_name) return entry.class_id;
    }
    return 0;
}

bool Registry::has_run(std::string_view library) const {
    return std::find(done_.begin(), done_.end(), library) != done_.end();
}

}  // namespace kvr
