// Any bytes loaded as an animation file (an object archive of animation
// data, scene nodes and controllers) for a small skeleton, looping or not,
// with or without packed rotations and loop easing as the first byte
// picks. The load either fails with an error and leaves the file without
// records, or gives records whose position and rotation channels evaluate
// at any time without reading outside their data; the ordinary rotation
// creator is back afterwards either way. Counts are checked against the
// input before anything is sized: run with -malloc_limit_mb to hold
// allocation to a multiple of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>

#include "animation/animatable_set.h"
#include "animation/controller.h"
#include "animation/packed_rotation.h"
#include "animation/rotation_controllers.h"
#include "animation/sets/animation_file.h"
#include "application/start_up.h"
#include "script/object_factory.h"
#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"
#include "xml/xml_parser.h"

namespace {

kvr::ObjectFactory& factory() {
    kvr::start_up<kvr::StartUpLibrary::scene>();
    return kvr::ObjectFactory::instance();
}

const animation::AnimatableSet& skeleton() {
    static const animation::AnimatableSet* set = [] {
        auto* made = new animation::AnimatableSet;
        kvr::XMLParser parser;
        parser.parse_memory(
            "<animatable_set name='fuzz'><bone name='root' root='true' alignment='true'/>"
            "<bone name='pelvis'/><bone name='spine'/><bone name='turning'/><bone "
            "name='object'/></animatable_set>");
        made->read(parser.root);
        return made;
    }();
    return *set;
}

template <class T>
void evaluate(const kvr::Controller* c, const float (&times)[9]) {
    if (c == nullptr || !c->is_kind_of(T::class_id)) return;
    typename T::value_type out{};
    for (const float t : times) static_cast<const T*>(c)->evaluate(t, &out);
}

}  // namespace

namespace fuzz::animation_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    factory();
    // The file's own read finds nothing here; the input replaces it.
    static kvr::VirtualFileSystem files;
    const std::uint8_t flags = data[0];
    animation::AnimationFileCache::instance().set_packing((flags & 2) != 0, 1024);
    AnimationFile file("fuzz.anim", 0, &skeleton(), (flags & 1) != 0, flags >> 4, (flags & 4) != 0);
    Archive archive("fuzz.anim", new kvr::ConstMemoryDataStore(data + 1, size - 1), 0,
                    static_cast<std::int64_t>(size - 1), false);
    bool loaded = true;
    try {
        file.load(archive);
    } catch (const std::exception&) {
        loaded = false;
    }
    const std::unique_ptr<kvr::PersistentObject> made(
        factory().create(kvr::QuatLinearRotationController::class_id));
    if (dynamic_cast<kvr::QuatLinearRotationControllerPacked*>(made.get()) != nullptr) std::abort();
    if (!file.loaded() || file.records().size() != file.names().size()) std::abort();
    if (!loaded) {
        if (!file.records().empty()) std::abort();
        return 0;
    }
    const float start = file.start_time();
    const float end = file.end_time();
    const float times[] = {start,
                           end,
                           (start + end) * 0.5f,
                           end + 1.0f,
                           start - 1.0f,
                           0.0f,
                           1e9f,
                           std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (const AnimationFile::ChannelRecord& record : file.records()) {
        // Every record has a position and a rotation.
        if (record.controller(0) == nullptr || record.controller(1) == nullptr) std::abort();
        evaluate<kvr::TVector3Controller>(record.controller(0), times);
        evaluate<kvr::TRotationController>(record.controller(1), times);
        for (int channel = 2; channel < static_cast<int>(record.controllers.size()); ++channel) {
            evaluate<kvr::TFloatController>(record.controller(channel), times);
        }
    }
    for (const animation::AnimatableSet::Bone& bone : skeleton().bones()) {
        const int index = file.record_index(bone.name);
        if (index >= static_cast<int>(file.records().size())) std::abort();
    }
    return 0;
}

}  // namespace fuzz::animation_file
