// The mass-unit manager: the one owner of every mass unit, the many light
// instances of a few unit types that become full units only near a viewer.
//
// Every unit type whose definition has a "mass" element is registered here
// while the unit database reads it, and handed to one of three kinds: the
// spawned kind (a "spawn" child with "in"/"out", method at most "enable"),
// the pooled kind (method "pool" and nothing richer) or a drawn type
// (drawers, callbacks, rotation to the camera, "prevent",
// "at_start_position", method "spawn", or a "class_name"). Scripts, saved
// games, the landscape scatter and load place instances through
// spawn_unit, which routes them to the type's kind.
//
// Each frame the World calls update after its units' update: the cameras
// that the previous frame's world renders collected (render), a pending
// jump position and the external viewer units are the viewers, and each
// kind promotes the instances near them and demotes the far ones.
//
// The application makes the one manager at start-up (the singleton of
// MassUnitManagerInterface, "MassUnitManager" to scripts); a second one
// ends the process. Main thread only; nothing locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/world/mass_units/drawn_unit_type.h"
#include "game/units/unit_factory.h"
#include "game/world/mass_units/mass_unit_kinds.h"
#include "script/class.h"
#include "utility/objects/singleton.h"

namespace kvr {
class RenderDevice;
class Unit;
namespace script {
class ScriptVector;
}  // namespace script
}  // namespace kvr

class Archive;
class World;

class MassUnitManagerInterface : public kvr::Class<MassUnitManagerInterface, kvr::script::LibraryHelper>,
                                 public kvr::Singleton<MassUnitManagerInterface> {
public:
    using idstring = kvr::script::idstring;

    static constexpr std::uint32_t class_id = 0xAD116AFD;
    static constexpr std::string_view script_name = "MassUnitManagerInterface";
    static void register_members(kvr::script::MemberSet& set);  // mass_unit_manager_members.cpp

    virtual void register_type(idstring type, const kvr::XMLNode& mass) = 0;
    virtual kvr::Unit* spawn_unit(idstring type, const kvr::Vector3& position, const kvr::GQuat& rotation,
                                  const kvr::script::ScriptValue& data) = 0;
    virtual bool adopt_unit(kvr::Unit* unit) = 0;
    virtual bool can_spawn_unit(idstring type) const = 0;
    virtual void delete_all_units() = 0;
    virtual void delete_units(idstring type) = 0;
    virtual void set_full_physics_simulation(bool on) = 0;
    virtual kvr::script::ScriptVector* unit_positions(idstring type) const = 0;
    virtual kvr::script::ScriptVector* unit_rotations(idstring type) const = 0;
    virtual kvr::script::ScriptVector* pool_spawned_types_loaded() const = 0;
    virtual void save(const std::string& path) const = 0;
    virtual void load(const kvr::script::ArgumentList& arguments) = 0;
    virtual void update(float time_step) = 0;
    virtual void render(kvr::RenderDevice* device) = 0;
    virtual void acquire_type_resources(idstring type) = 0;
    virtual void release_type_resources(idstring type) = 0;
    virtual void debug_report() const = 0;
    virtual bool enabled() const = 0;
    virtual void set_enabled(bool on) = 0;
    virtual bool frozen() const = 0;
    virtual void freeze(bool on) = 0;
    virtual void jump(const kvr::Vector3& position) = 0;
    virtual void attach_physics_world(World* world) = 0;
    virtual void add_external_viewer(kvr::Unit* unit) = 0;
    virtual void remove_external_viewer(kvr::Unit* unit) = 0;

protected:
    MassUnitManagerInterface() = default;
};

// Also the unit factory's listener while it lives: a type's textures
// loaded or unloaded acquire or release its drawers' resources.
class MassUnitManager final : public MassUnitManagerInterface, public kvr::MassUnitTextureListener {
public:
    using Viewers = kvr::mass_units::Viewers;
    using DrawnUnitType = kvr::mass_units::DrawnUnitType;

    MassUnitManager();
    ~MassUnitManager() override;
    MassUnitManager(const MassUnitManager&) = delete;
    MassUnitManager& operator=(const MassUnitManager&) = delete;

    void register_type(idstring type, const kvr::XMLNode& mass) override;
    // Not enabled: the World's spawn, unchanged. Otherwise the type's kind
    // places the instance; a unit comes back from the spawned kind and from
    // drawn types of method "enable", null from the others and for a type
    // no kind knows.
    kvr::Unit* spawn_unit(idstring type, const kvr::Vector3& position, const kvr::GQuat& rotation,
                          const kvr::script::ScriptValue& data) override;
    // A unit the network made from a peer's spawn; false while disabled or
    // when the spawned kind does not know its type.
    bool adopt_unit(kvr::Unit* unit) override;
    bool can_spawn_unit(idstring type) const override;
    void delete_all_units() override;
    void delete_units(idstring type) override;
    void set_full_physics_simulation(bool on) override { spawned_types_.set_full_physics(on); }
    kvr::script::ScriptVector* unit_positions(idstring type) const override;
    kvr::script::ScriptVector* unit_rotations(idstring type) const override;
    kvr::script::ScriptVector* pool_spawned_types_loaded() const override;
    // The pooled types' instances in the mass-unit file (mass_unit_file.cpp);
    // errors are the file system's and end the call.
    void save(const std::string& path) const override;
    // Arguments: the path, then optionally an offset vector. Instances
    // spawned before a read error stay.
    void load(const kvr::script::ArgumentList& arguments) override;
    // The records of an open mass-unit file, each instance moved by the
    // offset; read errors are the archive's range errors, which name it. An
    // instance whose position (offset included) or rotation is not finite
    // ends the read with std::range_error "[MassUnitManager] ...", naming the
    // file, the type and the instance; the instances before it stay.
    void load_from(Archive& archive, const kvr::Vector3& offset);
    void update(float time_step) override;
    void render(kvr::RenderDevice* device) override;
    void acquire_type_resources(idstring type) override;
    void release_type_resources(idstring type) override;
    void type_textures_loaded(idstring type) override { acquire_type_resources(type); }
    void type_textures_unloaded(idstring type) override { release_type_resources(type); }
    void debug_report() const override {}
    bool enabled() const override { return enabled_; }
    void set_enabled(bool on) override { enabled_ = on; }
    bool frozen() const override { return frozen_; }
    void freeze(bool on) override { frozen_ = on; }
    void jump(const kvr::Vector3& position) override;
    // The pooled kind hears the new physics world's island activations.
    void attach_physics_world(World* world) override;
    void add_external_viewer(kvr::Unit* unit) override;
    void remove_external_viewer(kvr::Unit* unit) override;

    // A camera of a primary world view, which the next update sees.
    void collect_viewer(const kvr::mass_units::MassUnitViewer& viewer);

    // The instances of a type, as scripts read them back: the simple kind's
    // (the spawned kind's when both know the name), then the drawn type's.
    kvr::mass_units::Placements instances(idstring type) const;
    // The drawn types of method "pool", then the pooled kind's types, each
    // in name order, that hold an instance.
    std::vector<idstring> pooled_types_with_instances() const;

    const Viewers& viewers() const { return viewers_; }
    const DrawnUnitType* drawn_type(idstring type) const;
    const std::vector<DrawnUnitType*>& active_drawn_types() const { return active_drawn_types_; }
    const kvr::mass_units::SimpleSpawnedUnitTypes& spawned_types() const { return spawned_types_; }
    const kvr::mass_units::SimplePooledUnitTypes& pooled_types() const { return pooled_types_; }
    std::size_t external_viewer_count() const { return external_viewers_.size(); }

private:
    void remove_active(const DrawnUnitType* type);

    std::map<idstring, std::unique_ptr<DrawnUnitType>> drawn_types_;
    std::vector<DrawnUnitType*> active_drawn_types_;
    kvr::mass_units::SimpleSpawnedUnitTypes spawned_types_;
    kvr::mass_units::SimplePooledUnitTypes pooled_types_;
    Viewers viewers_;
    Viewers collected_viewers_;
    bool enabled_ = true;
    bool frozen_ = false;
    bool jump_pending_ = false;
    kvr::Vector3 jump_position_;
    std::vector<kvr::script::ScriptValue> external_viewers_;
};
