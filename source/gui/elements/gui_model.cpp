#include "gui/elements/gui_model.h"

#include <cmath>
#include <vector>

#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_definition.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_handlers.h"
#include "scene/scene_manager.h"
#include "script/member_binding.h"

namespace kvr::gui {

using script::idstring;

namespace {

constexpr float shortest_axis = 0.0001f;

// hypot: the squares of a huge scale pass the largest float, and the
// infinite length would turn the axis into NaN.
float row_length(const Matrix4& m, int row) { return std::hypot(m.m[row][0], m.m[row][1], m.m[row][2]); }

void scale_row(Matrix4& m, int row, float factor) {
    for (int column = 0; column < 3; ++column) m.m[row][column] *= factor;
}

SceneManager* element_scene(NamespaceElement* element) {
    Movie* const owner = gui::movie(element);
    return owner != nullptr ? owner->workspace().gui().scene() : nullptr;
}

}  // namespace

Matrix4 follow_matrix(const WorkspaceObject& node) {
    Matrix4 world = node.world_transform();
    for (int row = 0; row < 3; ++row) {
        const float length = row_length(world, row);
        scale_row(world, row, length < shortest_axis ? 0.0f : 1.0f / length);
    }
    const float lx = row_length(node.local_transform(), 0);
    const float ly = row_length(node.local_transform(), 1);
    scale_row(world, 0, lx);
    scale_row(world, 1, ly);
    scale_row(world, 2, (lx + ly) * 0.5f);
    return world;
}

Model::Model(const ModelDefinition& definition, idstring type, NamespaceElement* parent, idstring name)
    : Class(type, parent, &group_, name), definition_(&definition) {
    attach_below(parent);
    apply_definition(definition);
}

Model::~Model() { retire(); }

void Model::on_end() {
    if (Object3D* shown = object_.get()) shown->unlink();
    attached_ = false;
    hide_object();
    object_.reset();
}

void Model::attach_object() {
    if (retired()) return;
    attached_ = true;
    SceneManager* scene = element_scene(this);
    object_.reset(scene != nullptr ? scene->get_object(definition_->object_name) : nullptr);
    Object3D* const shown = object_.get();
    if (shown == nullptr) return;
    shown->set_parent(&anchor_);
    shown->set_local_transform(Matrix4::identity());
}

void Model::set_visibility(bool visible) {
    std::vector<Object3D*> stack;
    if (Object3D* shown = object_.get()) stack.push_back(shown);
    while (!stack.empty()) {
        Object3D* node = stack.back();
        stack.pop_back();
        if (node->is_a(RenderableObject3D::class_id))
            static_cast<RenderableObject3D*>(node)->set_visibility(visible);
        stack.insert(stack.end(), node->children().begin(), node->children().end());
    }
}

void Model::show_object() {
    if (shown_) return;
    if (!attached_) attach_object();
    set_visibility(true);
    shown_ = true;
}

void Model::hide_object() {
    if (!shown_) return;
    set_visibility(false);
    shown_ = false;
}

void Model::update() {
    if (is_hidden()) {
        hide_object();
        return;
    }
    show_object();
    group_.apply_animation();
    anchor_.set_local_transform(follow_matrix(group_));
    anchor_.apply_animation_recursive();
    const std::shared_ptr<SceneModelKind>& models = scene_handlers().model_kind;
    Object3D* const shown = object_.get();
    if (shown != nullptr && models != nullptr && models->includes(shown))
        models->set_sort_depth(*shown, group_.view_depth());
}

void Model::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add({"object", "the element itself (kept for old scripts)"}, &Model::script_object);
}

Object* ModelDefinition::create(idstring definition, NamespaceElement* parent, idstring instance) {
    return new Model(*this, definition, parent, instance);
}

}  // namespace kvr::gui
