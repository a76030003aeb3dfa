#include "physics/landscape.h"

#include <memory>

#include "physics/body_template.h"
#include "physics/physic.h"
#include "render/surfaces/landscape.h"
#include "scene/object_3d.h"
#include "utility/system/error.h"
#include "utility/text/idstring.h"

namespace kvr {

LandscapeShape* LandscapeShape::create(const LandscapeInterface& landscape) {
    const Vector2 size = landscape.size();
    const Vector2 resolution = landscape.resolution();
    const auto columns = static_cast<std::int32_t>(resolution.x);
    const auto rows = static_cast<std::int32_t>(resolution.y);
    if (columns < 2 || rows < 2)
        throw ErrorWithCStack("[Landscape] A landscape needs two samples along each axis");

    rigid_body::HeightFieldSettings settings;
    settings.resolution_x = columns;
    settings.resolution_z = rows;
    settings.scale = {size.x / static_cast<float>(columns - 1) * 0.01f, 1.0f,
                      size.y / static_cast<float>(rows - 1) * 0.01f, 0.0f};
    // Heights reach minimum + maximum: the maximum is the span above the
    // minimum, and the kit's bounds must hold every height.
    settings.minimum_height = landscape.minimum_height() * 0.01f;
    settings.maximum_height = (landscape.minimum_height() + landscape.maximum_height()) * 0.01f;

    auto* shape = new LandscapeShape;
    landscape.fill_sampler(*shape, 0);
    shape->rows_ = rows;
    const char* fault = nullptr;
    if (shape->pixels == nullptr || columns > shape->width || rows > shape->LandscapeSampler::height ||
        shape->pixel_stride < 1 || shape->channel_offset < 0 || shape->channel_offset >= shape->pixel_stride)
        fault = "[Landscape] The height map image is smaller than the landscape's resolution";
    else if (!shape->build(settings))
        fault = "[Landscape] The landscape's size gives no height field";
    if (fault != nullptr) {
        rigid_body::release(shape);
        throw ErrorWithCStack(fault);
    }
    return shape;
}

Body* create_landscape_body(LandscapeInterface& landscape, bool start_active) {
    LandscapeShape* shape = LandscapeShape::create(landscape);
    BodyTemplate parameters;
    parameters.start_active = start_active;
    parameters.flags |= body_flags::fixed | body_flags::collides_with_mover;

    // Maps the kit's axes onto the engine's: kit y is up (engine z), kit z
    // runs along the engine's -y.
    const Vector2 size = landscape.size();
    const Vector3 at = landscape.world_position();
    Matrix4 placement;
    placement.m[1][0] = 0.0f;
    placement.m[1][1] = 0.0f;
    placement.m[1][2] = 1.0f;
    placement.m[2][0] = 0.0f;
    placement.m[2][1] = -1.0f;
    placement.m[2][2] = 0.0f;
    placement.m[3][0] = at.x - size.x / 2.0f;
    placement.m[3][1] = at.y + size.y / 2.0f;
    placement.m[3][2] = at.z;
    Object3D holder;
    holder.set_local_transform(placement);
    holder.update_world_transform();

    std::unique_ptr<Body> body;
    try {
        body = std::make_unique<Body>(shape, parameters, &holder);
    } catch (...) {
        rigid_body::release(shape);
        throw;
    }
    rigid_body::release(shape);
    static const script::idstring landscape_body("landscape_body");
    body->set_name(landscape_body);
    body->set_owner(nullptr);
    body->set_landscape(&landscape);
    return body.release();
}

void LandscapeLink::fill_sampler(LandscapeSampler& sampler, std::int32_t /*height_map*/) const {
    landscape_.register_sampler(&sampler, 0);
}

Vector2 LandscapeLink::size() const { return landscape_.size(); }

Vector2 LandscapeLink::resolution() const { return landscape_.map_size(); }

float LandscapeLink::minimum_height() const { return landscape_.min_height(); }

float LandscapeLink::maximum_height() const { return landscape_.max_height(); }

Vector3 LandscapeLink::world_position() const { return landscape_.world_position(); }

script::ScriptValue LandscapeLink::script_value() const { return script::ScriptValue::from_object(&landscape_); }

Body* create_landscape_body(Landscape& landscape, bool start_active) {
    auto link = std::make_shared<LandscapeLink>(landscape);
    Body* body = create_landscape_body(*link, start_active);
    body->keep_landscape(std::move(link));
    return body;
}

}  // namespace kvr
