#include "scene/renderable_object_3d.h"

namespace kvr {

void RenderableObject3D::apply_animation() {
    Object3D::apply_animation();
    if (world_stamp() != published_stamp_) {
        published_stamp_ = world_stamp();
        EventPublisher::publish(event_code::world_transform_changed);
    }
}

void RenderableObject3D::world_moved() {
    published_stamp_ = world_stamp();
    EventPublisher::publish(event_code::world_transform_changed);
}

void RenderableObject3D::set_visibility(bool value) {
    if (value == visible) return;
    visible = value;
    EventPublisher::publish(event_code::visibility_changed);
}

}  // namespace kvr
