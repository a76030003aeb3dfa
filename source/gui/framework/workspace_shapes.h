// Workspace objects that draw plain shapes: filled rectangles, video
// frames and polylines (wide lines with mitred joins).
//
// Each draws one non-indexed triangle-list atom in the "transparent" layer
// (2) whose vertices its own producer writes into a dynamic buffer
// (storage kind 2) after invalidate raised the producer's version; the
// writes always cover the whole shape, whatever range the device asks for.
// Rectangles and polylines write position and colour (16 bytes a vertex),
// videos add texture coordinates (24 bytes).
//
// Templates are looked up by name as the bitmap's are (WorkspaceTemplate):
// "Gouraud" at construction, looked up again when the render system's
// templates change; a name the render system lacks leaves the atom without
// a template and nothing is drawn.
//
// A video shows the texture its owner sets (a video texture of the pool);
// without one it draws nothing. Its frame fills the upper-left part of the
// texture. A polyline draws nothing until it has two points; its corner
// arrays are scratch storage shared by every polyline.
//
// Ownership: the GUI element that made an object owns it; textures are
// not owned. Main thread only; nothing here throws.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "gui/framework/workspace.h"
#include "gui/framework/workspace_atom.h"

namespace kvr {

// The vertex of untextured shapes: position and packed ARGB colour.
struct WorkspaceColorVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::uint32_t color = 0;
};
static_assert(sizeof(WorkspaceColorVertex) == 16);

void workspace_color_vertex_layout(VertexLayout& layout);

class WorkspaceRect : public Class<WorkspaceRect, WorkspaceObject> {
public:
    static constexpr std::uint32_t class_id = 0x2a7c5e35;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Object3D";
    static constexpr std::uint32_t answered_class_id = RenderableObject3D::class_id;

    using Producer = WorkspaceProducer<WorkspaceRect>;

    WorkspaceRect(const Vector2& size, Color color);
    ~WorkspaceRect() override;

    void update_render_template(script::idstring name) override { template_.set(atom_, name); }
    void invalidate() override { ++producer_.version; }
    void render(RenderDevice* device) override;

    RenderAtom& atom() { return atom_; }
    Producer& producer() { return producer_; }
    script::idstring template_name() const { return template_.name; }

private:
    friend Producer;
    void vertex_layout(VertexLayout& layout) const;
    void write_vertices(void* destination) const;

    Producer producer_{this};
    RenderAtom atom_;
    WorkspaceTemplate template_;
};

class WorkspaceVideo : public Class<WorkspaceVideo, WorkspaceObject> {
public:
    static constexpr std::uint32_t class_id = 0x2a7c5e36;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Object3D";
    static constexpr std::uint32_t answered_class_id = RenderableObject3D::class_id;

    using Producer = WorkspaceProducer<WorkspaceVideo>;

    WorkspaceVideo(const Vector2& size, const Vector2& frame_size);
    ~WorkspaceVideo() override;

    void update_render_template(script::idstring name) override { template_.set(atom_, name); }
    void invalidate() override { ++producer_.version; }
    Texture* texture(std::int32_t channel) override { return channel == 0 ? video_texture : nullptr; }
    // Nothing without a texture.
    void render(RenderDevice* device) override;

    // "Gouraud" without a texture, "Sprite" with one; the stored name stays.
    // The owner calls it after changing video_texture.
    void choose_render_template();
    // The texture coordinates of the frame's bottom-right corner: the frame
    // less half a pixel over the texture's size (0 for a texture of no size).
    Vector2 frame_uv() const;

    RenderAtom& atom() { return atom_; }
    Producer& producer() { return producer_; }
    script::idstring template_name() const { return template_.name; }

    // Written by the owner, who calls invalidate after a change.
    Vector2 frame_size;
    Texture* video_texture = nullptr;

private:
    friend Producer;
    void vertex_layout(VertexLayout& layout) const;
    void write_vertices(void* destination) const;

    Producer producer_{this};
    RenderAtom atom_;
    WorkspaceTemplate template_;
};

class WorkspacePolyline : public Class<WorkspacePolyline, WorkspaceObject> {
public:
    static constexpr std::uint32_t class_id = 0x2a7c5e37;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Object3D";
    static constexpr std::uint32_t answered_class_id = RenderableObject3D::class_id;

    using Producer = WorkspaceProducer<WorkspacePolyline>;

    WorkspacePolyline(const Vector2& size, Color color);
    ~WorkspacePolyline() override;

    void update_render_template(script::idstring name) override { template_.set(atom_, name); }
    void invalidate() override { ++producer_.version; }
    void render(RenderDevice* device) override;

    // n when closed, n - 1 when open; 0 below two points.
    std::int32_t segment_count() const;

    RenderAtom& atom() { return atom_; }
    Producer& producer() { return producer_; }
    script::idstring template_name() const { return template_.name; }

    // Written by the owner, who calls invalidate after a change. Points are
    // in the object's units.
    std::vector<Vector2> points;
    bool closed = false;
    float line_width = 1.0f;

private:
    friend Producer;
    void vertex_layout(VertexLayout& layout) const;
    // The segments the atom's primitive count covers, from segment 0.
    void write_vertices(void* destination) const;

    Producer producer_{this};
    RenderAtom atom_;
    WorkspaceTemplate template_;
};

}  // namespace kvr
