#include "gui/workspace_bitmap.h"

#include "render/render_device.h"
#include "render/render_system.h"
#include "render/vertex_streams.h"

namespace kvr {

namespace {

const RenderTemplate* find_template(script::idstring name) {
    const RenderSystem* system = RenderSystem::instance();
    return system != nullptr ? system->find_render_template(name) : nullptr;
}

std::uint32_t template_set_version() {
    const RenderSystem* system = RenderSystem::instance();
    return system != nullptr ? system->template_version() : 0;
}

}  // namespace

void WorkspaceBitmap::Producer::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    workspace_vertex_layout(layout);
    vertex_count = 3 * owner_->atom_.primitive_count;
}

void WorkspaceBitmap::Producer::write_vertices(void* destination, std::int32_t, std::int32_t) {
    WorkspaceQuad::build(*owner_, owner_->uv_).write(static_cast<WorkspaceVertex*>(destination));
}

WorkspaceBitmap::WorkspaceBitmap(const Vector2& size) : Class(size) {
    atom_.primitive_kind = primitive_triangle_list;
    atom_.primitive_count = 2;
    atom_.geometry = {&producer_};
    atom_.parameters = &shader_parameters();
    atom_.render_layer = 2;
    atom_.tag = script::idstring("WorkspaceBitmap");
    update_render_template(script::idstring("Gouraud"));
    set_uv_rect(0.0f, 0.0f, 1.0f, 1.0f);
}

WorkspaceBitmap::~WorkspaceBitmap() = default;

void WorkspaceBitmap::update_render_template(script::idstring name) {
    atom_.render_template = find_template(name);
    template_name_ = name;
    template_version_ = template_set_version();
}

void WorkspaceBitmap::select_render_template() {
    const char* name = texture_ == nullptr ? "Gouraud" : tile_ ? "Diffuse" : "Sprite";
    atom_.render_template = find_template(script::idstring(name));
}

void WorkspaceBitmap::set_texture(Texture* texture) {
    if (texture == texture_) return;
    texture_ = texture;
    select_render_template();
}

void WorkspaceBitmap::set_tile(bool tile) {
    if (tile == tile_) return;
    tile_ = tile;
    select_render_template();
}

void WorkspaceBitmap::set_uv_rect(float u, float v, float du, float dv) {
    uv_[0] = {u, v};
    uv_[1] = {u + du, v};
    uv_[2] = {u, v + dv};
    uv_[3] = {u + du, v + dv};
    invalidate();
}

void WorkspaceBitmap::set_uv_corners(const Vector2& top_left, const Vector2& top_right,
                                     const Vector2& bottom_left, const Vector2& bottom_right) {
    uv_[0] = top_left;
    uv_[1] = top_right;
    uv_[2] = bottom_left;
    uv_[3] = bottom_right;
    invalidate();
}

void WorkspaceBitmap::render(RenderDevice* device) {
    if (is_culled()) return;
    atom_.primitive_count = 2;
    atom_.sort_depth = view_depth();
    const std::uint32_t version = template_set_version();
    if (version != template_version_) {
        atom_.render_template = find_template(template_name_);
        template_version_ = version;
    }
    device->render_atom(atom_);
}

}  // namespace kvr
