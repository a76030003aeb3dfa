// Lists that movie attributes hold: controller button names, which a
// ButtonNameSet resolves against one controller at a time, and points.
//
// Both readers answer false and change nothing when the element lacks the
// attribute, true otherwise (also for an empty text). Names are words
// separated by white space; they replace the set's names and unbind it.
// Points are numbers separated by white space, taken in pairs (a lone last
// number stands for both), appended to the list; a text that is not wholly
// finite numbers is said with the file and line, changes nothing and
// answers false.
//
// Main thread only; nothing here throws.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "script/checked.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {
class InputController;
class XMLNode;
}  // namespace kvr

namespace kvr::gui {

// Controller button names and their indices on the controller they were
// last resolved against.
class ButtonNameSet {
public:
    ButtonNameSet() = default;
    explicit ButtonNameSet(std::vector<script::idstring> names) : names_(std::move(names)) {}

    // Resolves against the controller: names it lacks, or binds to a
    // button it does not have, set nothing.
    void bind(InputController* controller);
    // bind first when the controller differs from the bound one.
    const std::vector<std::uint32_t>& bits_for(InputController* controller);
    bool has(std::int32_t index) const;

    const std::vector<script::idstring>& names() const { return names_; }
    // New names, unbound.
    void set_names(std::vector<script::idstring> names);
    InputController* bound() const { return bound_.get(); }

private:
    std::vector<script::idstring> names_;
    // Checked: a controller made where a destroyed one was is another.
    script::Checked<InputController> bound_;
    std::vector<std::uint32_t> bits_;
};

bool read_id_list(const XMLNode& node, ButtonNameSet& set, script::idstring attribute);
bool read_point_list(const XMLNode& node, std::vector<Vector2>& points, script::idstring attribute);
// The numbers of the attribute into `numbers` (replaced), as the points are
// read; false, `numbers` untouched, when absent or refused.
bool read_number_list(const XMLNode& node, std::vector<float>& numbers, script::idstring attribute);

}  // namespace kvr::gui
