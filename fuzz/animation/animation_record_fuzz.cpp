// Any bytes read as the record of an animation class (the first byte picks
// the class: the archive classes, the Vector2 and step controllers and the
// packed rotation controller) either fail to load with an error or give an
// object that evaluates at any time without reading outside its data, and
// saves a record that loads back and saves the same bytes again (the packed
// controller's record loads back as a linear rotation controller, whose
// record then stays the same). References 1 and 2 name a controller and an
// animatable; any other id stays unresolved. Allocation stays within a
// multiple of the input's size: run with -malloc_limit_mb to hold it to that.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "animation/animatable.h"
#include "animation/animation_data.h"
#include "animation/animation_types.h"
#include "animation/packed_rotation.h"
#include "animation/rotation_controllers.h"
#include "animation/step_bezier_controllers.h"
#include "animation/value_controllers.h"
#include "script/registry.h"
#include "utility/files/Archive.h"
#include "utility/objects/reference_map.h"

namespace {

kvr::ConstFloatController referenced_controller(1.0f);
kvr::Animatable referenced_animatable;

// The classes that archives cannot make, after those they can.
constexpr std::size_t extra_classes = 6;

// The archived classes of the animation library, in registration order
// (script-only classes have no creator).
const std::vector<kvr::Registry::Entry>& archived_classes() {
    static const std::vector<kvr::Registry::Entry> classes = [] {
        kvr::Registry registry;
        kvr::register_animation_types(registry);
        std::vector<kvr::Registry::Entry> archived;
        for (const kvr::Registry::Entry& entry : registry.entries()) {
            if (entry.create != nullptr) archived.push_back(entry);
        }
        return archived;
    }();
    return classes;
}

std::unique_ptr<kvr::PersistentObject> create(std::uint8_t pick) {
    const auto& classes = archived_classes();
    const std::size_t choice = pick % (classes.size() + extra_classes);
    if (choice < classes.size()) return std::unique_ptr<kvr::PersistentObject>(classes[choice].create());
    switch (choice - classes.size()) {
        case 0:
            return std::make_unique<kvr::ConstVector2Controller>();
        case 1:
            return std::make_unique<kvr::LinearVector2Controller>();
        case 2:
            return std::make_unique<kvr::StepFloatController>();
        case 3:
            return std::make_unique<kvr::StepVector2Controller>();
        case 4:
            return std::make_unique<kvr::StepVector3Controller>();
        default:
            return std::make_unique<kvr::QuatLinearRotationControllerPacked>();
    }
}

bool is_packed(const kvr::PersistentObject& object) {
    return dynamic_cast<const kvr::QuatLinearRotationControllerPacked*>(&object) != nullptr;
}

bool load(kvr::PersistentObject& object, const void* data, std::size_t size) {
    Archive archive("fuzz.anim", new kvr::ConstMemoryDataStore(data, size), 0,
                    static_cast<std::int64_t>(size), false);
    kvr::ReferenceMap references;
    references.register_ref(1, &referenced_controller);
    references.register_ref(2, &referenced_animatable);
    try {
        object.load(archive, references);
    } catch (const std::exception&) {
        return false;
    }
    references.check_unresolved();
    return true;
}

std::string save(const kvr::PersistentObject& object) {
    Archive archive("fuzz.anim", new kvr::MemoryDataStore, 0, 0, true);
    kvr::ReferenceMap references;
    references.id_of(&referenced_controller, true);
    references.id_of(&referenced_animatable, true);
    object.save(archive, references);
    std::string bytes(static_cast<std::size_t>(archive.size()), '\0');
    archive.set_position(0, 0);
    if (!bytes.empty()) archive.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

template <class T>
void evaluate_kind(const kvr::Controller& c, const std::vector<float>& times) {
    if (!c.is_kind_of(T::class_id)) return;
    typename T::value_type out{};
    for (const float t : times) static_cast<const T&>(c).evaluate(t, &out);
}

void evaluate(const kvr::PersistentObject& object, float extra) {
    const auto* c = dynamic_cast<const kvr::Controller*>(
        object.is_kind_of(kvr::Controller::class_id) ? &object : nullptr);
    if (c == nullptr) return;
    const float start = c->start_time();
    const float end = c->end_time();
    const std::vector<float> times = {-1.0f,
                                      0.0f,
                                      start,
                                      end,
                                      (start + end) * 0.5f,
                                      end + 0.5f,
                                      1e9f,
                                      -1e9f,
                                      std::numeric_limits<float>::quiet_NaN(),
                                      extra,
                                      extra + 0.01f};
    evaluate_kind<kvr::TFloatController>(*c, times);
    evaluate_kind<kvr::TVector2Controller>(*c, times);
    evaluate_kind<kvr::TVector3Controller>(*c, times);
    evaluate_kind<kvr::TRotationController>(*c, times);
    if (const auto* rotation = dynamic_cast<const kvr::RotationController*>(c)) {
        kvr::Matrix4 m;
        for (const float t : times) rotation->evaluate_matrix(t, &m);
    }
    std::vector<kvr::Animatable*> order;
    c->add_dependencies(order);
    c->memory_size();
}

}  // namespace

namespace fuzz::animation_record {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::unique_ptr<kvr::PersistentObject> object = create(data[0]);
    if (!load(*object, data + 1, size - 1)) return 0;
    float extra = 0.0f;
    if (size >= 5) std::memcpy(&extra, data + size - 4, sizeof extra);
    evaluate(*object, extra);

    std::string first = save(*object);
    std::unique_ptr<kvr::PersistentObject> again = create(data[0]);
    if (is_packed(*object)) {
        // Reduced and packed again the keys may shrink further; as a linear
        // rotation controller the saved record is stable.
        again = std::make_unique<kvr::QuatLinearRotationController>();
        if (!load(*again, first.data(), first.size())) std::abort();
        first = save(*again);
        again = std::make_unique<kvr::QuatLinearRotationController>();
    }
    if (!load(*again, first.data(), first.size())) std::abort();
    if (save(*again) != first) std::abort();

    // The loader of looping animations blends the ends of what it loaded.
    if (auto* c = dynamic_cast<kvr::Controller*>(again.get())) {
        c->blend_loop(static_cast<int>(data[0] >> 3) - 4);
        evaluate(*c, extra);
    }
    return 0;
}

}  // namespace fuzz::animation_record
