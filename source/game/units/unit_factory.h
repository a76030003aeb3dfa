// The unit factory: turns a unit type of the unit database into a living
// Unit, destroys units, and preloads types (their scene models, the types
// they depend on, their sound banks) and loads and releases a preloaded
// type's textures.
//
// A unit is built in this order: its type, its scene model (from the
// factory's scene-model cache, at the spawn point), the Unit around it, its
// type data and slot, its bodies and phantoms (owned by the unit; bodies
// enter the current physics world by their own start flag), the state
// machine the type names, its stats blocks, sound banks, movers, the
// type's member table, and its extensions in creation passes 0 to 7. A unit
// ends at once (its own end, then its scene model's, which takes its bodies
// and phantoms out of the physics world: script values of either read void
// from then on); its memory and its scene model's wait for the next safe
// point (script/library_helper.h), or the cache's purge.
//
// Ownership: the unit manager embeds one factory; the factory owns its
// scene-model cache, which it offers the unit database for the records'
// model script data while it lives. The database must outlive the factory.
//
// Failures: an unknown type, or a scene model the cache cannot build, gives
// no unit and leaves nothing behind; a state machine name the animation
// database does not know leaves the unit without one. Preloading and the
// texture operations do nothing for unknown types. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/model/scene_model_loader.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

class UnitDatabase;

namespace kvr {

class Unit;

// What the mass unit manager hears of a unit type's textures; the manager
// installs itself while it lives (none by default).
class MassUnitTextureListener {
public:
    virtual void type_textures_loaded(script::idstring type) = 0;
    virtual void type_textures_unloaded(script::idstring type) = 0;

    static MassUnitTextureListener* instance();
    static void set_instance(MassUnitTextureListener* listener);

protected:
    ~MassUnitTextureListener() = default;
};

class UnitFactory {
public:
    using idstring = script::idstring;

    UnitFactory(UnitDatabase& database, SceneModelSettings settings = {});
    ~UnitFactory();
    UnitFactory(const UnitFactory&) = delete;
    UnitFactory& operator=(const UnitFactory&) = delete;

    // A new unit of the type at the point, with the spawn value and the
    // network id (-1: untracked); null when the type is unknown or its
    // scene model cannot be built. The unit stays detached while it is
    // built; an error there (an extension's creation) destroys it with its
    // scene model and passes on, and so does a deletion that an
    // extension's creation asked for (answering null).
    Unit* create_unit_from_type(idstring type, const Vector3& position, const GQuat& rotation,
                                const script::ScriptValue& spawn_value, std::int32_t unit_id);
    // Retires the unit, then its scene model (see above); nothing for null
    // or a unit whose end already began.
    void destroy_unit(Unit* unit);

    // Marks the type preloaded (its textures loaded when mass_unit), then
    // preloads the types it depends on, its scene model (read once: the
    // cache keeps it), sound banks and extensions. Only a type preloaded
    // with its textures loaded and asked without mass_unit is skipped; a
    // type met again within one walk of dependencies is not walked again,
    // so types that depend on each other end.
    void preload_unit(idstring type, bool mass_unit);
    // For a preloaded type whose textures are not loaded: loads them.
    void load_textures(idstring type);
    // For a preloaded type whose textures are loaded: releases them.
    void unload_textures(idstring type);
    // Level unload: no type counts as preloaded, the cache is emptied.
    void reset();

    SceneModelLoader& scene_models() { return loader_; }
    UnitDatabase& database() { return database_; }

private:
    void preload(idstring type, bool mass_unit, std::vector<idstring>& walk);

    UnitDatabase& database_;
    SceneModelLoader loader_;
};

}  // namespace kvr
