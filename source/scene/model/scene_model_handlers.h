// What scene-model loading offers the layers above it, filled when their
// libraries register (script/registry.h); the loader reads the process's
// table, scene_model_handlers(), and never names those layers:
// - the reader of each child element of a scene-model file's
//   `dynamic_object`, by tag. This library registers the readers of the
//   elements it knows (scene_model_types.cpp); a subsystem that lands
//   later (water, decal and effect surfaces, landscapes, vehicles,
//   constraints) adds its own. A reader answers false when the element is
//   not complete enough for it, and the element is then kept as a copy in
//   the definition's `extra`, as is every element whose tag has no reader.
//   A reader that needs the model file is refused before `torvan`;
// - the author-tag objects of model files (their two texts);
// - the effect surfaces of built models: the effects read the
//   `effect_surface` entries (an element reader) and make a surface over a
//   model from an entry's parameters, and put such a surface on a timer.
// - the vehicles of built models, made from what the `vehicle` element's
//   reader left in the definition.
// - the decal surfaces of built models (their `decal_surfaces` meshes and
//   landscapes), which the decals make.
// - the AI search maps that models list their objects in (navigation
//   fills these while its search library runs).
// - the ambient sounds of built models, which the units make from the
//   sound device.
//
// An empty entry means none. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/library_helper.h"
#include "script/script_value.h"
#include "utility/text/idstring.h"

namespace kvr {

class Animatable;
class Model;
class Object3D;
class PersistentObject;
class Renderable;
class SceneModel;
class SceneModelDefinition;
class SceneModelFile;
class SceneModelLoader;
class Timer;
class VehicleInterface;
class XMLNode;

// What one load hands every element reader.
struct SceneModelReading {
    SceneModelLoader& loader;
    SceneModelDefinition& definition;
    // Null before the `torvan` element.
    SceneModelFile* file;
    bool acquire_textures;
    script::idstring owner;
};

// One ambient sound of a built model; the model owns it, starts it while
// active and deletes it before its objects.
class AmbientSound {
public:
    virtual ~AmbientSound() = default;
    virtual void start() = 0;
    // Every instance of it.
    virtual void stop() = 0;
};

class SceneModelHandlers {
public:
    // False: the element is kept in `extra`.
    using ElementReader = std::function<bool(SceneModelReading& reading, const XMLNode& element)>;

    struct Element {
        ElementReader read;
        bool needs_model_file = true;
    };

    // A later reader of a tag replaces the earlier one.
    void set_element(script::idstring tag, ElementReader reader, bool needs_model_file = true);
    // Null for a tag that nobody reads.
    const Element* element(script::idstring tag) const;
    // The tags that have a reader.
    std::vector<std::string_view> tags() const;

    // A surface over the model (culling: null for the model itself) with the
    // parameters an entry's reader left; its renderable part is `drawn`.
    struct EffectSurfaceMade {
        std::unique_ptr<Animatable> surface;
        Renderable* drawn = nullptr;
    };
    using EffectSurfaceMaker = std::function<EffectSurfaceMade(Model& model, Object3D* culling,
                                                               const SceneModelDefinition& definition,
                                                               std::size_t entry)>;
    EffectSurfaceMaker make_effect_surface;
    // Makes the timer (not null) the clock of a surface that
    // make_effect_surface made, and of the effects it runs.
    std::function<void(Animatable& surface, Timer* timer)> set_effect_surface_timer;

    // The vehicle of a model just built from the definition, or null (no
    // description in it); the last step of every build.
    using VehicleMaker = std::function<std::unique_ptr<VehicleInterface>(
        const SceneModelDefinition& definition, SceneModel& model)>;
    VehicleMaker make_vehicle;

    // The decal surfaces of a model just built, in the order the model
    // keeps them; the model owns them and deletes them before its objects.
    using DecalSurfacesMaker = std::function<std::vector<std::unique_ptr<script::LibraryHelper>>(
        const SceneModelDefinition& definition, SceneModel& model)>;
    DecalSurfacesMaker make_decal_surfaces;

    // True, with the tag's two texts, when the object is an author tag.
    std::function<bool(const PersistentObject& object, std::string& first, std::string& second)> author_tag;

    // The search map of a name, made on its first request, as a value that
    // sees the map's deletion (at a level load); void when there is none.
    std::function<script::ScriptValue(script::idstring name)> search_map;
    // Files the object in the map, following it, with the unit's value
    // (void: none); answers the entry's handle, -1 when the map is gone.
    std::function<std::int32_t(const script::ScriptValue& map, Object3D* object, const script::ScriptValue& unit)>
        add_search_entry;
    // Takes the entry out; nothing once the map is gone.
    std::function<void(const script::ScriptValue& map, std::int32_t handle)> remove_search_entry;
    // Gives a filed entry another unit; nothing once the map is gone.
    std::function<void(const script::ScriptValue& map, std::int32_t handle, const script::ScriptValue& unit)>
        set_search_entry_unit;

    // The bank's cue as an ambient sound following the source (null: none),
    // not yet started; null when the device gives no such sound.
    using AmbientSoundMaker = std::function<std::unique_ptr<AmbientSound>(script::idstring bank, script::idstring cue,
                                                                          Object3D* source)>;
    AmbientSoundMaker make_ambient_sound;

private:
    std::map<script::idstring, Element> elements_;
};

// The table of the process's registry, which loaders read.
SceneModelHandlers& scene_model_handlers();

}  // namespace kvr
