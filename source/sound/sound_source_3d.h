// A scene object that marks where a sound would come from. It carries
// nothing for sound: archives hold 72 reserved bytes after the scene object
// record, which loading skips and saving writes as zeros. Sounds in scenes
// are made by the scene-model builder through the sound device instead; the
// type exists so that archives holding it load, save and clone.
//
// A record cut short inside the reserved bytes fails with the archive's
// read error. Scripts see "<SoundSource3D>" with the members of every node.
#pragma once

#include <cstdint>

#include "scene/object_3d.h"

namespace kvr {

class SoundSource3D : public Class<SoundSource3D, Object3D> {
public:
    static constexpr std::uint32_t class_id = 0x02F35520;
    static constexpr std::string_view script_name = "SoundSource3D";

    static void register_members(script::MemberSet& set) { Object3D::register_members(set); }

    SoundSource3D() = default;
    SoundSource3D(const SoundSource3D& other) = default;

    Clonable* clone() const override { return new SoundSource3D(*this); }
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
};

}  // namespace kvr
