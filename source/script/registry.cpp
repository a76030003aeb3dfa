#include "script/registry.h"

#include <algorithm>
#include <stdexcept>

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

std::uint64_t Registry::add_role(std::uint32_t kind_id) {
    const auto known = std::find(roles_.begin(), roles_.end(), kind_id);
    if (known != roles_.end()) return std::uint64_t{1} << (known - roles_.begin());
    if (roles_.size() == max_roles) throw std::length_error("[Registry] More than 64 object roles");
    roles_.push_back(kind_id);
    role_masks_.clear();
    return std::uint64_t{1} << (roles_.size() - 1);
}

std::uint64_t Registry::roles_of(const RTTI& object) {
    const std::type_info* type = &typeid(object);
    if (const auto found = role_masks_.find(type); found != role_masks_.end()) return found->second;
    std::uint64_t mask = 0;
    for (std::size_t role = 0; role < roles_.size(); ++role) {
        if (object.is_kind_of(roles_[role])) mask |= std::uint64_t{1} << role;
    }
    role_masks_.emplace(type, mask);
    return mask;
}

bool Registry::has_run(std::string_view library) const {
    return std::find(done_.begin(), done_.end(), library) != done_.end();
}

}  // namespace kvr
