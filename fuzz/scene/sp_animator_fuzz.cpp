// Any bytes as an XML document of `sp_animator` elements: each child of the
// root is read into a table of animators, and every variable that the input
// names is asked for in each value kind while the animator plays, pauses,
// stops and seeks; nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scene/custom_sp_animator.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace {

void ask_all(kvr::CustomSPAnimator& animator, const kvr::XMLNode& element) {
    for (auto it = element.children_begin(kvr::XMLNode::element); it != element.children_end(); ++it) {
        const std::string* name = (*it)->find_parameter(kvr::script::idstring("name"), nullptr);
        if (name == nullptr) continue;
        const kvr::script::idstring id(*name);
        animator.value_kind(id);
        animator.float_value(id);
        animator.vector_value(id);
        animator.matrix_value(id);
    }
}

}  // namespace

namespace fuzz::sp_animator {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::set_xml_rethrow(false);
    kvr::XMLParser document;
    if (!document.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    // The root element, or each of its children, is an animator.
    const kvr::XMLNode& root = document.root;
    std::vector<const kvr::XMLNode*> elements{&root};
    for (auto child = root.children_begin(kvr::XMLNode::element); child != root.children_end(); ++child)
        elements.push_back(*child);
    std::map<kvr::script::idstring, std::unique_ptr<kvr::CustomSPAnimator>> table;
    for (const kvr::XMLNode* element : elements) kvr::load_sp_animator(*element, table);
    for (const kvr::XMLNode* element : elements) {
        const std::string* name = element->find_parameter(kvr::script::idstring("name"), nullptr);
        if (name == nullptr) continue;
        const auto found = table.find(kvr::script::idstring(*name));
        if (found == table.end()) continue;
        kvr::CustomSPAnimator& animator = *found->second;
        ask_all(animator, *element);
        animator.set_time(1e9f);
        animator.pause();
        ask_all(animator, *element);
        animator.stop();
        animator.play(-1.0f);
        ask_all(animator, *element);
    }
    return 0;
}

}  // namespace fuzz::sp_animator
