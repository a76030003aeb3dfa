// Sampling an animation per frame, as the mixer does for every animated
// object: 100 bones, each asked for its position and its rotation, for
// every object at its own time. The animation is a two-second file of 100
// bones with 60 position and 60 rotation keys each, loaded through the
// file cache and bound by bone name. Items are bones: the time per item is
// the time per bone (one position and one rotation). 1,000 objects are the
// measure; 250 and 4,000 show that the cost grows linearly with the count.
//
//   sample_bones:        ordinary rotation keys;
//   sample_bones_packed: the same file with its rotation keys packed.
//
// Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/animation_data.h"
#include "animation/rotation_controllers.h"
#include "animation/sets/animation.h"
#include "animation/sets/animation_file.h"
#include "animation/sets/animation_set.h"
#include "animation/value_controllers.h"
#include "application/start_up.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"
#include "xml/xml_parser.h"

namespace {

constexpr int bone_count = 100;
constexpr int key_count = 60;
constexpr float key_step = 2.0f / (key_count - 1);
constexpr float frame_step = 1.0f / 60.0f;

std::string bone_name(int b) { return "bone" + std::to_string(b); }

// The file's bytes, written by the object database.
std::string clip_bytes() {
    kvr::ObjectDatabase db;
    auto* data = new kvr::AnimationData;
    data->end_time = 2.0f;
    db.add(data);
    for (int b = 0; b < bone_count; ++b) {
        auto* node = new kvr::Object3D;
        node->set_name(kvr::script::idstring(bone_name(b)));
        auto* position = new kvr::LinearVector3Controller;
        auto* rotation = new kvr::QuatLinearRotationController;
        for (int k = 0; k < key_count; ++k) {
            const float t = static_cast<float>(k) * key_step;
            position->set_key(t, {std::sin(t + static_cast<float>(b)), std::cos(t), t});
            rotation->keys().set_key(
                t, kvr::GQuat::from_axis_angle({0, 0, 1}, t + 0.01f * static_cast<float>(b)));
        }
        node->set_controller(0, position);
        node->set_controller(1, rotation);
        db.add(position);
        db.add(rotation);
        db.add(node);
        data->objects.push_back(node);
    }
    Archive out("clip", new kvr::MemoryDataStore, 0, 0, true);
    db.save_content(out);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

struct Setup {
    Setup() {
        std::string text = "<animatable_set name='skeleton'>";
        for (int b = 0; b < bone_count; ++b) text += "<bone name='" + bone_name(b) + "'/>";
        text += "</animatable_set>";
        kvr::XMLParser parser;
        parser.parse_memory(text);
        skeleton.read(parser.root);
    }

    // An animation set with one animation of the clip, packed or not.
    std::unique_ptr<animation::AnimationSet> clip_set(const char* file, bool packed) {
        animation::AnimationFileCache& cache = animation::AnimationFileCache::instance();
        cache.set_packing(packed, 4096);
        AnimationFile& held = cache.acquire(file, 0, &skeleton, false, 0, false);
        Archive in("clip", new kvr::ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
                   static_cast<std::int64_t>(bytes.size()), false);
        held.load(in);
        kvr::XMLParser parser;
        parser.parse_memory(std::string("<animation_set animatable_set='skeleton'><anim name='clip' file='") +
                            file + "'/></animation_set>");
        auto set = std::make_unique<animation::AnimationSet>(nullptr);
        set->read(parser.root, [this](animation::idstring) { return &skeleton; });
        cache.release(held);
        cache.set_packing(false, 4096);
        return set;
    }

    // Start-up first: it gives the object factory the classes the clip holds.
    kvr::Registry& registry = kvr::start_up<kvr::StartUpLibrary::scene>();
    kvr::VirtualFileSystem files;
    animation::AnimatableSet skeleton;
    std::string bytes = clip_bytes();
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void sample(benchmark::State& state, const char* file, bool packed) {
    const std::unique_ptr<animation::AnimationSet> set = setup().clip_set(file, packed);
    const animation::Animation& clip = *set->animation("clip");
    const auto objects = static_cast<int>(state.range(0));
    std::vector<float> times(static_cast<std::size_t>(objects));
    for (int o = 0; o < objects; ++o)
        times[static_cast<std::size_t>(o)] = std::fmod(0.37f * static_cast<float>(o), 2.0f);
    kvr::Vector3 p;
    kvr::GQuat q;
    for (auto _ : state) {
        for (float& t : times) {
            t += frame_step;
            if (t >= 2.0f) t -= 2.0f;
            for (int b = 0; b < bone_count; ++b) {
                clip.position(b, 0, t, p);
                clip.rotation(b, 1, t, q);
            }
        }
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(state.iterations() * objects * bone_count);
    state.counters["per_bone"] =
        benchmark::Counter(static_cast<double>(objects * bone_count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void sample_bones(benchmark::State& state) { sample(state, "clip.anim", false); }
void sample_bones_packed(benchmark::State& state) { sample(state, "clip_packed.anim", true); }

BENCHMARK(sample_bones)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(sample_bones_packed)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
