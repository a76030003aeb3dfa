// Name resolution over the scope tree.
#include "script/language/compiler/parser.h"

namespace kvr::script {

std::int32_t Parser::Scope::index_of(std::int32_t name) const {
    if (!by_name_.empty()) {
        const auto at = static_cast<std::size_t>(name);
        return at < by_name_.size() ? by_name_[at] - 1 : -1;
    }
    const std::size_t count = ids.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (ids[i] == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t Parser::Scope::index_of(std::string_view name) const {
    const std::int32_t id = names != nullptr ? names->find(name) : -1;
    return id < 0 ? -1 : index_of(id);
}

bool Parser::Scope::add(std::int32_t name, std::int32_t entry_kind) {
    if (index_of(name) >= 0) return false;
    ids.push_back(name);
    kinds.push_back(entry_kind);
    if (ids.size() < indexed_from) return true;
    if (by_name_.empty()) {
        // Large from here on: index every entry so far.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto at = static_cast<std::size_t>(ids[i]);
            if (at >= by_name_.size()) by_name_.resize(at + 1 + at / 2, 0);
            by_name_[at] = static_cast<std::int32_t>(i) + 1;
        }
        return true;
    }
    const auto at = static_cast<std::size_t>(name);
    if (at >= by_name_.size()) by_name_.resize(at + 1 + at / 2, 0);
    by_name_[at] = static_cast<std::int32_t>(ids.size());
    return true;
}

std::vector<std::string> Parser::Scope::entry_names() const {
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (const std::int32_t id : ids) texts.push_back(names->text(id));
    return texts;
}

std::int32_t Parser::Scope::local_depth(std::int32_t name) const {
    std::int32_t depth = 0;
    for (const Scope* scope = this; scope != nullptr && scope->is_local(); scope = scope->parent, ++depth) {
        if (scope->index_of(name) >= 0) return depth;
    }
    return -1;
}

std::int32_t Parser::Scope::local_depth(std::string_view name) const {
    const std::int32_t id = names != nullptr ? names->find(name) : -1;
    return id < 0 ? -1 : local_depth(id);
}

std::int32_t Parser::Scope::local_slot(std::int32_t name, std::int32_t depth) const {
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

std::int32_t Parser::Scope::local_slot(std::string_view name, std::int32_t depth) const {
    const std::int32_t id = names != nullptr ? names->find(name) : -1;
    return id < 0 ? -1 : local_slot(id, depth);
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

std::int32_t Parser::Scope::class_member_index(std::string_view name) const {
    const Scope* owner = class_scope();
    return owner == nullptr ? -1 : owner->index_of(name);
}

}  // namespace kvr::script
