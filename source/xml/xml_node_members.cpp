// The script members of XMLNode (a read-only view of the tree) and its iterator.
#include <memory>

#include "script/interned_name.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "xml/xml_node.h"
#include "xml/xml_node_iterator.h"

namespace kvr {

void XMLNode::register_members(script::MemberSet& set) {
    set.add({"name", "the element's name (\"#text\" for text)"}, &XMLNode::name);
    set.add({"has_parameter", "(name) whether the element has the attribute"}, &XMLNode::has_parameter);
    set.add({"parameter", "(name) the attribute's value; empty when it has none"}, &XMLNode::parameter);
    set.add({"parameter_map", "a map of the attributes, names to values"}, &XMLNode::script_parameter_map);
    set.add(
        {"for_each", "(name, function) calls function(child) for each child element of that name, in order"},
        &XMLNode::script_for_each);
    set.add({"child", "(index) the child at the index (0 first, text included); void out of range"},
            &XMLNode::child);
    set.add({"num_children", "the number of children, text included"}, &XMLNode::num_children);
    set.add({"children", "a vector of the child elements, text left out"}, &XMLNode::script_children);
    set.add({"iterator", "an iterator over the child elements"}, &XMLNode::script_iterator);
}

void XMLNodeIterator::register_members(script::MemberSet& set) {
    set.add({"next", "the next child element; void at the end"}, &XMLNodeIterator::next);
}

script::ScriptMap* XMLNode::script_parameter_map() const {
    auto map = std::make_unique<script::ScriptMap>(true);
    for (const auto& [name, value] : parameters()) {
        map->insert(script::ScriptValue::from_string(name.text()), script::ScriptValue::from_string(value));
    }
    return map.release();
}

void XMLNode::script_for_each(const std::string& name, script::ScriptValue function) const {
    const idstring id(name);
    mark_read();
    // By index: the call may run any script code.
    for (std::size_t i = 0; i < children_.size(); ++i) {
        XMLNode* const child = children_[i];
        if (child->name_id() != id) continue;
        script::ArgumentList arguments{script::ScriptValue::from_object(child)};
        function.call(arguments);
        // The function may have ended the document (its memory stays until
        // the safe point).
        if (retired()) return;
    }
}

script::ScriptVector* XMLNode::script_children() const {
    auto vector = std::make_unique<script::ScriptVector>(true);
    for (XMLNode* child : children()) {
        if (child->kind_ == element) vector->push_back(script::ScriptValue::from_object(child));
    }
    return vector.release();
}

XMLNodeIterator* XMLNode::script_iterator() { return new XMLNodeIterator(*this); }

}  // namespace kvr
