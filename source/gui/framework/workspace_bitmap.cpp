#include "gui/framework/workspace_bitmap.h"

#include "render/render_device.h"
#include "script/interned_name.h"

namespace kvr {

void WorkspaceBitmap::write_vertices(void* destination) const {
    WorkspaceQuad::build(*this, uv_).write(static_cast<WorkspaceVertex*>(destination));
}

WorkspaceBitmap::WorkspaceBitmap(const Vector2& size) : Class(size) {
    set_up_workspace_atom(atom_, *this, producer_, "WorkspaceBitmap");
    atom_.primitive_count = 2;
    update_render_template(script::interned<"Gouraud">());
    set_uv_rect(0.0f, 0.0f, 1.0f, 1.0f);
}

WorkspaceBitmap::~WorkspaceBitmap() = default;

void WorkspaceBitmap::select_render_template() {
    const char* name = texture_ == nullptr ? "Gouraud" : tile_ ? "Diffuse" : "Sprite";
    WorkspaceTemplate::choose(atom_, script::idstring(name));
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
    template_.refresh(atom_);
    device->render_atom(atom_);
}

}  // namespace kvr
