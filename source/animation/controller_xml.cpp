#include "animation/controller_xml.h"

#include "animation/value_controllers.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

using script::idstring;

const idstring name_v("v");
const idstring name_t("t");
const idstring name_cycle("cycle");
const idstring name_key("key");

bool read_value(const XMLNode& element, float& out) { return element.read_float(out, name_v); }
bool read_value(const XMLNode& element, Vector2& out) { return element.read_vector2(out.x, out.y, name_v); }
bool read_value(const XMLNode& element, Vector3& out) { return element.read_vector3(out, name_v); }

template <class Const, class Linear, class Result>
std::unique_ptr<Result> load_controller(const XMLNode& element, float time_scale) {
    using T = typename Result::value_type;
    T value{};
    // A "v" that is refused still makes the controller constant, at zero.
    if (element.has_parameter_id(name_v)) {
        read_value(element, value);
        return std::make_unique<Const>(value);
    }

    bool cycle = false;
    element.read_bool(cycle, name_cycle);
    auto controller = std::make_unique<Linear>();
    controller->keys().set_cycle(cycle);
    // value is not cleared between keys: a partial key keeps the rest of
    // the one before.
    for (auto child = element.children_begin(XMLNode::element); child != element.children_end(); ++child) {
        if (child->name_id() != name_key || !child->has_parameter_id(name_t) ||
            !child->has_parameter_id(name_v))
            continue;
        float time = 0.0f;
        // A refused time or value skips the key, as a missing one does.
        if (!child->read_float(time, name_t) || !read_value(**child, value)) continue;
        controller->set_key(time * time_scale, value);
    }
    return controller;
}

}  // namespace

std::unique_ptr<FloatController> load_float_controller(const XMLNode& element, float time_scale) {
    return load_controller<ConstFloatController, LinearFloatController, FloatController>(element, time_scale);
}

std::unique_ptr<Vector2Controller> load_vector2_controller(const XMLNode& element, float time_scale) {
    return load_controller<ConstVector2Controller, LinearVector2Controller, Vector2Controller>(element,
                                                                                               time_scale);
}

std::unique_ptr<Vector3Controller> load_vector3_controller(const XMLNode& element, float time_scale) {
    return load_controller<ConstVector3Controller, LinearVector3Controller, Vector3Controller>(element,
                                                                                               time_scale);
}

}  // namespace kvr
