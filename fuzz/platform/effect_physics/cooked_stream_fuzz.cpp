// Any bytes as a cooked stream, as the effect-physics kit's stand-in reads
// it: the first byte picks the kind (triangle mesh, convex mesh, fluid
// mesh), the rest is the stream. A mesh that loads is put into a scene as
// an actor's shape, and the scene takes a step, so that whatever the reader
// lets through is used; nothing crashes or leaks.
#include <cstddef>
#include <cstdint>

#include "physics/effects/memory_streams.h"
#include "platform/effect_physics/bullet_kit.h"

namespace fuzz::cooked_stream {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    namespace kit = kvr::effect_kit;
    kit::Kit& effects = kvr::platform::bullet_effect_kit();
    kit::Sdk* sdk = effects.create_sdk(kit::sdk_version, nullptr, kit::HardwareDesc{});
    kit::Scene* scene = sdk->create_scene(kit::SceneDesc{});
    kvr::MemoryReadBuffer stream(data + 1, static_cast<std::uint32_t>(size - 1));
    kit::ActorDesc actor;
    actor.shapes.resize(1);
    switch (data[0] % 3) {
        case 0:
            actor.shapes[0].type = kit::triangle_mesh;
            actor.shapes[0].triangle_mesh = sdk->create_triangle_mesh(stream);
            break;
        case 1:
            actor.shapes[0].type = kit::convex;
            actor.shapes[0].convex_mesh = sdk->create_convex_mesh(stream);
            break;
        default: scene->create_fluid_hardware_triangle_mesh(stream); break;
    }
    scene->create_actor(actor);
    kit::BodyDesc body;
    kit::ActorDesc drop;
    drop.body = &body;
    drop.shapes.resize(1);
    drop.shapes[0].radius = 0.1f;
    drop.global_pose.m[3][2] = 1.0f;
    scene->create_actor(drop);
    scene->simulate(1.0f / 30.0f);
    scene->fetch_results(1, true, nullptr);
    effects.release_sdk(sdk);
    return 0;
}

}  // namespace fuzz::cooked_stream
