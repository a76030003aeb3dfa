#include "script/libraries/script_list.h"

#include <algorithm>

#include "script/libraries/container_common.h"
#include "script/script_warning.h"

namespace kvr::script {

ScriptList::ScriptList(const ArgumentList& values, bool script_owned)
    : nodes_(values.begin(), values.end()), script_owned_(script_owned) {}

ScriptList::ScriptList(const ScriptList& other, bool script_owned)
    : Class(other), InstanceList(other), nodes_(other.nodes_), script_owned_(script_owned) {}

ScriptList::~ScriptList() {
    for (Cursor* cursor : cursors_) cursor->list = nullptr;
}

void ScriptList::on_unregistered() {
    if (script_owned_) delete this;
}

void ScriptList::attach(Cursor& cursor, Nodes::iterator position) {
    cursor.list = this;
    cursor.position = position;
    cursor.moved = false;
    cursors_.push_back(&cursor);
}

void ScriptList::detach(Cursor& cursor) {
    cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), &cursor), cursors_.end());
    cursor.list = nullptr;
}

ScriptValue ScriptList::remove(Nodes::iterator node) {
    const Nodes::iterator following = std::next(node);
    for (Cursor* cursor : cursors_) {
        if (cursor->position == node) {
            cursor->position = following;
            cursor->moved = true;
        }
    }
    ScriptValue value = std::move(*node);
    nodes_.erase(node);
    return value;
}

void ScriptList::pop_front() {
    if (!nodes_.empty()) remove(nodes_.begin());
}

void ScriptList::pop_back() {
    if (!nodes_.empty()) remove(std::prev(nodes_.end()));
}

bool ScriptList::contains(const ScriptValue& value) const {
    return std::any_of(nodes_.begin(), nodes_.end(),
                       [&](const ScriptValue& element) { return element.equals(value).to_bool(); });
}

void ScriptList::for_each(ScriptValue function) {
    if (refuse_text_for_function(function, "for_each", "nothing is called")) return;
    const std::vector<ScriptValue> snapshot(nodes_.begin(), nodes_.end());
    for (const ScriptValue& element : snapshot) call_script_function(function, {element});
}

void ScriptList::delete_if(ScriptValue function) {
    if (refuse_text_for_function(function, "delete_if", "nothing is removed")) return;
    const OperationGuard guard(*this, script_owned_);
    Cursor cursor;
    attach(cursor, nodes_.begin());
    struct Detach {
        Cursor& cursor;
        ~Detach() {
            if (cursor.list) cursor.list->detach(cursor);
        }
    } detach_on_exit{cursor};
    while (cursor.list && cursor.position != nodes_.end()) {
        const Nodes::iterator node = cursor.position;
        const bool remove_it = call_script_function(function, {*node}).to_bool();
        if (!guard.alive() || !cursor.list) return;
        // The function removed the node itself: the cursor already stands
        // on the node that followed it.
        if (cursor.moved) {
            cursor.moved = false;
            continue;
        }
        cursor.position = std::next(node);
        if (remove_it) remove(node);
    }
}

void ScriptList::clear() {
    for (Cursor* cursor : cursors_) {
        cursor->position = nodes_.end();
        cursor->moved = true;
    }
    Nodes removed;
    removed.splice(removed.begin(), nodes_);
}

ScriptListIterator* ScriptList::iterator() { return new ScriptListIterator(*this); }

void ScriptList::clear_flagged_instances() {
    walk([](ScriptList& list) {
        if (!list.script_owned_) return;
        const ScriptValue keep = list.make_value();
        list.clear();
    });
}

// The iterator.

ScriptListIterator::ScriptListIterator(ScriptList& list) : list_(list.make_value()) {
    list.attach(cursor_, list.begin_position());
}

ScriptListIterator::~ScriptListIterator() {
    if (cursor_.list) cursor_.list->detach(cursor_);
}

ScriptValue ScriptListIterator::next() {
    ScriptList* const list = cursor_.list;
    if (!list || cursor_.position == list->end_position()) return {};
    ScriptValue value = *cursor_.position;
    ++cursor_.position;
    return value;
}

ScriptList* ScriptValue::to_script_list() const { return to_native<ScriptList>(*this); }

}  // namespace kvr::script
