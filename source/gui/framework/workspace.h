// Workspaces and workspace objects: the layers that 2D interface graphics
// are drawn in, and the scene nodes that draw into them.
//
// A Workspace spans the unit square of its local x/y plane ((0, 0) one
// corner, (1, 1) the other, z = 0 the plane). It is placed in one of three
// ways: by a matrix in the world, attached to a scene object (the square
// spans the object's bounding-box width and height), or glued to the screen
// ((0, 0) the top-left corner of a rectangle of the render target, y down;
// identity view, flattened projection, no depth test, never culled). A
// world-placed workspace may also turn about the world z axis to face the
// camera (billboard).
//
// Workspace objects live below their workspace in the scene tree and are
// placed by their local transforms; their geometry starts at their local
// origin, offset by -align x size. Each draws by handing one render atom to
// the device it is given (the atom batcher inside the GUI); the atom's sort
// depth is the object's view depth: the camera depth of the workspace's
// centre plus the local z of the object and its ancestors below the
// workspace (0 for screen workspaces), larger values drawn first.
//
// An object has no workspace until its first apply_animation below one, and
// is not drawn until then. Setters that change what the quad looks like
// compare first and call invalidate only on a change; a bitmap's invalidate
// raises its producer's version so that the device writes the vertices
// again. Moves rebuild nothing: the world matrix comes from the shader
// parameters.
//
// Scripts see workspaces as "<Object3D>" and workspace objects as
// RenderableObject3D ("<Object3D>").
//
// Ownership: the GUI element that made a workspace object owns it; the
// workspace pointer, textures and templates are not owned. Main thread
// only; the billboard caches are single process-wide entries. Nothing here
// throws.
#pragma once

#include <cstdint>
#include <string_view>

#include "render/shader_parameter_source.h"
#include "scene/renderable_object_3d.h"
#include "utility/math/color.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class Texture;

class Workspace : public Class<Workspace, Object3D> {
public:
    static constexpr std::uint32_t class_id = 0x03a21915;
    // Made by the GUI at run time; archives never hold one.
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Object3D";
    static void register_members(script::MemberSet& set);

    Workspace() = default;
    explicit Workspace(const Matrix4& matrix) { set_matrix(matrix); }
    // Takes itself out of the billboard caches, so that a workspace made
    // later at its address is never answered its matrix.
    ~Workspace() override;

    // World placement: the local matrix, screen cleared (billboard kept).
    void set_matrix(const Matrix4& matrix);
    // Screen placement over the rectangle (fractions of the render target).
    void set_screen(float x, float y, float w, float h);
    // Attaches to the object: the square spans its bounding box's width and
    // height, centred on its origin when the offset is zero. Null: nothing.
    void set_object(Object3D* object, const Vector3& offset);

    bool is_screen() const { return screen_; }
    bool is_billboard() const { return billboard; }

    // translate(-C) x R x translate(C): turns the square about the world z
    // axis through its centre C so that its -z faces the camera. Cached per
    // (workspace, camera, frame).
    const Matrix4& billboard_matrix() const;
    // billboard_matrix() x the camera's view matrix; cached alike.
    const Matrix4& billboard_view_matrix() const;

    // Written by the owner.
    bool billboard = false;

private:
    bool screen_ = false;
};

class WorkspaceObject;

// The shader-parameter source of a workspace object's atom.
class WorkspaceShaderParameters : public ShaderParameterSource,
                                  public TransformSP,
                                  public RasterizerSPConfigurable {
public:
    explicit WorkspaceShaderParameters(WorkspaceObject* owner);

    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return this; }
    Texture* texture(std::int32_t channel) override;

    // world_source's world matrix.
    const Matrix4& world_matrix() override;
    // Screen: identity. Billboard: the workspace's billboard view matrix.
    // Otherwise the current camera's (identity without one).
    const Matrix4& view_matrix() override;
    // Screen: identity with [2][2] = 0. Otherwise the current camera's.
    const Matrix4& proj_matrix() override;

    WorkspaceObject* owner;
    // The node whose world matrix places the atom; the owner by default.
    Object3D* world_source;
};

class WorkspaceObject : public Class<WorkspaceObject, RenderableObject3D> {
public:
    static constexpr std::uint32_t class_id = 0x2a7c5e31;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Object3D";
    // Scripts see a RenderableObject3D.
    static constexpr std::uint32_t answered_class_id = RenderableObject3D::class_id;
    static void register_members(script::MemberSet& set);

    using ShaderParameters = WorkspaceShaderParameters;

    // Gradient edges.
    static constexpr std::int32_t gradient_none = 0;
    static constexpr std::int32_t gradient_bottom = 1;
    static constexpr std::int32_t gradient_top = 2;
    static constexpr std::int32_t gradient_right = 3;
    static constexpr std::int32_t gradient_left = 4;

    WorkspaceObject();
    explicit WorkspaceObject(const Vector2& size);
    WorkspaceObject(const WorkspaceObject&) = delete;
    WorkspaceObject& operator=(const WorkspaceObject&) = delete;

    // The node's animation and event 1; then, when the node moved or has no
    // workspace yet, finds its workspace and sets the depth mode (0 on the
    // screen, 1 in the world).
    void apply_animation() override;

    virtual void set_align(const Vector2& align);
    virtual const Vector2* size() const { return &size_; }
    virtual void set_size(const Vector2& size);
    virtual void update_render_template(script::idstring name) = 0;
    virtual void invalidate() {}
    virtual Texture* texture(std::int32_t /*channel*/) { return nullptr; }

    const Vector2& align() const { return align_; }
    void set_color(const Color& color);
    const Color& color() const { return color_; }
    void set_gradient_color(const Color& color);
    const Color& gradient_color() const { return gradient_color_; }

    Workspace* workspace() const { return workspace_; }
    float depth_offset() const { return depth_offset_; }
    // Recomputes the workspace (nearest Workspace ancestor) and depth offset.
    void find_workspace();
    float view_depth() const;
    // True when the object is not to be drawn: no workspace, hidden, or
    // outside a frustum plane by more than the radius (screen objects never).
    bool is_culled(float radius) const;
    // With the diagonal of the object's rectangle as radius.
    bool is_culled() const;

    ShaderParameters& shader_parameters() { return shader_parameters_; }

    // Written by the owning element; it calls invalidate after changing
    // gradient.
    std::int32_t gradient = gradient_none;
    bool pixel_snap = false;

protected:
    Vector2 align_{0.0f, 0.0f};
    Vector2 size_{1.0f, 1.0f};

private:
    ShaderParameters shader_parameters_{this};
    Color color_{1.0f, 1.0f, 1.0f, 1.0f};
    Color gradient_color_{1.0f, 1.0f, 1.0f, 1.0f};
    Workspace* workspace_ = nullptr;
    float depth_offset_ = 0.0f;
};

// The vertex of bitmaps, rectangles and videos: position, packed ARGB
// colour, texture coordinate (24 bytes).
struct WorkspaceVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::uint32_t color = 0;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(WorkspaceVertex) == 24);

// Top meaning the smaller y. Drawn as two triangles TL, BL, TR, TR, BL, BR.
struct WorkspaceQuad {
    WorkspaceVertex top_left;
    WorkspaceVertex top_right;
    WorkspaceVertex bottom_left;
    WorkspaceVertex bottom_right;

    // Colours, positions (-align x size, truncated with pixel snap) and
    // the uv corners (top-left, top-right, bottom-left, bottom-right).
    static WorkspaceQuad build(const WorkspaceObject& object, const Vector2 (&uv)[4]);
    // The six vertices in drawing order.
    void write(WorkspaceVertex* out) const;
};

struct VertexElement;
// The workspace vertex layout: float3 position, colour, float2 texcoord 0.
void workspace_vertex_layout(std::vector<VertexElement>& layout);

// A node that draws nothing and only gives its children a place.
class EmptyWorkspaceObject : public Class<EmptyWorkspaceObject, WorkspaceObject> {
public:
    static constexpr std::uint32_t class_id = 0x2a7c5e32;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Object3D";
    static constexpr std::uint32_t answered_class_id = RenderableObject3D::class_id;

    using Class::Class;
    void update_render_template(script::idstring) override {}
    void render(RenderDevice*) override {}
};

// A transform node that applies its own alignment: its local translation is
// -align x size (each truncated with pixel snap), so its children sit
// relative to the aligned corner.
class AlignWorkspaceObject : public Class<AlignWorkspaceObject, WorkspaceObject> {
public:
    static constexpr std::uint32_t class_id = 0x2a7c5e33;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Object3D";
    static constexpr std::uint32_t answered_class_id = RenderableObject3D::class_id;

    using Class::Class;
    void set_align(const Vector2& align) override;
    void set_size(const Vector2& size) override;
    void update_render_template(script::idstring) override {}
    void render(RenderDevice*) override {}

private:
    void place();
};

}  // namespace kvr
