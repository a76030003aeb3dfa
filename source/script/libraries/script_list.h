// The scripts' doubly linked list of values, and its iterator.
//
// Scripts make lists with the Containers library's "List"; native code can
// build them to return to scripts. Ownership, the instance list and
// clear_flagged_instances are as for vectors (script_vector.h).
//
// Positions: every iterator (and a running "delete_if") keeps a Cursor
// registered with its list. Removing the node a cursor stands on moves the
// cursor to the following node, "clear" moves every cursor to the end, and
// destroying the list detaches them, so no cursor ever reaches a freed node.
// A cursor at the end stays there, also when elements are added later.
//
// Failures: none of its own; errors of the functions given to "delete_if"
// and "for_each" pass unchanged. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/objects/instance_list.h"

namespace kvr::script {

class ScriptListIterator;

class ScriptList : public Class<ScriptList>, public InstanceList<ScriptList> {
public:
    using Nodes = std::list<ScriptValue>;

    // A registered position in a list.
    struct Cursor {
        ScriptList* list = nullptr;  // null once detached
        Nodes::iterator position;
        bool moved = false;  // set when the node it stood on was removed
    };

    static constexpr std::uint32_t class_id = 0x178220ef;
    static constexpr std::string_view script_name = "ScriptList";
    static void register_members(MemberSet& set);
    // Casts to its id convert values, but it answers no class id.
    static constexpr bool answers_class_id = false;

    explicit ScriptList(bool script_owned) : script_owned_(script_owned) {}
    ScriptList(const ArgumentList& values, bool script_owned);
    ScriptList(const ScriptList& other, bool script_owned);
    ScriptList(const ScriptList& other) : ScriptList(other, other.script_owned_) {}
    ScriptList& operator=(const ScriptList&) = delete;
    ~ScriptList() override;

    void on_unregistered() override;

    // Script members.
    void push_front(ScriptValue value) { nodes_.push_front(std::move(value)); }
    void push_back(ScriptValue value) { nodes_.push_back(std::move(value)); }
    void pop_front();
    void pop_back();
    ScriptValue front() const { return nodes_.empty() ? ScriptValue() : nodes_.front(); }
    ScriptValue back() const { return nodes_.empty() ? ScriptValue() : nodes_.back(); }
    bool contains(const ScriptValue& value) const;
    void for_each(ScriptValue function);
    void delete_if(ScriptValue function);
    bool empty() const { return nodes_.empty(); }
    void clear();
    int size() const { return static_cast<int>(nodes_.size()); }
    ScriptList* copy() const { return new ScriptList(*this, true); }
    ScriptListIterator* iterator();

    const Nodes& nodes() const { return nodes_; }
    Nodes::iterator begin_position() { return nodes_.begin(); }
    Nodes::iterator end_position() { return nodes_.end(); }
    bool script_owned() const { return script_owned_; }

    // Cursors: attach at a position, detach before the cursor goes.
    void attach(Cursor& cursor, Nodes::iterator position);
    void detach(Cursor& cursor);

    static void clear_flagged_instances();

private:
    // Unlinks the node, moving cursors off it; answers its value, which the
    // caller releases once it is done with the list.
    ScriptValue remove(Nodes::iterator node);

    Nodes nodes_;
    std::vector<Cursor*> cursors_;
    bool script_owned_;
};

class ScriptListIterator : public Class<ScriptListIterator> {
public:
    static constexpr std::uint32_t class_id = 0x7715393c;
    static constexpr std::string_view script_name = "ScriptListIterator";
    static void register_members(MemberSet& set);

    explicit ScriptListIterator(ScriptList& list);
    ~ScriptListIterator() override;
    ScriptListIterator(const ScriptListIterator&) = delete;
    ScriptListIterator& operator=(const ScriptListIterator&) = delete;
    void on_unregistered() override { delete this; }

    // The value at the position, moving on; void at the end or once the
    // list is gone.
    ScriptValue next();

private:
    ScriptList::Cursor cursor_;
    ScriptValue list_;  // keeps a script-owned list alive
};

}  // namespace kvr::script
