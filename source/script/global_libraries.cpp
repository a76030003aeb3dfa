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
