// Any bytes loaded as an object file with the classes of the sound library
// registered (the 3D sound source among the scene's nodes): the load either
// fails with an error and leaves the database empty, or succeeds; then the
// hierarchies are updated, everything is cloned once, and what loaded saves,
// loads back and saves the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "scene/clone_manager.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "utility/files/Archive.h"

namespace {

std::string save(const kvr::ObjectDatabase& db) {
    Archive out("sounds.torvan", new kvr::MemoryDataStore, 0, 0, true);
    db.save_content(out);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    if (!bytes.empty()) out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

bool load(kvr::ObjectDatabase& db, const void* data, std::size_t size) {
    Archive in("sounds.torvan", new kvr::ConstMemoryDataStore(data, size), 0, static_cast<std::int64_t>(size),
               false);
    try {
        db.load_content(in);
    } catch (const std::exception&) {
        if (db.size() != 0) std::abort();  // a failed load adds nothing
        return false;
    }
    return true;
}

}  // namespace

namespace fuzz::sound_source_records {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::sound>();
    kvr::ObjectDatabase db;
    if (!load(db, data, size)) return 0;
    std::vector<kvr::Clonable*> everything;
    for (kvr::PersistentObject* object : db.objects()) {
        everything.push_back(object);
        auto* node = dynamic_cast<kvr::Object3D*>(object);
        if (node != nullptr && node->parent() == nullptr) node->apply_animation_recursive();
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

}  // namespace fuzz::sound_source_records
