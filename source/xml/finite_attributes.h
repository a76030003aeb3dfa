// XMLNode's float readers (xml_node.h: wholly a finite number, else
// refused with the node's file and line and the field left as it was), with
// the warning under a component's own prefix: sizes, masses, distances,
// speeds, scales, offsets and times of data files, which reach physics,
// placement, animation and sorting by distance, where one NaN or infinity
// spreads or breaks an order. Both answer whether the value was taken, so
// false for an absent or refused one.
//
// `component` names the warning's bracketed prefix ("[Animation] ..."); left
// empty, the warning is the typed readers' own (XMLNode::warn_unread,
// "[XML] ..."). One thread at a time per tree, as the node.
#pragma once

#include <string_view>

#include "utility/math/math_types.h"
#include "xml/xml_node.h"

namespace kvr {

bool read_finite_float(const XMLNode& element, float& out, script::idstring name,
                       std::string_view component = {});
// As above, within the field's range too (a distance below 0, a factor
// above 1): outside it is refused the same way ("is outside 0 to 1").
bool read_finite_float(const XMLNode& element, float& out, script::idstring name, NumberRange<float> range,
                       std::string_view component = {});
// As XMLNode::read_vector3: components not given keep the values `out`
// held (a caller wanting zeros there starts from a zero vector).
bool read_finite_vector3(const XMLNode& element, Vector3& out, script::idstring name,
                         std::string_view component = {});

// The readers' warning, for a reader that converts the attribute's text
// itself (numbers that may name a constant).
void warn_not_finite(const XMLNode& element, script::idstring name, std::string_view component = {});

}  // namespace kvr
