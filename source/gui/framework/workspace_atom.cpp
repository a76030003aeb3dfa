#include "gui/framework/workspace_atom.h"

#include "render/render_system.h"

namespace kvr {

namespace {

const RenderTemplate* template_named(script::idstring name) {
    const RenderSystem* system = RenderSystem::instance();
    return system != nullptr ? system->find_render_template(name) : nullptr;
}

std::uint32_t template_generation() {
    const RenderSystem* system = RenderSystem::instance();
    return system != nullptr ? system->template_version() : 0;
}

}  // namespace

// WorkspaceTemplate

void WorkspaceTemplate::set(RenderAtom& atom, script::idstring template_name) {
    atom.render_template = template_named(template_name);
    name = template_name;
    version = template_generation();
}

void WorkspaceTemplate::choose(RenderAtom& atom, script::idstring template_name) {
    atom.render_template = template_named(template_name);
}

void WorkspaceTemplate::refresh(RenderAtom& atom) {
    const std::uint32_t generation = template_generation();
    if (generation == version) return;
    atom.render_template = template_named(name);
    version = generation;
}

void set_up_workspace_atom(RenderAtom& atom, WorkspaceObject& owner, GeometryProducer& producer,
                           std::string_view tag) {
    atom.primitive_kind = primitive_triangle_list;
    atom.geometry = {&producer};
    atom.parameters = &owner.shader_parameters();
    atom.render_layer = 2;
    atom.tag = script::idstring(tag);
}

}  // namespace kvr
