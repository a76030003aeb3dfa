#include "scene/model/collision_listener.h"

#include <string_view>
#include <vector>

#include "physics/body_description.h"
#include "scene/model/scene_model_loader.h"
#include "utility/system/error.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

using script::idstring;

const idstring tag_point_detector("point_detector");
const idstring attribute_detector_name("name");
const idstring attribute_body("body");

}  // namespace

SceneModelCollisionListener::PointSweepFactory::PointSweepFactory(const XMLNode& element,
                                                                  const BodyDescriptionSet& bodies) {
    const std::string* body = element.find_parameter(attribute_body, nullptr);
    body_index_ = bodies.body_index(body != nullptr ? idstring(*body) : idstring());
    parameters_.read(element);
    if (body_index_ < 0) {
        // The loader's own words, then where and which bodies there are.
        std::vector<std::string_view> known;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            if (!bodies[i].is_phantom()) known.push_back(bodies[i].name().text());
        }
        const std::string named = body != nullptr ? *body : "";
        throw ErrorWithCStack("[SceneModelLoader:PointSweep]Cant find body \"" + named + "\"" +
                              data_origin(data_value_place(element, attribute_body)) +
                              did_you_mean(named, known));
    }
}

CollisionDetector* SceneModelCollisionListener::PointSweepFactory::create(std::span<Physic* const> bodies) const {
    const auto index = static_cast<std::size_t>(body_index_);
    if (index >= bodies.size() || bodies[index] == nullptr) return nullptr;
    return new PointSweepDetector(parameters_, *bodies[index]);
}

bool SceneModelLoader::read_collision_detection(const XMLNode& element, SceneModelDefinition& definition) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() != tag_point_detector) continue;
        const auto index = static_cast<std::int32_t>(definition.collision_listener_factories.size());
        const idstring name = child.parameter_id(attribute_detector_name, idstring());
        // The later one takes the name, as it always has; said at it.
        if (!name.empty() && definition.collision_listener_index.count(name) != 0) {
            warn_data_value("SceneModelLoader", child, attribute_detector_name,
                            "is named twice; the name finds this later detector");
        }
        definition.collision_listener_index[name] = index;
        definition.collision_listener_factories.emplace_back(
            new SceneModelCollisionListener::PointSweepFactory(child, *definition.bodies));
    }
    return true;
}

}  // namespace kvr
