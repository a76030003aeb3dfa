// Name resolution over the scope tree.
#include "script/language/compiler/parser.h"

namespace kvr::script {

std::int32_t Parser::Scope::index_of(std::int32_t name) const {
    if (!by_name_.empty()) {
        const auto at = static_cast<std::size_t>(name);
        return at < by_name_.size() ? by_name_[at] - 1 : -1;
    }
    const std::int32_t in_line = count_ < inline_entries ? count_ : inline_entries;
    for (std::int32_t i = 0; i < in_line; ++i) {
        if (inline_[i].id == name) return i;
    }
    for (std::size_t i = 0; i < more_.size(); ++i) {
        if (more_[i].id == name) return inline_entries + static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t Parser::Scope::index_of(std::string_view name) const {
    const std::int32_t id = names != nullptr ? names->find(name) : -1;
    return id < 0 ? -1 : index_of(id);
}

bool Parser::Scope::add(std::int32_t name, std::int32_t entry_kind) {
    if (index_of(name) >= 0) return false;
    if (count_ < inline_entries) {
        inline_[count_] = {name, entry_kind};
    } else {
        more_.push_back({name, entry_kind});
    }
    ++count_;
    if (count_ < indexed_from) return true;
    // Large from here on: every entry indexed by its name id.
    const std::int32_t first = by_name_.empty() ? 0 : count_ - 1;
    for (std::int32_t i = first; i < count_; ++i) {
        const auto at = static_cast<std::size_t>(entry_id(i));
        if (at >= by_name_.size()) by_name_.resize(at + 1 + at / 2, 0);
        by_name_[at] = i + 1;
    }
    return true;
}

std::vector<std::int32_t> Parser::Scope::entry_kinds() const {
    std::vector<std::int32_t> kinds;
    kinds.reserve(static_cast<std::size_t>(count_));
    for (std::int32_t i = 0; i < count_; ++i) kinds.push_back(entry_kind(i));
    return kinds;
}

std::vector<std::string> Parser::Scope::entry_names() const {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(count_));
    for (std::int32_t i = 0; i < count_; ++i) texts.push_back(entry_name(i));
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
