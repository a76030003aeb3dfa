#include "gui/framework/list_readers.h"

#include <sstream>
#include <string>

#include "input/input_controller.h"
#include "xml/xml_node.h"

namespace kvr::gui {

void ButtonNameSet::bind(InputController* controller) {
    bound_.reset(controller);
    bits_.clear();
    if (controller == nullptr) return;
    for (const script::idstring name : names_) {
        const std::int32_t index = controller->button_index(name);
        if (index < 0) continue;
        const auto word = static_cast<std::size_t>(index) / 32;
        if (bits_.size() <= word) bits_.resize(word + 1, 0);
        bits_[word] |= 1u << (static_cast<std::uint32_t>(index) % 32);
    }
}

const std::vector<std::uint32_t>& ButtonNameSet::bits_for(InputController* controller) {
    if (controller != bound_.get()) bind(controller);
    return bits_;
}

bool ButtonNameSet::has(std::int32_t index) const {
    if (index < 0) return false;
    const auto word = static_cast<std::size_t>(index) / 32;
    return word < bits_.size() && (bits_[word] & (1u << (static_cast<std::uint32_t>(index) % 32))) != 0;
}

void ButtonNameSet::set_names(std::vector<script::idstring> names) {
    names_ = std::move(names);
    bound_.reset();
    bits_.clear();
}

bool read_id_list(const XMLNode& node, ButtonNameSet& set, script::idstring attribute) {
    std::string text;
    if (!node.read_string(text, attribute)) return false;
    std::vector<script::idstring> names;
    std::istringstream words(text);
    for (std::string word; words >> word;) names.emplace_back(word);
    set.set_names(std::move(names));
    return true;
}

bool read_point_list(const XMLNode& node, std::vector<Vector2>& points, script::idstring attribute) {
    std::string text;
    if (!node.read_string(text, attribute)) return false;
    std::istringstream numbers(text);
    for (float x = 0.0f; numbers >> x;) {
        float y = x;
        if (!(numbers >> y)) y = x;
        points.emplace_back(x, y);
    }
    return true;
}

}  // namespace kvr::gui
