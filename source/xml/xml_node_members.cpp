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
    set.add("name", &XMLNode::name);
    set.add("has_parameter", &XMLNode::has_parameter);
    set.add("parameter", &XMLNode::parameter);
    set.add("parameter_map", &XMLNode::script_parameter_map);
    set.add("for_each", &XMLNode::script_for_each);
    set.add("child", &XMLNode::child);
    set.add("num_children", &XMLNode::num_children);
    set.add("children", &XMLNode::script_children);
    set.add("iterator", &XMLNode::script_iterator);
}

void XMLNodeIterator::register_members(script::MemberSet& set) { set.add("next", &XMLNodeIterator::next); }

script::ScriptMap* XMLNode::script_parameter_map() const {
    auto map = std::make_unique<script::ScriptMap>(true);
    for (const auto& [name, value] : parameters_) {
        map->insert(script::ScriptValue::from_string(name.text()), script::ScriptValue::from_string(value));
    }
    return map.release();
}

void XMLNode::script_for_each(const std::string& name, script::ScriptValue function) const {
    const idstring id(name);
    // By index: the call may run any script code.
    for (std::size_t i = 0; i < children_.size(); ++i) {
        XMLNode* const child = children_[i];
        if (child->name_id() != id) continue;
        script::ArgumentList arguments{script::ScriptValue::from_object(child)};
        function.call(arguments);
    }
}

script::ScriptVector* XMLNode::script_children() const {
    auto vector = std::make_unique<script::ScriptVector>(true);
    for (XMLNode* child : children_) {
        if (child->kind_ == element) vector->push_back(script::ScriptValue::from_object(child));
    }
    return vector.release();
}

XMLNodeIterator* XMLNode::script_iterator() { return new XMLNodeIterator(*this); }

}  // namespace kvr
