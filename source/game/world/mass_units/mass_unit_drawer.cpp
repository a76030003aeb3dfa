#include "game/world/mass_units/mass_unit_drawer.h"

#include <algorithm>

#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "game/world/mass_units/mass_unit_kinds.h"
#include "game/world/world.h"
#include "render/model/model.h"
#include "render/model/model_instance_group.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/model/scene_model.h"
#include "script/interned_name.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

const Matrix4& TransformSP3D::view_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->view_matrix() : Matrix4::identity();
}

const Matrix4& TransformSP3D::proj_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->projection_matrix() : Matrix4::identity();
}

}  // namespace kvr

namespace kvr::mass_units {

using script::interned;

Vector3 unit_or_zero(const Vector3& v) {
    const float length = v.length();
    return length < 0.0001f ? Vector3{} : v * (1.0f / length);
}

Vector3 horizontal_direction(const Vector3& from, const Vector3& to) {
    return unit_or_zero({to.x - from.x, to.y - from.y, 0.0f});
}

void Drawer::load(const XMLNode& element) {
    element.read_bool(draw_on_unit, interned<"draw_on_unit">());
    read_finite_float(element, start_draw, interned<"start_draw">());
    read_finite_float(element, full_draw, interned<"full_draw">());
    max_distance = 1e20f;
    read_finite_float(element, max_distance, interned<"max_distance">());
    fade_in_at = max_distance;
    read_finite_float(element, fade_in_at, interned<"fade_in_at">());
}

ModelDrawer::ModelDrawer(idstring type_name) : type_name_(type_name) {}

ModelDrawer::~ModelDrawer() { release_resources(); }

void ModelDrawer::load(const XMLNode& element) {
    Drawer::load(element);
    element.read_id(object_name_, interned<"object">());
}

void ModelDrawer::release_resources() {
    if (!prepared_) return;
    // The copies point at the unit's model object: they go first.
    batches_.clear();
    model_ = nullptr;
    delete_from_world(template_unit_.get());
    template_unit_.reset();
    prepared_ = false;
}

bool ModelDrawer::needs_set_up() const { return !prepared_ || (template_unit_.given() && !template_unit_); }

void ModelDrawer::set_up() {
    // The template went (a script deleted it): its model's copies go, and
    // another is made.
    if (prepared_ && template_unit_.given() && !template_unit_) release_resources();
    if (!prepared_) prepare();
}

void ModelDrawer::prepare() {
    // Its source unit's scripts may release this drawer and draw again:
    // the one making under way makes the unit (script/making.h).
    const script::Making making(preparing_);
    if (!making) return;
    prepared_ = true;
    World* const world = World::instance();
    UnitManager* const manager = world != nullptr ? world->unit_manager() : nullptr;
    if (manager == nullptr) return;
    script::Checked<Unit> made(manager->spawn_unit(type_name_, {}, GQuat{}, {}));
    // Its making ran scripts: one that released this drawer (deleting every
    // mass unit does) wants no source unit left behind.
    if (!prepared_) {
        delete_from_world(made.get());
        return;
    }
    template_unit_ = std::move(made);
    Unit* const unit = template_unit_.get();
    if (unit == nullptr) return;
    manager->detach_unit(unit);
    SceneModel* const scene_model = unit->scene_model();
    Object3D* const object = scene_model != nullptr ? scene_model->object_by_name(object_name_) : nullptr;
    model_ = kind_cast<Model>(object);
    if (model_ == nullptr) return;
    radius_ = model_->bounding_volume().radius;
    add_batch();
}

void ModelDrawer::add_batch() {
    auto batch = std::make_unique<Batch>();
    batch->group = std::make_unique<ModelInstanceGroup>(*model_);
    batch->group->set_tag(interned<"MassUnit_ModelDrawer">());
    batch->group->add_source(&batch->matrices);
    batches_.push_back(std::move(batch));
}

void ModelDrawer::render(RenderDevice* device) {
    if (units.empty()) return;
    // The template went since it was set up: its model's copies go with it.
    if (prepared_ && template_unit_.given() && !template_unit_) release_resources();
    if (!prepared_ || batches_.empty()) return;
    // Zero for a model whose own indices pass 16 bits: nothing is drawn.
    const auto per_batch = static_cast<std::size_t>(batches_.front()->group->max_instances());
    if (per_batch == 0) return;
    std::size_t b = 0;
    for (std::size_t first = 0; first < units.size(); first += per_batch, ++b) {
        if (b == batches_.size()) add_batch();
        Batch& batch = *batches_[b];
        batch.matrices.resize(std::min(per_batch, units.size() - first));
        for (std::size_t i = 0; i < batch.matrices.size(); ++i) {
            const MassUnitEntry& unit = *units[first + i];
            Matrix4& m = batch.matrices[i];
            m = unit.rotation.to_matrix();
            m.m[3][0] = unit.position.x;
            m.m[3][1] = unit.position.y;
            m.m[3][2] = unit.position.z;
        }
        batch.group->render(device);
    }
}

}  // namespace kvr::mass_units
