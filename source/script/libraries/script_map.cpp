#include "script/libraries/script_map.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "script/libraries/container_common.h"
#include "script/number_classes.h"
#include "script/script_warning.h"
#include "script/vector_classes.h"

namespace kvr::script {

namespace {

// < with every NaN after every number and equal to the other NaNs.
bool float_before(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    return a < b;
}

// Whether (a0, a1, a2) comes before (b0, b1, b2) under float_before.
bool triple_before(float a0, float a1, float a2, float b0, float b1, float b2) {
    if (float_before(a0, b0)) return true;
    if (float_before(b0, a0)) return false;
    if (float_before(a1, b1)) return true;
    if (float_before(b1, a1)) return false;
    return float_before(a2, b2);
}

}  // namespace

bool KeyOrder::operator()(const ScriptValue& a, const ScriptValue& b) const {
    if (a.class_index() != b.class_index()) return a.class_index() < b.class_index();
    ScriptClass& cls = a.script_class();
    if (&cls == &ClassNumber::instance()) {
        return float_before(ClassNumber::value(a.payload()), ClassNumber::value(b.payload()));
    }
    if (&cls == &LibraryHelper::cpp_class()) return a.payload() < b.payload();
    if (&cls == &ClassVector3::instance()) {
        const Vector3& u = ClassVector3::instance().value(a.payload());
        const Vector3& v = ClassVector3::instance().value(b.payload());
        return triple_before(u.x, u.y, u.z, v.x, v.y, v.z);
    }
    if (&cls == &ClassPolar::instance()) {
        const Polar& p = ClassPolar::instance().value(a.payload());
        const Polar& q = ClassPolar::instance().value(b.payload());
        return triple_before(p.radius, p.pitch, p.spin, q.radius, q.pitch, q.spin);
    }
    return a.less(b);
}

ScriptMap::ScriptMap(const ArgumentList& values, bool script_owned) : script_owned_(script_owned) {
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) insert(values[i], values[i + 1]);
}

ScriptMap::ScriptMap(const ScriptMap& other, bool script_owned)
    : Class(other), InstanceList(other), entries_(other.entries_), script_owned_(script_owned) {}

ScriptMap::~ScriptMap() {
    for (Cursor* cursor : cursors_) cursor->map = nullptr;
}

void ScriptMap::on_unregistered() {
    if (script_owned_) delete this;
}

ScriptValue ScriptMap::call(ArgumentList& arguments) {
    if (arguments.empty()) throw TSError("Calling a ScriptMap needs the key as its argument");
    return get(arguments.front());
}

ScriptValue ScriptMap::get(const ScriptValue& key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? ScriptValue() : found->second;
}

void ScriptMap::insert(ScriptValue key, ScriptValue value) {
    const auto [entry, added] = entries_.try_emplace(std::move(key), value);
    if (added) return;
    // The stored key stays; the old value goes once the map is consistent.
    const ScriptValue old = std::exchange(entry->second, std::move(value));
}

std::pair<ScriptValue, ScriptValue> ScriptMap::remove(Entries::iterator entry) {
    const Entries::iterator following = std::next(entry);
    for (Cursor* cursor : cursors_) {
        if (cursor->position == entry) cursor->position = following;
    }
    auto node = entries_.extract(entry);
    return {std::move(node.key()), std::move(node.mapped())};
}

void ScriptMap::delete_key(const ScriptValue& key) {
    const auto found = entries_.find(key);
    if (found != entries_.end()) remove(found);
}

void ScriptMap::delete_if(ScriptValue function) {
    if (refuse_text_for_function(function, "delete_if", "nothing is removed")) return;
    const OperationGuard guard(*this, script_owned_);
    auto entry = entries_.begin();
    while (entry != entries_.end()) {
        const ScriptValue key = entry->first;
        const bool remove_it = call_script_function(function, {key, entry->second}).to_bool();
        if (!guard.alive()) return;
        // The function may have changed the map: find the key again.
        entry = entries_.lower_bound(key);
        if (entry == entries_.end() || KeyOrder()(key, entry->first)) continue;  // gone
        if (remove_it) {
            const auto next = std::next(entry);
            remove(entry);
            entry = next;
        } else {
            ++entry;
        }
    }
}

void ScriptMap::for_each(ScriptValue function) {
    if (refuse_text_for_function(function, "for_each", "nothing is called")) return;
    const std::vector<std::pair<ScriptValue, ScriptValue>> snapshot(entries_.begin(), entries_.end());
    for (const auto& [key, value] : snapshot) call_script_function(function, {key, value});
}

void ScriptMap::clear() {
    Entries removed;
    removed.swap(entries_);
    for (Cursor* cursor : cursors_) cursor->position = entries_.end();
}

ScriptMapIterator* ScriptMap::iterator() { return new ScriptMapIterator(*this); }

void ScriptMap::attach(Cursor& cursor) {
    cursor.map = this;
    cursor.position = entries_.begin();
    cursors_.push_back(&cursor);
}

void ScriptMap::detach(Cursor& cursor) {
    cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), &cursor), cursors_.end());
    cursor.map = nullptr;
}

void ScriptMap::clear_flagged_instances() {
    walk([](ScriptMap& map) {
        if (!map.script_owned_) return;
        const ScriptValue keep = map.make_value();
        map.clear();
    });
}

// Items and the iterator.

ScriptMapIterator::ScriptMapIterator(ScriptMap& map) : map_(map.make_value()) { map.attach(cursor_); }

ScriptMapIterator::~ScriptMapIterator() {
    if (cursor_.map) cursor_.map->detach(cursor_);
}

ScriptMapItem* ScriptMapIterator::next() {
    ScriptMap* const map = cursor_.map;
    if (!map || cursor_.position == map->end_position()) return nullptr;
    const auto entry = cursor_.position++;
    return new ScriptMapItem(entry->first, entry->second);
}

ScriptMap* ScriptValue::to_script_map() const { return to_native<ScriptMap>(*this); }

}  // namespace kvr::script
