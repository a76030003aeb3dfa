// Any bytes as an XML file of controllers (as particle effects and water
// surfaces describe their values): each child of the root is read as a
// float, a Vector2 and a Vector3 controller at the time scale the input's
// last byte picks; each reader gives a controller that evaluates at any
// time, inside and outside its keys, loops its ends and writes its text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

#include "animation/controller_xml.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace {

template <class T>
void exercise(std::unique_ptr<T> controller) {
    if (!controller) std::abort();
    const float start = controller->start_time();
    const float end = controller->end_time();
    const float times[] = {start,
                           end,
                           (start + end) * 0.5f,
                           end + 0.25f,
                           start - 1.0f,
                           0.0f,
                           1e9f,
                           -1e9f,
                           std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    typename T::value_type value{};
    for (const float t : times) controller->evaluate(t, &value);
    std::ostringstream text;
    controller->write_text(text);
    controller->blend_loop(2);
    for (const float t : times) controller->evaluate(t, &value);
}

}  // namespace

namespace fuzz::controller_xml {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    kvr::set_xml_rethrow(false);
    const float scales[] = {1.0f, 0.0f, 30.0f, -1.0f, 1.0f / 30.0f, std::numeric_limits<float>::infinity()};
    const float scale = scales[data[size - 1] % std::size(scales)];
    kvr::XMLParser document;
    if (!document.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size - 1))) return 0;
    const kvr::XMLNode& root = document.root;
    for (auto child = root.children_begin(kvr::XMLNode::element); child != root.children_end(); ++child) {
        exercise(kvr::load_float_controller(**child, scale));
        exercise(kvr::load_vector2_controller(**child, scale));
        exercise(kvr::load_vector3_controller(**child, scale));
    }
    return 0;
}

}  // namespace fuzz::controller_xml
