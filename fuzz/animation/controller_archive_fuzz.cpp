// Any bytes loaded as an object archive through the object factory, with
// the animation and scene classes registered, once with the ordinary
// creators and once with the packed rotation controller standing in for the
// linear one (as the animation loader does for a file it packs). A load
// either fails with an error and adds nothing, or succeeds; then every
// controller is evaluated (values and matrices) at times around its range,
// reports its dependencies and eases its loop, the nodes apply their
// animation (look-at and alignment controllers read the nodes they name),
// everything is cloned once, and what loaded saves, loads back and saves the
// same bytes again (a packed load loads back with the ordinary creators and
// is compared from there). Counts are checked against the input before
// anything is sized: run with -malloc_limit_mb to hold allocation to a
// multiple of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "animation/animatable.h"
#include "animation/controller.h"
#include "animation/packed_rotation.h"
#include "animation/rotation_controllers.h"
#include "application/start_up.h"
#include "scene/clone_manager.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "script/object_factory.h"
#include "utility/files/Archive.h"

namespace {

kvr::ObjectFactory& registry() {
    kvr::start_up<kvr::StartUpLibrary::scene>();
    return kvr::ObjectFactory::instance();
}

// Swaps the creator of the linear rotation controller's id for the packed
// one while it lives.
class PackedRotations {
public:
    PackedRotations() { swap(kvr::packed_rotation_class().create); }
    ~PackedRotations() { swap(&kvr::create_object<kvr::QuatLinearRotationController>); }

private:
    static void swap(kvr::ObjectFactory::Creator creator) {
        registry().unregister_factory(kvr::QuatLinearRotationController::class_id);
        registry().register_factory(kvr::QuatLinearRotationController::class_id, creator);
    }
};

std::string save(const kvr::ObjectDatabase& db) {
    Archive out("fuzz.anim", new kvr::MemoryDataStore, 0, 0, true);
    db.save_content(out);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    if (!bytes.empty()) out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

bool load(kvr::ObjectDatabase& db, const void* data, std::size_t size) {
    Archive in("fuzz.anim", new kvr::ConstMemoryDataStore(data, size), 0, static_cast<std::int64_t>(size),
               false);
    try {
        db.load_content(in);
    } catch (const std::exception&) {
        if (db.size() != 0) std::abort();  // a failed load adds nothing
        return false;
    }
    return true;
}

template <class T>
void evaluate_kind(const kvr::Controller& c, const std::vector<float>& times) {
    if (!c.is_kind_of(T::class_id)) return;
    typename T::value_type out{};
    for (const float t : times) static_cast<const T&>(c).evaluate(t, &out);
}

void evaluate(kvr::Controller& c) {
    const float start = c.start_time();
    const float end = c.end_time();
    const std::vector<float> times = {start,
                                      end,
                                      (start + end) * 0.5f,
                                      end + 0.25f,
                                      start - 1.0f,
                                      0.0f,
                                      1e9f,
                                      std::numeric_limits<float>::quiet_NaN()};
    evaluate_kind<kvr::TFloatController>(c, times);
    evaluate_kind<kvr::TVector2Controller>(c, times);
    evaluate_kind<kvr::TVector3Controller>(c, times);
    evaluate_kind<kvr::TRotationController>(c, times);
    if (auto* rotation = dynamic_cast<kvr::RotationController*>(&c)) {
        kvr::Matrix4 m;
        for (const float t : times) rotation->evaluate_matrix(t, &m);
    }
    std::vector<kvr::Animatable*> order;
    c.add_dependencies(order);
    c.memory_size();
}

// The animation loader eases the loops of what it loaded.
void exercise(kvr::Controller& c) {
    evaluate(c);
    c.blend_loop(3);
    evaluate(c);
}

void exercise(kvr::ObjectDatabase& db) {
    for (kvr::PersistentObject* object : db.objects()) {
        if (auto* c = dynamic_cast<kvr::Controller*>(object)) exercise(*c);
    }
    for (kvr::PersistentObject* object : db.objects()) {
        auto* node = dynamic_cast<kvr::Object3D*>(object);
        if (node != nullptr && node->parent() == nullptr) node->apply_animation_recursive();
    }
    std::vector<kvr::Clonable*> everything(db.objects().begin(), db.objects().end());
    kvr::CloneManager clones;
    try {
        clones.clone_objects(everything);
    } catch (const std::exception&) {
        // Classes that do not copy themselves are reported, not fatal.
    }
}

}  // namespace

namespace fuzz::controller_archive {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    registry();
    kvr::ObjectDatabase db;
    const bool loaded = load(db, data, size);
    if (loaded) {
        exercise(db);
        const std::string first = save(db);
        kvr::ObjectDatabase again;
        if (!load(again, first.data(), first.size())) std::abort();
        if (save(again) != first) std::abort();
    }

    kvr::ObjectDatabase packed;
    bool packed_loaded;
    {
        const PackedRotations swapped;
        packed_loaded = load(packed, data, size);
    }
    // Packing checks nothing that the ordinary controller does not.
    if (packed_loaded != loaded) std::abort();
    if (!packed_loaded) return 0;
    exercise(packed);
    const std::string saved = save(packed);
    kvr::ObjectDatabase plain;
    if (!load(plain, saved.data(), saved.size())) std::abort();
    const std::string first = save(plain);
    kvr::ObjectDatabase again;
    if (!load(again, first.data(), first.size())) std::abort();
    if (save(again) != first) std::abort();
    return 0;
}

}  // namespace fuzz::controller_archive
