// Name resolution over the scope tree.
#include "script/language/compiler/parser.h"

namespace kvr::script {

std::int32_t Parser::Scope::index_of(const std::string& name) const {
    const auto found = names.find(name);
    return found == names.end() ? -1 : found->second;
}

std::int32_t Parser::Scope::local_depth(const std::string& name) const {
    std::int32_t depth = 0;
    for (const Scope* scope = this; scope != nullptr && scope->is_local(); scope = scope->parent, ++depth) {
        if (scope->names.contains(name)) return depth;
    }
    return -1;
}

std::int32_t Parser::Scope::local_slot(const std::string& name, std::int32_t depth) const {
    const Scope* owner = this;
    for (; depth > 0 && owner != nullptr; --depth) owner = owner->parent;
    if (owner == nullptr) return -1;
    std::int32_t slot = owner->index_of(name);
    if (slot < 0) return -1;
    for (const Scope* up = owner->parent; up != nullptr && up->is_local(); up = up->parent) {
        slot += up->entry_count();
    }
    return slot;
}

std::int32_t Parser::Scope::local_count() const {
    std::int32_t count = 0;
    for (const Scope* scope = this; scope != nullptr && scope->is_local(); scope = scope->parent) {
        count += scope->entry_count();
    }
    return count;
}

const Parser::Scope* Parser::Scope::class_scope() const {
    const Scope* scope = this;
    while (scope != nullptr && scope->kind != scope_class) scope = scope->parent;
    return scope;
}

std::int32_t Parser::Scope::class_member_index(const std::string& name) const {
    const Scope* owner = class_scope();
    return owner == nullptr ? -1 : owner->index_of(name);
}

}  // namespace kvr::script
