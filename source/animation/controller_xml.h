// Controllers described in XML: the values of particle effects, water
// surfaces and other data that change over time.
//
// An element with a "v" parameter gives a constant controller of that value
// (any "key" children are ignored). Otherwise it gives a linear controller
// whose list cycles when "cycle" is exactly "true", with one key per "key"
// child that has both "t" (seconds, multiplied by the time scale) and "v";
// other children and incomplete keys are skipped without a message, and an
// element without keys gives a linear controller without keys. Values are
// read as XMLNode reads them (a float, a Vector2 from one or two numbers, a
// Vector3 from one to three, each wholly a finite number); a key's value
// starts from the previous key's, so a Vector3 key with fewer than three
// numbers keeps the rest of the one before. A refused "v" (said by XMLNode
// with its file and line) gives a constant zero, a key with a refused "t"
// or "v" is skipped. The element's own name is not looked at.
//
// Each reader returns a new controller that the caller owns, never null.
// Main thread only.
#pragma once

#include <memory>

#include "animation/controller.h"

namespace kvr {

class XMLNode;

std::unique_ptr<FloatController> load_float_controller(const XMLNode& element, float time_scale);
std::unique_ptr<Vector2Controller> load_vector2_controller(const XMLNode& element, float time_scale);
std::unique_ptr<Vector3Controller> load_vector3_controller(const XMLNode& element, float time_scale);

}  // namespace kvr
