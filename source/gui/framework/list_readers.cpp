#include "gui/framework/list_readers.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>

#include "input/input_controller.h"
#include "utility/text/number_reader.h"
#include "xml/xml_node.h"

namespace kvr::gui {

void ButtonNameSet::bind(InputController* controller) {
    bound_.reset(controller);
    bits_.clear();
    if (controller == nullptr) return;
    for (const script::idstring name : names_) {
        // A name a script bound to a button the controller does not have
        // (at two billion, say) is never pressed, and would size the set.
        const std::int32_t index = controller->button_index(name);
        if (index < 0 || index >= controller->num_buttons()) continue;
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

bool read_number_list(const XMLNode& node, std::vector<float>& numbers, script::idstring attribute) {
    const std::string* text = node.find_parameter(attribute, nullptr);
    if (text == nullptr) return false;
    constexpr std::string_view blanks = " \t\n\v\f\r";
    std::vector<float> read;
    for (std::string_view rest = *text;;) {
        const std::size_t start = rest.find_first_not_of(blanks);
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(blanks), rest.size());
        const NumberReading<float> number = read_float_number(rest.substr(0, end));
        if (!number) {
            node.warn_unread(attribute, *text, "is not a list of finite numbers; it is ignored");
            return false;
        }
        read.push_back(number.value);
        rest.remove_prefix(end);
    }
    numbers = std::move(read);
    return true;
}

bool read_point_list(const XMLNode& node, std::vector<Vector2>& points, script::idstring attribute) {
    std::vector<float> numbers;
    if (!read_number_list(node, numbers, attribute)) return false;
    for (std::size_t i = 0; i < numbers.size(); i += 2) {
        points.emplace_back(numbers[i], i + 1 < numbers.size() ? numbers[i + 1] : numbers[i]);
    }
    return true;
}

}  // namespace kvr::gui
