#include "xml/xml_node_iterator.h"

#include "xml/xml_node.h"

namespace kvr {

XMLNodeIterator::XMLNodeIterator(const XMLNode& node) : node_(&node) { position_ = skip_to_element(0); }

std::size_t XMLNodeIterator::skip_to_element(std::size_t index) const {
    const auto& children = node_->children();
    while (index < children.size() && (children[index]->kind() & XMLNode::element) == 0) ++index;
    return index;
}

script::ScriptValue XMLNodeIterator::next() {
    if (node_ == nullptr) return {};
    const auto& children = node_->children();
    if (first_) {
        first_ = false;
        position_ = skip_to_element(position_);
    } else if (position_ < children.size()) {
        position_ = skip_to_element(position_ + 1);
    }
    if (position_ >= children.size()) return {};
    return script::ScriptValue::from_object(children[position_]);
}

void XMLNodeIterator::forget(const XMLNode* node) {
    walk([node](XMLNodeIterator& iterator) {
        if (iterator.node_ == node) iterator.node_ = nullptr;
    });
}

}  // namespace kvr
