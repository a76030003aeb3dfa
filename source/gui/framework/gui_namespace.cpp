#include "gui/framework/gui_namespace.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "gui/framework/gui_object.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/script_vector_collector.h"
#include "script/library_helper.h"
#include "script/script_warning.h"

namespace kvr::gui {

// NamespaceElement

NamespaceElement::NamespaceElement(NamespaceElement* parent, script::idstring name)
    : name_(name), namespace_(parent != nullptr ? parent->namespace_ : nullptr) {
    parent_ = parent;
}

NamespaceElement::~NamespaceElement() {
    if (parent_ != nullptr) parent_->remove_child(this);
    destroy_children();
}

void NamespaceElement::leave_parent() {
    ended_ = true;
    NamespaceElement* const above = parent_;
    if (above != nullptr && above->remove_child(this)) above->child_removed(object());
}

void NamespaceElement::destroy_children() {
    std::vector<NamespaceElement*> owned;
    owned.reserve(children_.size() + displaced_.size());
    for (const auto& [name, child] : children_) owned.push_back(child);
    owned.insert(owned.end(), displaced_.begin(), displaced_.end());
    children_.clear();
    displaced_.clear();
    // All leave first: the ends run scripts, which must find none of them.
    for (NamespaceElement* child : owned) {
        if (child != nullptr) child->parent_ = nullptr;
    }
    for (NamespaceElement* child : owned) {
        if (child == nullptr) continue;
        Object* const object = child->object();
        if (object == nullptr) {
            delete child;
        } else if (!object->retired()) {
            script::dispose(object);
        }
    }
}

void NamespaceElement::add_child(NamespaceElement* element) {
    auto [entry, added] = children_.try_emplace(element->name_.text(), element);
    if (!added && entry->second != element) {
        if (entry->second != nullptr) displaced_.push_back(entry->second);
        entry->second = element;
    }
    std::erase(displaced_, element);
    element->parent_ = this;
}

bool NamespaceElement::remove_child(NamespaceElement* element) {
    bool held = false;
    // Only the element's own entry: a sibling may have taken its name.
    const auto entry = children_.find(element->name_.text());
    if (entry != children_.end() && entry->second == element) {
        children_.erase(entry);
        held = true;
    }
    held = std::erase(displaced_, element) != 0 || held;
    element->parent_ = nullptr;
    return held;
}

NamespaceElement* NamespaceElement::find_child(std::string_view name) const {
    const auto entry = children_.find(name);
    return entry != children_.end() ? entry->second : nullptr;
}

void NamespaceElement::set_name(script::idstring name) {
    NamespaceElement* parent = parent_;
    if (parent == nullptr) {
        name_ = name;
        return;
    }
    parent->remove_child(this);
    name_ = name;
    parent->add_child(this);
}

// Namespace

NamespaceElement* Namespace::find_element(std::string_view path, NamespaceElement* start) {
    NamespaceElement* current = start != nullptr ? start : root_;
    if (current == nullptr) return nullptr;
    std::string_view rest = path;
    for (std::size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
        const std::string_view head = rest.substr(0, slash);
        current = head.empty() ? root_ : resolve_segment(current, head);
        if (current == nullptr) return nullptr;
        rest = rest.substr(slash + 1);
    }
    return resolve_segment(current, rest);
}

NamespaceElement* Namespace::resolve_segment(NamespaceElement* element, std::string_view segment) {
    if (element == nullptr) return nullptr;
    if (segment.empty() || segment == ".") return element;
    if (segment == "..") return element->parent();
    if (NamespaceElement* child = element->find_child(segment)) return child;
    return instantiate(element, script::idstring(segment), segment);
}

NamespaceElement* Namespace::instantiate(NamespaceElement* parent, script::idstring definition,
                                         std::string_view name, bool table_cell) {
    if (parent == nullptr || parent->ended() || owner_ == nullptr) return nullptr;
    ObjectDefinition* found = owner_->find_definition(definition);
    if (found == nullptr) return nullptr;
    if (making_.count(definition) != 0) return nullptr;
    // Each making nests one definition deeper: a file may chain as many as
    // it has.
    if (making_.size() >= deepest_making) {
        script::warn("GUI", "\"" + definition.text() +
                                "\" not made: objects made while others are made nest more than " +
                                std::to_string(deepest_making) + " deep");
        return nullptr;
    }
    // An object's end ends its subtree within the stack: a path may name a
    // child of a child as deep as it is long.
    std::size_t depth = 0;
    for (const NamespaceElement* at = parent; at != nullptr && depth <= deepest_tree; at = at->parent())
        ++depth;
    if (depth > deepest_tree) {
        script::warn("GUI", "\"" + definition.text() +
                                "\" not made: the tree of objects holds no more than " +
                                std::to_string(deepest_tree) + " levels");
        return nullptr;
    }
    if (making_.empty()) {
        made_ = 0;
        said_made_ = false;
    }
    if (!table_cell) {
        if (made_ >= most_makings) {
            if (!said_made_)
                script::warn("GUI", "\"" + definition.text() + "\" not made: one making makes no more than " +
                                        std::to_string(most_makings) + " objects");
            said_made_ = true;
            return nullptr;
        }
        ++made_;
    }
    making_.insert(definition);
    // The scripts may end the movie too: its memory, and this set's, stays
    // until the next safe point.
    struct Making {
        std::set<script::idstring>& making;
        script::idstring key;
        ~Making() { making.erase(key); }
    } making{making_, definition};
    Object* const object = found->create(definition, parent, script::idstring(name));
    if (object == nullptr) return nullptr;
    // Not entered, the object tells its parent nothing as it goes.
    const auto drop = [object] {
        if (object->retired()) return;
        object->forget_parent();
        script::dispose(object);
    };
    try {
        object->begin(*found);
    } catch (...) {
        drop();
        throw;
    }
    // Destroyed meanwhile it is disposed of already; with its parent gone,
    // it goes too.
    if (object->retired() || parent->ended()) {
        drop();
        return nullptr;
    }
    parent->add_child(object);
    object->hide();
    parent->child_added(object);
    return object;
}

Object* Namespace::object_at(std::string_view path, NamespaceElement* start) {
    NamespaceElement* element = find_element(path, start);
    return element != nullptr ? element->object() : nullptr;
}

Object* Namespace::get_object(std::string_view path, NamespaceElement* start) {
    struct Mode {
        std::int32_t& mode;
        std::int32_t saved;
        ~Mode() { mode = saved; }
    } restore{lookup_mode_, lookup_mode_};
    lookup_mode_ = get_lookup_mode;
    return object_at(path, start);
}

std::string_view Namespace::unnamed_segment(std::string_view path, NamespaceElement* start) const {
    NamespaceElement* current = start != nullptr ? start : root_;
    std::string_view rest = path;
    while (current != nullptr) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() && slash != std::string_view::npos) {
            current = root_;
        } else if (segment.empty() || segment == ".") {
        } else if (segment == "..") {
            current = current->parent();
        } else if (NamespaceElement* child = current->find_child(segment)) {
            current = child;
        } else {
            // Not there yet: made from its definition, if there is one.
            const bool defined =
                owner_ != nullptr && owner_->find_definition(script::idstring(segment)) != nullptr;
            return defined ? std::string_view() : segment;
        }
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    return {};
}

NamespaceElement* Namespace::find_or_create(script::idstring definition, std::string_view path,
                                            NamespaceElement* start) {
    if (start == nullptr) start = root_;
    const std::size_t slash = path.find('/');
    const std::string_view parent_path =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    NamespaceElement* parent = find_element(parent_path, start);
    if (parent == nullptr) return nullptr;
    if (NamespaceElement* found = parent->find_child(name)) return found;
    if (NamespaceElement* made = instantiate(parent, definition, name)) return made;
    // The making's scripts may have made one of that name, unless they
    // ended the parent (which then finds nothing).
    return parent->find_child(name);
}

Object* Namespace::clone(script::idstring definition, std::string_view path, NamespaceElement* start) {
    NamespaceElement* element = find_or_create(definition, path, start);
    return element != nullptr ? element->object() : nullptr;
}

void Namespace::destroy(NamespaceElement* element) {
    Object* const object = element != nullptr ? element->object() : nullptr;
    if (object != nullptr && !object->retired()) script::dispose(object);
}

void Namespace::destroy_path(std::string_view path, NamespaceElement* start) {
    NamespaceElement* element = find_element(path, start);
    if (element != nullptr && element->object() != nullptr) destroy(element);
}

void Namespace::visit_descendants(NamespaceElement* start, Collector<Object*>& collector) {
    if (start == nullptr) start = root_;
    if (start == nullptr) return;
    std::vector<NamespaceElement*> stack{start};
    while (!stack.empty()) {
        NamespaceElement* element = stack.back();
        stack.pop_back();
        for (const auto& [name, child] : element->children()) {
            if (child == nullptr) continue;
            collector.collect(child->object());
            stack.push_back(child);
        }
    }
}

script::ScriptVector* Namespace::children(NamespaceElement* start) {
    auto* vector = new script::ScriptVector(true);
    ScriptVectorCollector<Object*> collector(*vector);
    visit_descendants(start, collector);
    return vector;
}

bool Namespace::is_shown(NamespaceElement* element) {
    for (NamespaceElement* at = element; at != nullptr; at = at->parent()) {
        const Object* object = at->object();
        if (object != nullptr && object->is_hidden()) return false;
    }
    return true;
}

Movie* movie(const NamespaceElement* element) {
    Namespace* const name_space = element != nullptr ? element->name_space() : nullptr;
    NamespaceOwner* const owner = name_space != nullptr ? name_space->owner() : nullptr;
    return owner != nullptr ? owner->as_movie() : nullptr;
}

}  // namespace kvr::gui
