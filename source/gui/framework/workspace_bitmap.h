// A workspace object that draws one quad: a texture (or none: the
// untextured "Gouraud" quad) stretched or tiled over its size, with its
// colour and gradient.
//
// It is one non-indexed atom of two triangles (6 vertices) in the
// "transparent" layer (2), whose vertices its own producer writes into a
// dynamic buffer (storage kind 2) when its version changed. The render
// template is looked up by name: "Gouraud" after construction, or what
// update_render_template names; setting a texture or the tile flag picks
// "Sprite" (textured), "Diffuse" (textured and tiled) or "Gouraud" without
// touching the stored name, and when the render system's templates are
// reloaded the bitmap looks its stored name up again. A name the render
// system does not have leaves the atom without a template: the device
// draws nothing for it.
//
// Main thread only; nothing here throws.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/framework/workspace.h"
#include "gui/framework/workspace_atom.h"
#include "render/geometry_producer.h"
#include "render/render_atom.h"

namespace kvr {

class WorkspaceBitmap : public Class<WorkspaceBitmap, WorkspaceObject> {
public:
    static constexpr std::uint32_t class_id = 0x2a7c5e34;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Object3D";
    static constexpr std::uint32_t answered_class_id = RenderableObject3D::class_id;

    using Producer = WorkspaceProducer<WorkspaceBitmap>;

    explicit WorkspaceBitmap(const Vector2& size);
    ~WorkspaceBitmap() override;

    void update_render_template(script::idstring name) override { template_.set(atom_, name); }
    // Raises the producer's version.
    void invalidate() override { ++producer_.version; }
    Texture* texture(std::int32_t channel) override { return channel == 0 ? texture_ : nullptr; }
    // Not culled: refreshes the template after a reload, sets the sort
    // depth and hands the atom to the device.
    void render(RenderDevice* device) override;

    void select_render_template();
    void set_texture(Texture* texture);
    bool tile() const { return tile_; }
    void set_tile(bool tile);
    // Corners (u, v), (u + du, v), (u, v + dv), (u + du, v + dv).
    void set_uv_rect(float u, float v, float du, float dv);
    void set_uv_corners(const Vector2& top_left, const Vector2& top_right, const Vector2& bottom_left,
                        const Vector2& bottom_right);
    const Vector2 (&uv() const)[4] { return uv_; }

    RenderAtom& atom() { return atom_; }
    Producer& producer() { return producer_; }
    script::idstring template_name() const { return template_.name; }

private:
    friend Producer;
    void vertex_layout(VertexLayout& layout) const { workspace_vertex_layout(layout); }
    void write_vertices(void* destination) const;

    Producer producer_{this};
    RenderAtom atom_;
    Texture* texture_ = nullptr;
    bool tile_ = false;
    Vector2 uv_[4];
    WorkspaceTemplate template_;
};

}  // namespace kvr
