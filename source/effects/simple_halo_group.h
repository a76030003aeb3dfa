// Simple halo groups (`simple_halo_group`): a fixed set of textured quads,
// each with its own start, life, start position, velocity, normal, size and
// colour, whose opacity and size change along up to four keyframes. Gravity
// and the spawn orientation may act on them. The halos of every running
// instance with the same texture, blend mode, alignment and render template
// are drawn through one billboard group of the instance list.
//
// A group without `image` is said with its file and line and makes an
// empty effect (nothing shows, the rest of its effect plays); a group none of whose halos has a `time`, or whose halos all end at 0,
// yields no effect. Keyframes out of order and beyond the fourth are
// ignored.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "render/model/billboard_group.h"
#include "utility/objects/slot_vector.h"

namespace kvr {

class XMLNode;

// A piecewise-linear value of four segments: the sum over i of
// clamp((t - start_i) x inverse_i, 0, 1) x step_i. An empty segment has
// start 65536 and inverse and step 0.
struct HaloRamp {
    std::array<float, 4> start{65536.0f, 65536.0f, 65536.0f, 65536.0f};
    std::array<float, 4> inverse{};
    std::array<float, 4> step{};

    float value(float t) const;
};

struct SimpleHalo {
    HaloRamp opacity;
    // The size ramp: its starts and inverse durations shared by width and
    // height.
    HaloRamp width;
    std::array<float, 4> height_steps{};
    Vector3 position;
    Vector3 velocity;
    Vector3 normal;
    float start = 0.0f;
    // 0x00RRGGBB.
    std::uint32_t color = 0;
};

namespace EffectClasses {

class SimpleHaloGroup final : public EffectProducer {
public:
    class Instance;

    SimpleHaloGroup(EffectManager& manager, const BillboardKey& key);
    ~SimpleHaloGroup() override;

    EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float start_time,
                                    Timer* timer, ViewPort* viewport) override;

    const std::vector<SimpleHalo>& halos() const { return halos_; }
    float duration() const { return duration_; }
    const BillboardKey& key() const { return key_; }

private:
    friend std::unique_ptr<EffectProducer> parse_simple_halo_group(const XMLNode& element, EffectManager& manager);

    std::vector<SimpleHalo> halos_;
    Vector3 gravity_;
    SlotVector<Instance*> running_;
    std::vector<std::unique_ptr<Instance>> made_;
    std::vector<Instance*> pool_;
    EffectManager& manager_;
    float duration_ = 0.5f;
    bool align_ = false;
    bool gravity_align_ = false;
    bool uses_normals_ = false;
    BillboardKey key_;
};

// The factory's `simple_halo_group` entry.
std::unique_ptr<EffectProducer> parse_simple_halo_group(const XMLNode& element, EffectManager& manager);

}  // namespace EffectClasses

}  // namespace kvr
