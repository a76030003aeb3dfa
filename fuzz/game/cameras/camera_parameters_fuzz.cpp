// Any bytes as an XML document whose elements are camera descriptions: each
// is read by the description of its "type" (the engine's target and unit
// kinds; every kind for another type), a controller is made from it and
// reads the element's attributes into its tuning parameters, and every
// attribute is then given, as text and as a script number, vector and
// string, to the parameter of its name and, through the kind, to the
// description's controllers of the element's "name". The controller is
// stepped by a director. Values a parameter refuses end with the script
// conversion error, and a smoothing formula that does not compile with the
// expression compiler's error; nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application/start_up.h"
#include "game/cameras/camera_controller.h"
#include "game/cameras/camera_handlers.h"
#include "game/cameras/director.h"
#include "script/script_error.h"
#include "script/script_value.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace {

using kvr::script::idstring;
using kvr::script::ScriptValue;

const CameraHandlers& camera_kinds() {
    static const CameraHandlers& table = []() -> const CameraHandlers& {
        kvr::start_up<kvr::StartUpLibrary::game_cameras>();
        return camera_handlers();
    }();
    return table;
}

// The attribute's text as each kind of value a parameter may be given.
std::vector<ScriptValue> values_of(const std::string& text) {
    const float number = std::strtof(text.c_str(), nullptr);
    return {ScriptValue::from_number(number), ScriptValue::from_vector3({number, -1.0f, 2.5f}),
            ScriptValue::from_string(text), ScriptValue()};
}

void exercise(const CameraKind& kind, const kvr::XMLNode& element) {
    std::unique_ptr<CameraControllerInfo> description = kind.make_description();
    try {
        description->load(element);
    } catch (const kvr::ErrorWithCStack&) {
        return;  // the description's own errors
    }
    const idstring name = element.parameter_id(idstring("name"), {});
    Director director;
    std::unique_ptr<CameraController> controller(kind.make_controller({&director}, *description));
    if (controller == nullptr) return;
    controller->load(element);
    for (const auto& [attribute, text] : element.parameters()) {
        const std::int32_t index = controller->find(attribute.text());
        if (index >= 0) {
            controller->set_from_string(index, text);
            (void)controller->to_string(index);
        }
        for (const ScriptValue& value : values_of(text)) {
            try {
                controller->set_parameter_value(attribute.text(), value);
            } catch (const kvr::script::TSError&) {
            }
            try {
                if (kind.set_controller_parameter) kind.set_controller_parameter(*description, name, attribute, value);
            } catch (const kvr::script::TSError&) {
            } catch (const kvr::ErrorWithCStack& error) {
                if (std::string_view(error.what()).substr(0, 12) != "[Expression]") std::abort();
            }
            (void)controller->get_parameter_value(attribute.text());
        }
    }
    director.set_camera(controller.get());
    controller->input(0.5f, -0.25f, false);
    controller->update();
    controller->cut();
    controller->update();
    director.update_camera();
    director.release_camera();
}

}  // namespace

namespace fuzz::camera_parameters {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const CameraHandlers& kinds = camera_kinds();
    kvr::XMLParser document;
    try {
        if (!document.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    } catch (const kvr::ErrorWithCStack&) {
        return 0;  // the XML reader's errors
    }
    for (auto child = document.root.children_begin(kvr::XMLNode::element); child != document.root.children_end();
         ++child) {
        const idstring type = (*child)->parameter_id(idstring("type"), {});
        const auto found = kinds.kinds.find(type);
        if (found != kinds.kinds.end()) {
            exercise(found->second, **child);
            continue;
        }
        for (const auto& [word, kind] : kinds.kinds) exercise(kind, **child);
    }
    return 0;
}

}  // namespace fuzz::camera_parameters
