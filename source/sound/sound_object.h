// The sound of the OpenAL device: a named sound definition (bank, name)
// with the values its new instances take (position or output object,
// velocity, and the controls "gain", "pitch", "crossfade" and "t").
//
// A sound object does not belong to a device: it reaches the current OpenAL
// device through Device::instance() and notices a new device by the
// process-wide device generation, when it looks its definition up again.
// Without an OpenAL device every operation that needs one does nothing and
// answers 0, false or the empty id. The device keeps the instances and
// knows which sound started which; the object forwards to it.
//
// Position: the object's own scene node (made by set_position,
// set_transform or set_velocity) wins; otherwise the output object while it
// still exists (followed through a script value); otherwise none.
//
// Ownership: whoever created it (a script-made one deletes itself with its
// last script value); it owns its own node and its echo companion.
// Destroying it stops its instances, its ramps and its pending echo events;
// once its end began (retired()) it starts nothing more.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "script/script_value.h"
#include "sound/sound_device.h"
#include "utility/objects/instance_list.h"

namespace openal {

using kvr::script::idstring;

struct SoundDefinition;

class SoundObject final : public kvr::Class<SoundObject, kvr::Sound>, public kvr::InstanceList<SoundObject> {
public:
    static constexpr std::uint32_t class_id = 0x90172CED;
    static constexpr std::string_view script_name = "SoundObject";

    static void register_members(kvr::script::MemberSet& set);

    // An empty bank means every bank; a null definition is looked up now.
    SoundObject(idstring bank, idstring name, const SoundDefinition* definition = nullptr);
    ~SoundObject() override;

    std::int32_t start(const std::vector<idstring>* keywords) override;
    std::int32_t play(const kvr::script::ArgumentList& keywords) override;
    void stop(std::int32_t instance) override;
    bool is_playing(std::int32_t instance) override;
    void set_output(kvr::Object3D* output) override;
    void set_position(const kvr::Vector3& position) override;
    void set_transform(const kvr::Matrix4& transform) override;
    void set_velocity(const kvr::Vector3& velocity) override;
    void set_ambient(bool on) override { ambient = on; }
    void set_control(idstring control, float value, std::int32_t instance) override;
    void set_control_ramp(idstring control, float from, float to, float seconds,
                          std::int32_t instance) override;
    void switch_sound(kvr::Sound* other, std::int32_t instance) override;
    idstring last_queued_wave(std::int32_t instance) override;
    idstring last_queued_cue(std::int32_t instance) override;
    std::uint32_t type_id() override { return class_id; }

    void loop(bool on, std::int32_t instance);
    // The companion that plays this sound's echo, renamed when asked for
    // another name.
    SoundObject* echo_sound(idstring echo_name);
    kvr::Object3D* scene_object() const;
    // Moves the own node by velocity once per device update.
    void move_by_velocity();
    // The script member "loop": one argument selects every instance.
    void loop_member(bool on, std::int32_t instance) { loop(on, instance); }

    std::int32_t generation = 0;
    idstring bank;
    idstring name;
    const SoundDefinition* definition = nullptr;
    std::unique_ptr<kvr::Object3D> own_object;
    kvr::script::ScriptValue output;
    kvr::Vector3 velocity;
    float new_gain = 1.0f;
    float new_pitch = 1.0f;
    float new_crossfade = 0.0f;
    float new_t = 0.0f;
    std::unique_ptr<SoundObject> echo;
    bool ambient = false;
    bool ambient_registered = false;
    std::int32_t last_move_frame = 0;
    // How many echoes deep this companion is: 0 for a sound of its own.
    std::int32_t echo_depth = 0;

private:
    // False without a device; looks the definition up again after a device
    // change.
    bool check_generation();
    // This object and its echoes.
    void resolve();
    kvr::Object3D& own_node();

    // Valid while `output` is true.
    kvr::Object3D* output_object_ = nullptr;
};

}  // namespace openal
