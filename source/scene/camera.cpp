#include "scene/camera.h"

#include <cmath>
#include <limits>

#include "render/line_object_3d.h"
#include "render/rendering_environment.h"
#include "scene/degrees.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/math/color.h"

namespace kvr {

namespace {

const script::idstring perspective_name("perspective");
const script::idstring orthographic_name("orthographic");

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

void clear(Matrix4& m) {
    for (auto& r : m.m) {
        for (float& v : r) v = 0.0f;
    }
}

// The depth terms are worked in double: the widest finite range passes the
// float range on the way (near * far) though its terms do not.
float narrowed(double v) {
    return std::abs(v) <= std::numeric_limits<float>::max() ? static_cast<float>(v)
                                                             : std::numeric_limits<float>::infinity();
}

// A projection with a number that is not finite (an empty depth range, a
// zero field of view or screen) would carry inf or NaN into every point
// drawn: the camera keeps its last sound one.
void keep_if_finite(Matrix4& kept, const Matrix4& made) {
    if (Matrix4::is_finite(made)) kept = made;
}

// The rectangle a-b-c-d at view depth `depth`, carried to world space.
struct Rectangle {
    Vector3 corners[4];

    Rectangle(float sx, float sy, float depth, const Matrix4& view_to_world) {
        const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) {
            corners[i] = Vector3::transform({signs[i][0] * sx * depth, signs[i][1] * sy * depth, depth},
                                            view_to_world);
        }
    }

    void draw(LineObject3D& lines, std::uint32_t argb) const {
        for (int i = 0; i < 4; ++i) lines.add_line(corners[i], corners[(i + 1) % 4], argb);
    }
};

}  // namespace

Camera::Camera(const Camera& other) : Camera() { copy(other); }

void Camera::copy(const Camera& from) {
    if (&from == this) return;
    Object3D::copy(from);
    fov_ = from.fov_;
    target_distance_ = from.target_distance_;
    near_range_ = from.near_range_;
    far_range_ = from.far_range_;
    aspect_ = from.aspect_;
    projection_type_ = from.projection_type_;
    projection_ = from.projection_;
    view_ = from.view_;
    frustum_ = from.frustum_;
    width_multiplier_ = from.width_multiplier_;
    ortho_x_min_ = from.ortho_x_min_;
    ortho_y_min_ = from.ortho_y_min_;
    ortho_x_max_ = from.ortho_x_max_;
    ortho_y_max_ = from.ortho_y_max_;
}

// Persistence.

void Camera::load(Archive& archive, ReferenceMap& references) {
    Object3D::load(archive, references);
    float view[5];
    read_finite_floats(archive, view, 5, "view");
    fov_ = view[0];
    target_distance_ = view[1];
    near_range_ = view[2];
    far_range_ = view[3];
    aspect_ = view[4];
}

void Camera::save(Archive& archive, ReferenceMap& references) const {
    Object3D::save(archive, references);
    write_value(archive, fov_);
    write_value(archive, target_distance_);
    write_value(archive, near_range_);
    write_value(archive, far_range_);
    write_value(archive, aspect_);
}

void Camera::finish_load() {
    Object3D::finish_load();
    apply_animation();
}

// Derived values.

void Camera::view_scales(float& xs, float& ys) {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    xs = environment != nullptr ? environment->view_scale_x : 1.0f;
    ys = environment != nullptr ? environment->view_scale_y : 1.0f;
}

void Camera::apply_animation() {
    Object3D::apply_animation();
    const std::uint32_t mask = active_mask();
    const std::pair<int, float*> channels[] = {{channel_number::camera_fov, &fov_},
                                               {channel_number::camera_far_range, &far_range_},
                                               {channel_number::camera_near_range, &near_range_},
                                               {channel_number::camera_target_distance, &target_distance_}};
    for (const auto& [channel, value] : channels) {
        if ((mask & (1u << channel)) != 0) evaluate_float_channel(channel, value);
    }
    update_view_matrix();
    if (projection_type_ == perspective) {
        update_perspective_matrix();
    } else if (projection_type_ == orthographic) {
        update_orthographic_matrix();
    }
    update_frustum();
}

void Camera::update_view_matrix() {
    // The rigid inverse of the world matrix with its z axis turned round.
    Matrix4 w = world_transform();
    for (float& v : w.m[2]) v = -v;
    const Vector3 t = row(w, 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) view_.m[r][c] = w.m[c][r];
        view_.m[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; ++c) view_.m[3][c] = -Vector3::dot(t, row(w, c));
    view_.m[3][3] = 1.0f;
}

void Camera::update_perspective_matrix() {
    float xs = 1.0f, ys = 1.0f;
    view_scales(xs, ys);
    const float t = std::tan(fov_ * 0.5f);
    const double n = near_range_;
    const double f = far_range_;
    Matrix4 made;
    clear(made);
    made.m[0][0] = 1.0f / (t * width_multiplier_ * xs);
    made.m[1][1] = aspect_ * ys / t;
    made.m[2][2] = narrowed(f / (f - n));
    made.m[2][3] = 1.0f;
    made.m[3][2] = narrowed(-n * f / (f - n));
    keep_if_finite(projection_, made);
}

void Camera::update_orthographic_matrix() {
    const float width = ortho_x_max_ - ortho_x_min_;
    const float height = ortho_y_max_ - ortho_y_min_;
    const double n = near_range_;
    const double f = far_range_;
    Matrix4 made;
    clear(made);
    made.m[0][0] = 2.0f / width;
    made.m[1][1] = 2.0f / height;
    made.m[2][2] = narrowed(1.0 / (f - n));
    made.m[3][0] = -(ortho_x_min_ + ortho_x_max_) / width;
    made.m[3][1] = -(ortho_y_min_ + ortho_y_max_) / height;
    made.m[3][2] = narrowed(-n / (f - n));
    made.m[3][3] = 1.0f;
    keep_if_finite(projection_, made);
}

void Camera::update_frustum() {
    if (projection_type_ == orthographic) {
        frustum_.set_orthographic(near_range_, far_range_, ortho_x_min_, ortho_y_min_, ortho_x_max_,
                                  ortho_y_max_);
    } else {
        float xs = 1.0f, ys = 1.0f;
        view_scales(xs, ys);
        const float t = std::tan(fov_ * 0.5f);
        frustum_.set_perspective(near_range_, far_range_, t * width_multiplier_ * xs, t / (ys * aspect_));
    }
    frustum_.transform(world_transform());
}

// Accessors.

float Camera::fov() const { return fov_ * degrees_per_radian; }
void Camera::set_fov(float degrees) { fov_ = degrees * radians_per_degree; }

void Camera::set_projection_type(script::idstring name) {
    if (name == perspective_name) {
        projection_type_ = perspective;
    } else if (name == orthographic_name) {
        projection_type_ = orthographic;
    }
}

void Camera::set_orthographic_screen(float x_min, float x_max, float y_min, float y_max) {
    ortho_x_min_ = x_min;
    ortho_x_max_ = x_max;
    ortho_y_min_ = y_min;
    ortho_y_max_ = y_max;
}

// Screen conversions.

Vector3 Camera::world_to_screen(const Vector3& p) const {
    const Vector3 v = Vector3::transform(p, view_);
    if (v.z == 0.0f) return {};
    const float depth = std::fabs(v.z);
    return {projection_.m[0][0] * v.x / depth, -projection_.m[1][1] * v.y / depth, v.z};
}

Vector3 Camera::screen_to_world(const Vector3& s) const {
    const float d = s.z;
    const Vector3 local(s.x * d / projection_.m[0][0], -s.y * d / projection_.m[1][1], -d);
    return Vector3::transform(local, world_transform());
}

// Debug drawing.

void Camera::debug_extents(float& sx, float& sy) const {
    float xs = 1.0f, ys = 1.0f;
    view_scales(xs, ys);
    const float t = std::tan(fov_ * 0.5f);
    sx = std::sin(t * width_multiplier_ * xs);
    sy = std::sin(t / (ys * aspect_));
}

void Camera::debug_draw_frustum(float r, float g, float b) const {
    LineObject3D* lines = debug_lines[0];
    if (lines == nullptr) return;
    const std::uint32_t argb = Color{r, g, b, 1.0f}.to_argb();
    float sx = 0.0f, sy = 0.0f;
    debug_extents(sx, sy);
    Matrix4 view_to_world = view_;
    view_to_world.invert();
    const Rectangle near_rect(sx, sy, near_range_, view_to_world);
    const Rectangle far_rect(sx, sy, far_range_, view_to_world);
    near_rect.draw(*lines, argb);
    far_rect.draw(*lines, argb);
    for (int i = 0; i < 4; ++i) lines->add_line(near_rect.corners[i], far_rect.corners[i], argb);
}

void Camera::debug_draw_custom_clip_plane(float depth, float r, float g, float b) const {
    LineObject3D* lines = debug_lines[0];
    if (lines == nullptr) return;
    float sx = 0.0f, sy = 0.0f;
    debug_extents(sx, sy);
    Matrix4 view_to_world = view_;
    view_to_world.invert();
    Rectangle(sx, sy, depth, view_to_world).draw(*lines, Color{r, g, b, 1.0f}.to_argb());
}

}  // namespace kvr
