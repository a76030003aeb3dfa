// Readers of the numbers that must be finite: sizes, masses, distances,
// speeds, scales, offsets and times of data files, which reach physics,
// placement, animation and sorting by distance, where one NaN or infinity
// spreads or breaks an order. Every reader of such a number takes it here.
//
// As XMLNode's typed readers (an absent attribute answers false and leaves
// the field; text that is no number reads as the C conversion gives it),
// except that a value that is not finite ("nan", "inf", "1e39" for a float)
// leaves the whole field as it was and is reported with the node's file and
// line: "<name>="<text>" is not a finite number; it is ignored". Both answer
// whether the value was taken, so false for an absent or refused one.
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
// "%f %f %f" as XMLNode::read_vector3: components not matched keep the
// values `out` held (a caller wanting zeros there starts from a zero vector).
bool read_finite_vector3(const XMLNode& element, Vector3& out, script::idstring name,
                         std::string_view component = {});

// The readers' warning, for a reader that converts the attribute's text
// itself (numbers that may name a constant).
void warn_not_finite(const XMLNode& element, script::idstring name, std::string_view component = {});

}  // namespace kvr
