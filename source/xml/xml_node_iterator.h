// Walking the element children of an XML node from scripts.
//
// The script member "iterator" of an XMLNode makes one; each "next" answers
// the next element child (the first call the first child) and void after
// the last. The iterator belongs to the scripts and is deleted when their
// last value referring to it goes.
//
// It refers to its node without keeping it alive: when the node is
// destroyed (its document went, or its native owner dropped it) the
// iterator forgets it and answers void from then on. Every live iterator is
// in one instance list that the node destructor looks through, which costs
// nothing while no iterator exists. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/class.h"
#include "utility/objects/instance_list.h"

namespace kvr {

class XMLNode;

class XMLNodeIterator : public Class<XMLNodeIterator>, public InstanceList<XMLNodeIterator> {
public:
    static constexpr std::uint32_t class_id = 0x022b6a50;
    static constexpr std::string_view script_name = "XMLNodeIterator";
    static void register_members(script::MemberSet& set);

    explicit XMLNodeIterator(const XMLNode& node);
    XMLNodeIterator(const XMLNodeIterator&) = delete;
    XMLNodeIterator& operator=(const XMLNodeIterator&) = delete;

    // It belongs to the scripts.
    void on_unregistered() override { delete this; }

    // The child at the position (after moving, except on the first call), or
    // void at the end or once the node is gone.
    script::ScriptValue next();

    const XMLNode* node() const { return node_; }
    // Called by the node's destructor.
    static void forget(const XMLNode* node);

private:
    // The first element child at or after index, or the end.
    std::size_t skip_to_element(std::size_t index) const;

    // An index, not a pointer into the child list: the list may move.
    std::size_t position_ = 0;
    const XMLNode* node_;
    bool first_ = true;
};

}  // namespace kvr
