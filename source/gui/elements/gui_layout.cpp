#include "gui/elements/gui_layout.h"

#include <algorithm>

#include "gui/framework/movie_definition.h"
#include "script/interned_name.h"
#include "script/member_binding.h"

namespace kvr::gui {

Layout::Layout(const LayoutDefinition& definition, script::idstring type, NamespaceElement* parent,
               script::idstring name)
    : Class(type, parent, &group_, name), definition_(&definition) {
    attach_below(parent);
    apply_definition(definition);
}

void Layout::update() {
    Object::update();
    // Ended, it has no parent: its rules would make their objects at the root.
    if (is_hidden() || retired()) return;
    NamespaceElement* above = parent();
    const Object* holder = above != nullptr ? above->object() : nullptr;
    const Vector2 size = holder != nullptr ? holder->size() : Vector2{1.0f, 1.0f};
    if (size.x == last_size_.x && size.y == last_size_.y) return;
    const std::uint64_t own = serial();
    Namespace* names = name_space();
    for (const LayoutRule& rule : definition_->rules) {
        // A rule's object may be made now, and its making's scripts may
        // destroy the parent and this layout with it.
        NamespaceElement* found = names != nullptr ? names->find_element(rule.object.text(), above) : nullptr;
        if (!Object::lives(this, own)) return;
        Object* placed = found != nullptr ? found->object() : nullptr;
        if (placed == nullptr) continue;
        const auto at = [&size](const Vector2& rate, const Vector2& offset) {
            return Vector2{size.x * rate.x + offset.x, size.y * rate.y + offset.y};
        };
        if (rule.has_position) {
            const Vector2 position = at(rule.position_factor, rule.position_base);
            placed->set_position(position.x, position.y, placed->position().z);
        }
        if (rule.has_size) {
            const Vector2 wanted = at(rule.size_factor, rule.size_base);
            placed->set_size({std::max(wanted.x, 0.0f), std::max(wanted.y, 0.0f)});
        }
        if (rule.has_scale) {
            const Vector2 wanted = at(rule.scale_factor, rule.scale_base);
            placed->set_scale(std::max(wanted.x, 0.0f), std::max(wanted.y, 0.0f));
        }
    }
    emit(script::interned<"resized">());
    if (Object::lives(this, own)) last_size_ = size;
}

void Layout::show() {
    const bool was_hidden = is_hidden();
    Object::show();
    if (!was_hidden) return;
    last_size_ = {-1.0f, -1.0f};
    update();
}

void Layout::register_members(script::MemberSet& set) { Object::register_members(set); }

Object* LayoutDefinition::create(script::idstring definition, NamespaceElement* parent,
                                 script::idstring instance) {
    return new Layout(*this, definition, parent, instance);
}

}  // namespace kvr::gui
