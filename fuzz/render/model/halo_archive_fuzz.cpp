// Any bytes loaded as an object archive that may hold halos and billboard
// groups (every class of the model library registered): the load either
// fails with an error and leaves the database empty, or succeeds; then
// every halo and billboard group is drawn for a camera, and what loaded
// saves, loads back and saves the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "application/start_up.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/model/billboard_group.h"
#include "render/model/halo.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/object_database.h"
#include "utility/files/Archive.h"

namespace {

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

namespace fuzz::halo_archive {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::render_model>();
    kvr::ObjectDatabase db;
    if (!load(db, data, size)) return 0;

    kvr::RenderSystem system("fuzz");
    kvr::wd3d::D3DRenderDevice device;
    system.set_device(&device);
    kvr::RenderingEnvironment environment;
    kvr::Camera camera;
    camera.apply_animation();
    environment.camera = &camera;
    device.begin_scene();
    for (kvr::PersistentObject* object : db.objects()) {
        if (auto* halo = kvr::kind_cast<kvr::Halo>(object)) halo->render(&device);
        if (auto* group = kvr::kind_cast<kvr::BillboardGroup>(object)) {
            group->quads.emplace_back();
            group->render(&device);
        }
    }
    device.end_scene();
    environment.camera = nullptr;

    const std::string bytes = save(db);
    kvr::ObjectDatabase again;
    if (!load(again, bytes.data(), bytes.size()) || save(again) != bytes) std::abort();
    return 0;
}

}  // namespace fuzz::halo_archive
