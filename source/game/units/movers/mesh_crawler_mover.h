// The mesh crawler: keeps its unit on the surface of one model, at the
// point of the model's collision triangles nearest to where the unit wants
// to go, carried along when the model moves or turns, and upright along the
// model's vertical axis. It does not use the physics world.
//
// Until scripts give it a model (set_mesh) it does not move at all. The
// triangles are taken once per set_mesh, from the collision mesh database,
// in the model's own space; a model whose mesh the database cannot give
// (no position stream, no device data) leaves an empty list, and the
// crawler then goes to the model's origin. The crawl tests every triangle
// in each update: its cost grows with the model's triangle count. Its
// velocity decays at e^(-15 dt); gravity plays no part. It always counts as
// standing and can always take over.
//
// The model is not owned: it is held checked (a script may delete its
// unit), and a model that went leaves the crawler without a mesh, standing
// still, as before any set_mesh. Main thread only.
#pragma once

#include <array>
#include <vector>

#include "game/units/movers/mover.h"
#include "script/checked.h"

namespace kvr {

class Model;

class MeshCrawlerMover final : public Class<MeshCrawlerMover, Mover> {
public:
    static constexpr std::uint32_t class_id = 0x83e35ae1;
    static constexpr std::string_view script_name = "MeshCrawlerMover";
    static void register_members(script::MemberSet& set);

    using Triangle = std::array<Vector3, 3>;

    MeshCrawlerMover(Unit* unit, const MeshCrawlerMoverData& data, const Vector3& position);

    bool can_activate(float max_distance, Vector3* free_position) override;
    bool is_standing() const override { return true; }
    void update(float dt, const Vector3& displacement, const GQuat& rotation) override;

    // Null forgets the model.
    void set_mesh(Model* model);
    // Null once the model went.
    Model* mesh() const { return mesh_.get(); }
    const std::vector<Triangle>& triangles() const { return triangles_; }

private:
    // The model, or null (forgetting its triangles) once it went.
    Model* live_mesh();
    void crawl_to(const Model& mesh, const Vector3& target);

    Matrix4 mesh_matrix_;
    bool has_mesh_matrix_ = false;
    script::Checked<Model> mesh_;
    std::vector<Triangle> triangles_;
};

}  // namespace kvr
