// Readers of the numbers that must be finite: sizes, masses, distances,
// speeds, scales and offsets of data files, which reach physics, placement
// and sorting by distance, where one NaN or infinity spreads or breaks an
// order.
//
// As XMLNode's typed readers (an absent attribute answers false and leaves
// the field; text that is no number reads as the C conversion gives it),
// except that a value that is not finite ("nan", "inf", "1e39" for a float)
// leaves the whole field as it was and says so with the node's file and line
// ("... is not a finite number; it is ignored"). Answers whether the
// attribute was there. One thread at a time per tree, as the node.
#pragma once

#include "utility/math/math_types.h"
#include "xml/xml_node.h"

namespace kvr {

bool read_finite_float(const XMLNode& element, float& out, script::idstring name);
// "%f %f %f" as XMLNode::read_vector3: components not matched keep theirs.
bool read_finite_vector3(const XMLNode& element, Vector3& out, script::idstring name);

}  // namespace kvr
