// Cameras: the scene nodes through which a view is drawn.
//
// A camera has a horizontal field of view (radians), near and far ranges, an
// aspect ratio, a width multiplier, a target distance that it only stores
// and animates, a projection type (perspective or orthographic) and, for the
// orthographic projection, a screen rectangle in view units. From these and
// its world matrix apply_animation derives the view matrix, the projection
// matrix and the frustum; no setter recomputes anything before that.
//
// Conventions: the camera looks along -z of its world matrix; view space has
// x right, y up and z forward. Matrices are row-vector (p x M) and left-
// handed: view depth near maps to 0 and far to 1, view x and y to -1..1;
// the perspective projection puts the depth into w. Screen points exchanged
// with scripts run from -1 (left, top) to 1 (right, bottom), with the view
// depth as their third component. The perspective projection reads the
// rendering environment's two view scales (1 while there is no environment).
//
// Before the first update both matrices are the identity. A camera that
// never had its orthographic screen set uses (-1, -1)..(1, 1). Degenerate
// values (near equal to far, an empty screen, a zero field of view) are not
// checked and give infinite or undefined matrix entries.
//
// Animation channels: 2 fov, 3 far range, 4 near range, 5 target distance.
// Record, after the scene node's: fov, target distance, near range, far
// range and aspect (five floats, 20 bytes); finish_load updates the camera.
//
// Viewports and the rendering environment point at cameras without owning
// them. Scripts see "<Camera>" with the node's members and the camera's
// (camera_members.cpp). Main thread only. load fails with the archive's and
// the node's errors; nothing else here throws but allocation.
#pragma once

#include <cstdint>
#include <string_view>

#include "scene/frustum.h"
#include "scene/object_3d.h"
#include "script/class.h"

namespace kvr {

class Camera : public Class<Camera, Object3D> {
public:
    static constexpr std::uint32_t class_id = 0x46bf31a7;
    static constexpr std::string_view script_name = "Camera";
    // The node's members, then the camera's; interns the projection names.
    static void register_members(script::MemberSet& set);

    static constexpr std::int32_t perspective = 0;
    static constexpr std::int32_t orthographic = 1;

    // Its matrices follow the view scale, which changes without the node.
    Camera() { keep_updating_when_still(); }
    // A fresh node, then copy(other).
    Camera(const Camera& other);
    Camera& operator=(const Camera&) = delete;

    Clonable* clone() const override { return new Camera(*this); }
    // Tells this camera from one made later at its address, for caches that
    // are keyed by the camera; never 0.
    std::uint64_t serial() const { return serial_; }
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    // The node's, then apply_animation.
    void finish_load() override;
    // The node's update, the animated channels, then the view matrix, the
    // projection of the current type and the frustum.
    void apply_animation() override;

    // The node's copy, then every field of the camera, derived ones included.
    void copy(const Camera& from);

    void update_view_matrix();
    void update_perspective_matrix();
    void update_orthographic_matrix();
    void update_frustum();

    // Degrees; stored in radians.
    float fov() const;
    void set_fov(float degrees);
    float fov_radians() const { return fov_; }
    float near_range() const { return near_range_; }
    void set_near_range(float range) { near_range_ = range; }
    float far_range() const { return far_range_; }
    void set_far_range(float range) { far_range_ = range; }
    float target_dist() const { return target_distance_; }
    void set_target_dist(float distance) { target_distance_ = distance; }
    float width_multiplier() const { return width_multiplier_; }
    void set_width_multiplier(float multiplier) { width_multiplier_ = multiplier; }
    float aspect() const { return aspect_; }
    void set_aspect(float aspect) { aspect_ = aspect; }

    std::int32_t projection_type() const { return projection_type_; }
    // "perspective" or "orthographic"; any other name changes nothing.
    void set_projection_type(script::idstring name);
    // x min, x max, y min, y max.
    void set_orthographic_screen(float x_min, float x_max, float y_min, float y_max);

    const Matrix4& view_matrix() const { return view_; }
    const Matrix4& projection_matrix() const { return projection_; }
    const Frustum& frustum() const { return frustum_; }

    // Screen x and y (-1..1, y down) and the view depth of a world point;
    // (0, 0, 0) for a point at depth 0. x and y are divided by the absolute
    // depth, so a point behind the camera keeps their signs.
    Vector3 world_to_screen(const Vector3& p) const;
    // The world point at the screen point's depth; the inverse of
    // world_to_screen for a perspective camera.
    Vector3 screen_to_world(const Vector3& s) const;

    // Debug lines into the current global debug-line object (none while the
    // render system does not exist), in the colour (r, g, b, 1): the twelve
    // edges of the frustum, or a rectangle at a view depth.
    void debug_draw_frustum(float r, float g, float b) const;
    void debug_draw_custom_clip_plane(float depth, float r, float g, float b) const;

private:
    // The two view scales of the rendering environment.
    static void view_scales(float& xs, float& ys);
    // The half-extents sin(h) and sin(v) the debug drawing uses.
    void debug_extents(float& sx, float& sy) const;

    static inline std::uint64_t serials_ = 0;  // main thread only
    std::uint64_t serial_ = ++serials_;
    float fov_ = 0.7853982f;
    float target_distance_ = 500.0f;
    float near_range_ = 10.0f;
    float far_range_ = 1000.0f;
    float aspect_ = 1.3333334f;
    std::int32_t projection_type_ = perspective;
    Matrix4 projection_;
    Matrix4 view_;
    Frustum frustum_;
    float width_multiplier_ = 1.0f;
    float ortho_x_min_ = -1.0f;
    float ortho_y_min_ = -1.0f;
    float ortho_x_max_ = 1.0f;
    float ortho_y_max_ = 1.0f;
};

}  // namespace kvr
