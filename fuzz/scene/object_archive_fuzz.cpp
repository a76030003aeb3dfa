// Any bytes loaded as an object archive, with every class that archives may
// hold registered (the scene's, lights, light sets and cameras included, and
// the animation's): the load either fails with an error and leaves the
// database empty, or succeeds; then the loaded hierarchies are updated,
// lights read and rewrite their properties text, cameras convert a point
// both ways, light sets are checked to hold only lights of the database (or
// null), everything is cloned once, and what loaded saves, loads back and
// saves the same bytes again. Counts and sizes are
// checked against the input before anything is sized, so allocation stays
// within a multiple of the input: run with -malloc_limit_mb to hold it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "application/start_up.h"
#include "scene/camera.h"
#include "scene/clone_manager.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "utility/files/Archive.h"

namespace {

void register_classes() {
    kvr::start_up<kvr::StartUpLibrary::scene>();
}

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

namespace fuzz::object_archive {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    register_classes();
    kvr::ObjectDatabase db;
    if (!load(db, data, size)) return 0;

    std::vector<kvr::Clonable*> everything;
    const std::unordered_set<const kvr::PersistentObject*> loaded(db.objects().begin(), db.objects().end());
    for (kvr::PersistentObject* object : db.objects()) {
        everything.push_back(object);
        auto* node = dynamic_cast<kvr::Object3D*>(object);
        if (node != nullptr && node->parent() == nullptr) node->apply_animation_recursive();
        if (auto* light = dynamic_cast<kvr::Light*>(object)) {
            // The text the light reads back names what it holds.
            const std::string text = light->properties();
            const std::uint32_t flags = light->property_flags();
            light->set_properties(text);
            if (light->property_flags() != flags || light->properties() != text) std::abort();
            (void)light->ambient_cube_side(static_cast<int>(size % 8) - 1);
        }
        if (const auto* camera = dynamic_cast<const kvr::Camera*>(object)) {
            (void)camera->screen_to_world(camera->world_to_screen({1.0f, 2.0f, -3.0f}));
            (void)camera->frustum().touches_segment({0, 0, 0}, {1, 1, 1}, 1.0f);
        }
        if (const auto* set = dynamic_cast<const kvr::LightSet*>(object)) {
            for (const kvr::Light* light : set->lights) {
                if (light != nullptr && loaded.count(light) == 0) std::abort();
            }
        }
    }
    {
        kvr::CloneManager clones;
        try {
            clones.clone_objects(everything);
        } catch (const std::exception&) {
            // Classes that do not copy themselves are reported, not fatal.
        }
    }

    const std::string first = save(db);
    kvr::ObjectDatabase again;
    if (!load(again, first.data(), first.size())) std::abort();
    if (save(again) != first) std::abort();
    return 0;
}

}  // namespace fuzz::object_archive
