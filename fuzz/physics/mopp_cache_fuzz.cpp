// Mesh cache files: whatever the bytes, the reader gives a tree that stays
// inside its nodes and the mesh's triangles, or null. Trees that pass are
// swept by a ball resting on the mesh.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/mopp_cache.h"
#include "platform/rigid_body/kit_mopp.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"

namespace {

using namespace kvr::rigid_body;

struct Scene {
    TriangleMeshShape* mesh = nullptr;
    Scene() {
        start();
        std::vector<Vector4> vertices;
        std::vector<std::int32_t> triangles;
        for (int j = 0; j <= 3; ++j) {
            for (int i = 0; i <= 3; ++i) vertices.push_back({static_cast<float>(i), static_cast<float>(j), 0.0f, 0.0f});
        }
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                const int v = j * 4 + i;
                triangles.insert(triangles.end(), {v, v + 1, v + 5, v, v + 5, v + 4});
            }
        }
        mesh = TriangleMeshShape::create(vertices, triangles, {1, 1, 1, 0}, 0.0f);
    }
};

}  // namespace

namespace fuzz::mopp_cache {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    static Scene scene;
    MoppCode* code = kvr::MoppCache::parse_cache(data, size, *scene.mesh);
    if (code == nullptr) return 0;
    MoppTreeShape* ground = MoppTreeShape::create(scene.mesh, code);
    release(code);
    World* world = World::create({});
    RigidBodyInfo fixed;
    fixed.shape = ground;
    fixed.motion_type = MotionType::fixed;
    RigidBody* floor = RigidBody::create(fixed);
    SphereShape* ball_shape = SphereShape::create(1.2f);
    RigidBodyInfo info;
    info.shape = ball_shape;
    info.position = {1.5f, 1.5f, 0.5f, 0.0f};
    info.mass = 1.0f;
    info.inertia[0].x = info.inertia[1].y = info.inertia[2].z = 1.0f;
    RigidBody* ball = RigidBody::create(info);
    world->add_body(floor);
    world->add_body(ball);
    world->step(1.0f / 60.0f);
    release(ball);
    release(floor);
    release(ball_shape);
    release(ground);
    release(world);
    return 0;
}

}  // namespace fuzz::mopp_cache
