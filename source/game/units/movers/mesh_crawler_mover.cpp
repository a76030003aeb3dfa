#include "game/units/movers/mesh_crawler_mover.h"

#include <cmath>
#include <limits>

#include "render/model/collision_mesh_db.h"
#include "render/model/model.h"
#include "script/member_binding.h"
#include "utility/math/triangle_queries.h"

namespace kvr {

namespace {

constexpr float crawl_damping = 15.0f;

}  // namespace

void MeshCrawlerMover::register_members(script::MemberSet& set) {
    set.add(
        {"set_mesh", "(model) the model whose triangles the mover crawls on; void: none, it stands still"},
        &MeshCrawlerMover::set_mesh);
}

MeshCrawlerMover::MeshCrawlerMover(Unit* unit_, const MeshCrawlerMoverData& data, const Vector3& start)
    : Class(unit_, data, start) {}

bool MeshCrawlerMover::can_activate(float, Vector3* free_position) {
    if (free_position != nullptr) *free_position = position;
    return true;
}

void MeshCrawlerMover::set_mesh(Model* model) {
    has_mesh_matrix_ = false;
    mesh_.reset(model);
    triangles_.clear();
    if (model == nullptr) return;
    const CollisionMeshDB::MeshGeometry* mesh = CollisionMeshDB::instance().build_mesh_geometry(*model);
    if (mesh == nullptr) return;
    const std::vector<std::uint16_t>& indices = mesh->welded_indices();
    const std::vector<Vector3>& corners = mesh->positions();
    triangles_.reserve(indices.size() / 3);
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        if (indices[i] >= corners.size() || indices[i + 1] >= corners.size() || indices[i + 2] >= corners.size())
            continue;
        triangles_.push_back({corners[indices[i]], corners[indices[i + 1]], corners[indices[i + 2]]});
    }
}

Model* MeshCrawlerMover::live_mesh() {
    Model* const model = mesh_.get();
    if (model == nullptr && mesh_.given()) {
        mesh_.reset();
        triangles_.clear();
        has_mesh_matrix_ = false;
    }
    return model;
}

void MeshCrawlerMover::update(float dt, const Vector3& displacement, const GQuat& wanted) {
    rotation = wanted;
    if (dt == 0.0f) return;
    Step step = integrate(dt, displacement);
    Model* const mesh = live_mesh();
    if (mesh != nullptr && has_mesh_matrix_) {
        // The model moved since the last update: carry the mover along.
        const Matrix4& now = mesh->world_transform();
        Matrix4 inverse = mesh_matrix_;
        inverse.invert();
        const Vector3 carried = Vector3::transform(Vector3::transform(step.start, inverse), now);
        step.target = step.target + (carried - step.start);
        GQuat before;
        GQuat after;
        before.set_from_matrix(mesh_matrix_);
        after.set_from_matrix(now);
        before.invert();
        rotation = GQuat::multiply(rotation, GQuat::multiply(after, before));
    }
    if (mesh != nullptr) {
        mesh_matrix_ = mesh->world_transform();
        has_mesh_matrix_ = true;
    } else {
        has_mesh_matrix_ = false;
    }
    if (mesh != nullptr) crawl_to(*mesh, step.target);
    velocity = velocity * std::exp(-crawl_damping * dt) + step.acceleration * dt;
    if (mesh == nullptr) return;
    // Upright along the model's vertical axis, keeping what it can of the
    // heading.
    const Vector3 up{mesh_matrix_.m[2][0], mesh_matrix_.m[2][1], mesh_matrix_.m[2][2]};
    const Matrix4 turn = rotation.to_matrix();
    Vector3 x{turn.m[0][0], turn.m[0][1], turn.m[0][2]};
    x = x - up * Vector3::dot(x, up);
    const float length = x.length();
    x = length < 0.0001f ? Vector3{} : x / length;
    const Vector3 y = Vector3::cross(up, x);
    Matrix4 upright;
    const Vector3 rows[3] = {x, y, up};
    for (int r = 0; r < 3; ++r) {
        upright.m[r][0] = rows[r].x;
        upright.m[r][1] = rows[r].y;
        upright.m[r][2] = rows[r].z;
    }
    rotation.set_from_matrix(upright);
}

void MeshCrawlerMover::crawl_to(const Model& mesh, const Vector3& target) {
    const Matrix4& placement = mesh.world_transform();
    Matrix4 inverse = placement;
    inverse.invert();
    const Vector3 local = Vector3::transform(target, inverse);
    // In double: the square of a far target's distance passes the float
    // range, and no triangle would be the nearest.
    double best = std::numeric_limits<double>::infinity();
    Vector3 kept;
    for (const Triangle& t : triangles_) {
        const Vector3 p = closest_point_on_triangle(t[0], t[1], t[2], local);
        const double dx = static_cast<double>(p.x) - local.x;
        const double dy = static_cast<double>(p.y) - local.y;
        const double dz = static_cast<double>(p.z) - local.z;
        const double d = dx * dx + dy * dy + dz * dz;
        if (d < best) {
            best = d;
            kept = p;
        }
    }
    position = Vector3::transform(kept, placement);
}

}  // namespace kvr
