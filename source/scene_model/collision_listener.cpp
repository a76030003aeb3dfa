#include "scene_model/collision_listener.h"

#include <cstdio>

#include "physics/body_description.h"
#include "scene_model/scene_model_handlers.h"
#include "scene_model/scene_model_loader.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

using script::idstring;

const idstring tag_point_detector("point_detector");
const idstring tag_pd_point("pd_point");
const idstring attribute_detector_name("name");
const idstring attribute_body("body");
const idstring attribute_velocity_threshold("velocity_threshold");
const idstring attribute_point("point");

// "%f%f%f"; components that do not parse stay 0.
Vector3 read_point(const std::string& text) {
    Vector3 point;
    std::sscanf(text.c_str(), "%f%f%f", &point.x, &point.y, &point.z);
    return point;
}

}  // namespace

void PointSweepParameters::read(const XMLNode& element) {
    element.read_string(name, attribute_detector_name);
    element.read_float(velocity_threshold, attribute_velocity_threshold);
    points.clear();
    if (const std::string* point = element.find_parameter(attribute_point, nullptr)) {
        points.push_back(read_point(*point));
        return;
    }
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() != tag_pd_point) continue;
        const std::string* point = (*it)->find_parameter(attribute_point, nullptr);
        points.push_back(point != nullptr ? read_point(*point) : Vector3());
    }
}

SceneModelCollisionListener::PointSweepFactory::PointSweepFactory(const XMLNode& element,
                                                                  const BodyDescriptionSet& bodies) {
    const std::string* body = element.find_parameter(attribute_body, nullptr);
    body_index_ = bodies.body_index(body != nullptr ? idstring(*body) : idstring());
    parameters_.read(element);
    if (body_index_ < 0) {
        throw ErrorWithCStack("[SceneModelLoader:PointSweep]Cant find body \"" + (body != nullptr ? *body : "") +
                              "\"");
    }
}

CollisionDetector* SceneModelCollisionListener::PointSweepFactory::create(std::span<Physic* const> bodies) const {
    const auto index = static_cast<std::size_t>(body_index_);
    if (index >= bodies.size() || bodies[index] == nullptr) return nullptr;
    const auto& make = scene_model_handlers().make_point_sweep_detector;
    return make ? make(parameters_, *bodies[index]) : nullptr;
}

bool SceneModelLoader::read_collision_detection(const XMLNode& element, SceneModelDefinition& definition) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() != tag_point_detector) continue;
        const auto index = static_cast<std::int32_t>(definition.collision_listener_factories.size());
        definition.collision_listener_index[child.parameter_id(attribute_detector_name, idstring())] = index;
        definition.collision_listener_factories.emplace_back(
            new SceneModelCollisionListener::PointSweepFactory(child, *definition.bodies));
    }
    return true;
}

}  // namespace kvr
