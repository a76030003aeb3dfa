#include "gui/framework/workspace.h"

#include <cmath>

#include "render/rendering_environment.h"
#include "render/vertex_streams.h"
#include "scene/camera.h"
#include "script/libraries/timer_manager.h"

namespace kvr {

namespace {

std::int32_t frame_number() { return TimerManager::instance().frame_number; }

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// hypot: a far camera's distance squared passes the largest float, and the
// direction to it would read zero.
float length(const Vector3& v) { return std::hypot(v.x, v.y, v.z); }

// The camera by its serial: one made at a freed camera's address in the
// same frame is turned anew.
std::uint64_t serial_of(const Camera* camera) { return camera != nullptr ? camera->serial() : 0; }

struct BillboardCache {
    const Workspace* workspace = nullptr;
    std::uint64_t camera = 0;
    std::int32_t frame = -1;
    Matrix4 matrix;

    bool holds(const Workspace* w, const Camera* c, std::int32_t f) const {
        return workspace == w && camera == serial_of(c) && frame == f;
    }
};

BillboardCache billboard_cache;
BillboardCache billboard_view_cache;

const Matrix4& flat_projection() {
    static const Matrix4 matrix = [] {
        Matrix4 m;
        m.m[2][2] = 0.0f;
        return m;
    }();
    return matrix;
}

}  // namespace

// Workspace

Workspace::~Workspace() {
    if (billboard_cache.workspace == this) billboard_cache = {};
    if (billboard_view_cache.workspace == this) billboard_view_cache = {};
}

void Workspace::set_matrix(const Matrix4& matrix) {
    screen_ = false;
    set_local_transform(matrix);
}

void Workspace::set_screen(float x, float y, float w, float h) {
    screen_ = true;
    Matrix4 m;
    m.m[0][0] = 2.0f * w;
    m.m[1][1] = -2.0f * h;
    m.m[3][0] = 2.0f * x - 1.0f;
    m.m[3][1] = 1.0f - 2.0f * y;
    set_local_transform(m);
}

void Workspace::set_object(Object3D* object, const Vector3& offset) {
    if (object == nullptr) return;
    screen_ = false;
    const BoundingVolume& volume = object->bounding_volume();
    const float ex = std::fabs(volume.max.x - volume.min.x);
    const float ey = std::fabs(volume.max.y - volume.min.y);
    Matrix4 m;
    m.m[0][0] = ex;
    m.m[1][1] = ey;
    m.m[3][0] = ex * (offset.x - 0.5f);
    m.m[3][1] = ey * (offset.y - 0.5f);
    m.m[3][2] = offset.z;
    set_local_transform(m);
    set_parent(object);
}

const Matrix4& Workspace::billboard_matrix() const {
    const Camera* camera = RenderingEnvironment::current_camera();
    const std::int32_t frame = frame_number();
    if (billboard_cache.holds(this, camera, frame)) return billboard_cache.matrix;
    const Matrix4& world = world_transform();
    const Vector3 x = row(world, 0);
    const Vector3 y = row(world, 1);
    const Vector3 z = row(world, 2);
    const Vector3 centre = row(world, 3) + 0.5f * x + 0.5f * y;
    Vector3 direction{0.0f, 0.0f, 0.0f};
    if (camera != nullptr) {
        const Vector3 to_camera = camera->world_position() - centre;
        const float distance = length(to_camera);
        if (distance > 0.0001f) direction = to_camera / distance;
    }
    const float angle = std::atan2(direction.y, direction.x) - std::atan2(-z.y, -z.x);
    Matrix4 to_origin;
    to_origin.m[3][0] = -centre.x;
    to_origin.m[3][1] = -centre.y;
    to_origin.m[3][2] = -centre.z;
    Matrix4 back;
    back.m[3][0] = centre.x;
    back.m[3][1] = centre.y;
    back.m[3][2] = centre.z;
    billboard_cache = {
        this, serial_of(camera), frame,
        Matrix4::multiply(Matrix4::multiply(to_origin, Matrix4::from_euler_angles(0.0f, 0.0f, angle)), back)};
    return billboard_cache.matrix;
}

const Matrix4& Workspace::billboard_view_matrix() const {
    const Camera* camera = RenderingEnvironment::current_camera();
    const std::int32_t frame = frame_number();
    if (billboard_view_cache.holds(this, camera, frame)) return billboard_view_cache.matrix;
    const Matrix4 turn = billboard_matrix();
    billboard_view_cache = {this, serial_of(camera), frame,
                            camera != nullptr ? Matrix4::multiply(turn, camera->view_matrix()) : turn};
    return billboard_view_cache.matrix;
}

// WorkspaceShaderParameters

WorkspaceShaderParameters::WorkspaceShaderParameters(WorkspaceObject* owner_object)
    : owner(owner_object), world_source(owner_object) {
    states.depth_mode = 1;
}

Texture* WorkspaceShaderParameters::texture(std::int32_t channel) { return owner->texture(channel); }

const Matrix4& WorkspaceShaderParameters::world_matrix() { return world_source->world_transform(); }

const Matrix4& WorkspaceShaderParameters::view_matrix() {
    const Workspace* workspace = owner->workspace();
    if (workspace != nullptr && workspace->is_screen()) return Matrix4::identity();
    if (workspace != nullptr && workspace->is_billboard()) return workspace->billboard_view_matrix();
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->view_matrix() : Matrix4::identity();
}

const Matrix4& WorkspaceShaderParameters::proj_matrix() {
    const Workspace* workspace = owner->workspace();
    if (workspace != nullptr && workspace->is_screen()) return flat_projection();
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->projection_matrix() : Matrix4::identity();
}

// WorkspaceObject

WorkspaceObject::WorkspaceObject() = default;

WorkspaceObject::WorkspaceObject(const Vector2& size) : size_(size) {}

void WorkspaceObject::apply_animation() {
    const std::uint32_t before = world_stamp();
    RenderableObject3D::apply_animation();
    if (workspace_ == nullptr || world_stamp() != before) {
        find_workspace();
        shader_parameters_.states.depth_mode = workspace_ != nullptr && workspace_->is_screen() ? 0 : 1;
    }
}

void WorkspaceObject::set_align(const Vector2& align) {
    if (align.x == align_.x && align.y == align_.y) return;
    align_ = align;
    invalidate();
}

void WorkspaceObject::set_size(const Vector2& size) {
    if (size.x == size_.x && size.y == size_.y) return;
    size_ = size;
    invalidate();
}

void WorkspaceObject::set_color(const Color& color) {
    if (color.r == color_.r && color.g == color_.g && color.b == color_.b && color.a == color_.a) return;
    color_ = color;
    invalidate();
}

void WorkspaceObject::set_gradient_color(const Color& color) {
    const Color& old = gradient_color_;
    if (color.r == old.r && color.g == old.g && color.b == old.b && color.a == old.a) return;
    gradient_color_ = color;
    invalidate();
}

void WorkspaceObject::find_workspace() {
    depth_offset_ = 0.0f;
    Object3D* node = this;
    while (node != nullptr && node->type_id() != Workspace::class_id) {
        depth_offset_ += node->local_transform().m[3][2];
        node = node->parent();
    }
    workspace_ = static_cast<Workspace*>(node);
}

float WorkspaceObject::view_depth() const {
    if (workspace_ == nullptr || workspace_->is_screen()) return depth_offset_;
    const Camera* camera = RenderingEnvironment::current_camera();
    if (camera == nullptr) return depth_offset_;
    const Vector3 p = workspace_->local_to_world({0.5f, 0.5f, 0.0f});
    const Matrix4& v = camera->view_matrix();
    return p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2] + depth_offset_;
}

bool WorkspaceObject::is_culled(float radius) const {
    if (workspace_ == nullptr || !visible) return true;
    if (workspace_->is_screen()) return false;
    const Camera* camera = RenderingEnvironment::current_camera();
    if (camera == nullptr) return false;
    Vector3 p = world_position();
    if (workspace_->is_billboard()) p = Vector3::transform(p, workspace_->billboard_matrix());
    for (const auto& plane : camera->frustum().planes)
        if (Vector3::dot(p - plane.point, plane.normal) < -radius) return true;
    return false;
}

bool WorkspaceObject::is_culled() const {
    const Matrix4& world = world_transform();
    const float w = length(row(world, 0)) * size_.x;
    const float h = length(row(world, 1)) * size_.y;
    return is_culled(std::sqrt(w * w + h * h));
}

// Quads

WorkspaceQuad WorkspaceQuad::build(const WorkspaceObject& object, const Vector2 (&uv)[4]) {
    WorkspaceQuad quad;
    const std::uint32_t c1 = object.color().to_argb();
    const std::uint32_t c2 = object.gradient_color().to_argb();
    quad.top_left.color = quad.top_right.color = quad.bottom_left.color = quad.bottom_right.color = c1;
    switch (object.gradient) {
        case WorkspaceObject::gradient_bottom:
            quad.bottom_left.color = quad.bottom_right.color = c2;
            break;
        case WorkspaceObject::gradient_top:
            quad.top_left.color = quad.top_right.color = c2;
            break;
        case WorkspaceObject::gradient_right:
            quad.top_right.color = quad.bottom_right.color = c2;
            break;
        case WorkspaceObject::gradient_left:
            quad.top_left.color = quad.bottom_left.color = c2;
            break;
        default:
            break;
    }
    const Vector2& size = *object.size();
    float ox = -object.align().x * size.x;
    float oy = -object.align().y * size.y;
    float sx = size.x;
    float sy = size.y;
    if (object.pixel_snap) {
        ox = std::trunc(ox);
        oy = std::trunc(oy);
        sx = std::trunc(sx);
        sy = std::trunc(sy);
    }
    auto place = [](WorkspaceVertex& vertex, float x, float y, const Vector2& corner) {
        vertex.x = x;
        vertex.y = y;
        vertex.z = 0.0f;
        vertex.u = corner.x;
        vertex.v = corner.y;
    };
    place(quad.top_left, ox, oy, uv[0]);
    place(quad.top_right, ox + sx, oy, uv[1]);
    place(quad.bottom_left, ox, oy + sy, uv[2]);
    place(quad.bottom_right, ox + sx, oy + sy, uv[3]);
    return quad;
}

void WorkspaceQuad::write(WorkspaceVertex* out) const {
    out[0] = top_left;
    out[1] = bottom_left;
    out[2] = top_right;
    out[3] = top_right;
    out[4] = bottom_left;
    out[5] = bottom_right;
}

void workspace_vertex_layout(std::vector<VertexElement>& layout) {
    layout = {{StreamFormat::float3, StreamUsage::position},
              {StreamFormat::color, StreamUsage::color0},
              {StreamFormat::float2, StreamUsage::texcoord0}};
}

// AlignWorkspaceObject

void AlignWorkspaceObject::set_align(const Vector2& align) {
    align_ = align;
    place();
}

void AlignWorkspaceObject::set_size(const Vector2& size) {
    size_ = size;
    place();
}

void AlignWorkspaceObject::place() {
    float x = -align_.x * size_.x;
    float y = -align_.y * size_.y;
    if (pixel_snap) {
        x = std::trunc(x);
        y = std::trunc(y);
    }
    Matrix4 m = local_transform();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = 0.0f;
    set_local_transform(m);
}

}  // namespace kvr
