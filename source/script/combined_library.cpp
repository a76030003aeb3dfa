#include "script/combined_library.h"

#include <string_view>

#include "utility/text/near_name.h"

namespace kvr::script {

// Combined library.

void CombinedLibrary::add_library(std::string_view name, Library* library) {
    libraries_.insert_or_assign(std::string(name), library);
}

Library* CombinedLibrary::library(std::string_view name) const {
    const auto found = libraries_.find(name);
    return found == libraries_.end() ? nullptr : found->second;
}

bool CombinedLibrary::has_member(idstring member) {
    const std::string& name = member.text();
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return libraries_.find(name) != libraries_.end();
    Library* const owner = library(std::string_view(name).substr(0, dot));
    return owner && owner->has_member(idstring(std::string_view(name).substr(dot + 1)));
}

ScriptValue CombinedLibrary::get_member(idstring member) {
    const std::string& name = member.text();
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) {
        Library* const found = library(name);
        return found ? found->to_value() : ScriptValue();
    }
    Library* const owner = library(std::string_view(name).substr(0, dot));
    return owner ? owner->get_member(idstring(std::string_view(name).substr(dot + 1))) : ScriptValue();
}

void CombinedLibrary::member_names(std::vector<std::string>& names) {
    std::vector<std::string> inner;
    for (const auto& [name, library] : libraries_) {
        names.push_back(name);
        if (library == nullptr) continue;
        inner.clear();
        library->member_names(inner);
        for (const std::string& member : inner) names.push_back(name + "." + member);
    }
}

ScriptValue CombinedLibrary::LibraryInstance::get_member(std::uint32_t payload, idstring member,
                                                         bool throw_if_missing) {
    if (Library* const found = owner_.library(member.text())) return found->to_value();
    return ScriptClass::get_member(payload, member, throw_if_missing);
}

// Union library.

void UnionLibrary::add_library(Library* library) {
    if (library) libraries_.push_back(library);
}

Library* UnionLibrary::provider(idstring member) const {
    for (Library* const library : libraries_) {
        if (library->has_member(member)) return library;
    }
    return nullptr;
}

bool UnionLibrary::has_member(idstring member) { return provider(member) != nullptr; }

ScriptValue UnionLibrary::get_member(idstring member) {
    Library* const found = provider(member);
    return found ? found->get_member(member) : ScriptValue();
}

void UnionLibrary::member_names(std::vector<std::string>& names) {
    for (Library* const library : libraries_) library->member_names(names);
}

ScriptValue UnionLibrary::LibraryInstance::get_member(std::uint32_t payload, idstring member,
                                                      bool throw_if_missing) {
    if (Library* const found = owner_.provider(member)) return found->get_member(member);
    return ScriptClass::get_member(payload, member, throw_if_missing);
}

std::string import_hint(Library& library, const std::string& name) {
    std::vector<std::string> names;
    library.member_names(names);
    const std::vector<std::string_view> candidates(names.begin(), names.end());
    return did_you_mean(name, candidates);
}

}  // namespace kvr::script
