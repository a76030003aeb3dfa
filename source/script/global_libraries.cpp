#include "script/global_libraries.h"

#include "script/combined_library.h"

namespace kvr::script {

GlobalLibraries::~GlobalLibraries() {
    while (!owned_.empty()) owned_.pop_back();
}

void GlobalLibraries::offer(std::string_view name, Library& library) {
    for (auto& [offered, held] : offers_) {
        if (offered == name) {
            held = &library;
            return;
        }
    }
    offers_.emplace_back(std::string(name), &library);
}

void GlobalLibraries::offer_in(std::string_view group, std::string_view name, Library& library) {
    for (Member& member : members_) {
        if (member.group == group && member.name == name) {
            member.library = &library;
            return;
        }
    }
    members_.push_back({std::string(group), std::string(name), &library});
}

std::vector<std::pair<std::string, Library*>> GlobalLibraries::group(std::string_view group) const {
    std::vector<std::pair<std::string, Library*>> found;
    for (const Member& member : members_) {
        if (member.group == group) found.emplace_back(member.name, member.library);
    }
    return found;
}

Library* GlobalLibraries::find(std::string_view name) const {
    for (const auto& [offered, library] : offers_) {
        if (offered == name) return library;
    }
    return nullptr;
}

void GlobalLibraries::register_all(CombinedLibrary& global) const {
    for (const auto& [name, library] : offers_) global.add_library(name, library);
}

}  // namespace kvr::script
