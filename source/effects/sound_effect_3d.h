// The "sound3d" effect kind: a start plays the cue (from the bank when it
// has one there, else the plain cue) through the registered sound device,
// placed at the start position, turned to the start normal and moving
// with the start velocity. The instance owns its sound and lives while any
// instance of that sound plays; without a device, or with a cue the device
// cannot make, it is not alive and the manager releases it at once.
// The element needs a "cue". Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/effect.h"
#include "utility/text/idstring.h"

namespace kvr {

class Sound;

namespace EffectClasses {

class SoundEffect3D final : public EffectProducer {
public:
    class Instance final : public Class<Instance, EffectInstance> {
    public:
        static constexpr std::uint32_t class_id = 0xAC3B121F;

        Instance(std::unique_ptr<Sound> sound, const Timer* timer);
        ~Instance() override;

        void render(RenderDevice*) override {}
        void update() override {}
        bool is_alive() override;
        void release() override { delete this; }

        Sound* sound() const { return sound_.get(); }

    private:
        std::unique_ptr<Sound> sound_;
    };

    // Without a "cue": said with its file and line, and an empty effect.
    static std::unique_ptr<EffectProducer> parse(const XMLNode& element, EffectManager& manager);

    SoundEffect3D(script::idstring cue, script::idstring soundbank) : cue_(cue), soundbank_(soundbank) {}

    EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float start_time,
                                    Timer* timer, ViewPort* viewport) override;

    // The sound's frame: row 1 the normal, row 2 a direction across it
    // (zero when none can be found), row 0 their cross product, row 3 the
    // position.
    static Matrix4 transform(const Vector3& normal, const Vector3& position);

private:
    script::idstring cue_;
    script::idstring soundbank_;
};

// The kind joins the effect factory.
void add_sound_effects();

}  // namespace EffectClasses
}  // namespace kvr
