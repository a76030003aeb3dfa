// Any bytes as an object archive with the shadow classes registered (edge
// lists, author tags, shadow casters, and the models, producers and face
// normals they refer to): a load either fails and adds nothing, or every
// loaded caster gets each method in turn and draws its volume into the
// memory device under a camera and a light, and what loaded saves, loads
// back and saves the same bytes again. Nothing crashes, reads outside its
// buffers or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "application/start_up.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/shadows/shadow_caster.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/object_database.h"
#include "utility/files/Archive.h"

namespace {

struct Fixture {
    Fixture() {
        kvr::start_up<kvr::StartUpLibrary::render_shadows>();
        system.set_device(&device);
        device.set_immediate_mode(true);
        kvr::Matrix4 eye;
        eye.m[3][2] = 50.0f;
        camera.set_local_transform(eye);
        camera.update_world_transform();
        camera.update_view_matrix();
        camera.update_perspective_matrix();
        camera.update_frustum();
        environment.camera = &camera;
        light.set_far_range(1000.0f);
        light.set_local_position({3, 2, 20});
        light.update_world_transform();
        environment.shadow_light = &light;
    }
    kvr::RenderSystem system{"fuzz"};
    kvr::wd3d::D3DRenderDevice device;
    kvr::RenderingEnvironment environment;
    kvr::Camera camera;
    kvr::Light light;
};

std::string save(const kvr::ObjectDatabase& db) {
    Archive out("fuzz.torvan", new kvr::MemoryDataStore, 0, 0, true);
    db.save_content(out);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    if (!bytes.empty()) out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

bool load(kvr::ObjectDatabase& db, const void* data, std::size_t size) {
    Archive in("fuzz.torvan", new kvr::ConstMemoryDataStore(data, size), 0, static_cast<std::int64_t>(size), false);
    try {
        db.load_content(in);
    } catch (const std::exception&) {
        if (db.size() != 0) std::abort();  // a failed load adds nothing
        return false;
    }
    return true;
}

}  // namespace

namespace fuzz::shadow_records {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    // Lives for the process, as the engine's own services do.
    static Fixture* const fixture = new Fixture;
    std::string saved;
    {
        kvr::ObjectDatabase db;
        if (!load(db, data, size)) return 0;
        try {
            saved = save(db);
        } catch (const std::exception&) {
            return 0;  // a record that refers outside the archive does not save
        }
        for (kvr::PersistentObject* object : db.objects()) {
            auto* caster = kvr::kind_cast<kvr::ShadowCaster>(object);
            if (caster == nullptr) continue;
            for (const std::int32_t kind : {kvr::ShadowCaster::silhouette_method, kvr::ShadowCaster::shader_method}) {
                caster->set_method(kind);
                caster->render(&fixture->device);
            }
        }
    }
    kvr::ObjectDatabase again;
    if (!load(again, saved.data(), saved.size())) std::abort();
    if (save(again) != saved) std::abort();
    return 0;
}

}  // namespace fuzz::shadow_records
