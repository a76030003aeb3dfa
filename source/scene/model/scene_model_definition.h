// The scene-model definition: what one scene-model file says about the
// objects, bodies, groups, animations and sounds of a unit type, read once
// by SceneModelLoader::load (scene_model_loader.h) and shared by every
// scene model built from it.
//
// The definition owns its records, its body-description set, its
// collision-listener factories (through shared handles), the objects that
// readers of the layers above hand it (owned_objects) and its `extra`
// node; it never owns objects of the model file, which belong to the
// model-file cache. Maps are ordered by key. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/model/collision_listener.h"
#include "scene/object_3d.h"
#include "utility/math/math_types.h"
#include "utility/memory/shared_ptr.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr {

class BodyDescriptionSet;
class ConstraintsInit;
class ImageProducer;
class LandscapeParameters;
class Texture;

// The settings of one object that takes part in the model.
struct SceneModelObjectInfo {
    static constexpr std::int32_t no_lod_limit = 2147483647;

    bool shadow_caster = false;
    bool hidden = false;
    float max_distance = -1.0f;
    std::int32_t min_update_lod = 0;
    std::int32_t max_update_lod = no_lod_limit;
    std::int32_t min_draw_lod = 0;
    std::int32_t max_draw_lod = no_lod_limit;
    script::idstring instance_struct;
    script::idstring instance_group;
};

struct LodObjectDefinition {
    std::vector<script::idstring> levels;
    script::idstring orientation_object;
};

struct GraphicGroupDefinition {
    script::idstring name;
    std::vector<script::idstring> members;  // no duplicates
    bool start_active = true;
    script::idstring culling_object;
};

struct SweeperDefinition {
    Vector3 from_local;
    Vector3 to_local;
    float life = 0.0f;
    float length_scale = 0.0f;
    std::uint32_t color = 0;
    Texture* texture = nullptr;
    ImageProducer* texture_source = nullptr;
    bool follow = false;
    script::idstring object;
    script::idstring group_name;
    script::idstring render_template;
    // Where `object` was written, for messages.
    DataPlace object_place;
};

struct MergePatchDefinition {
    script::idstring object;
    DataPlace object_place;
    std::int32_t first = -1;
    std::int32_t second = -1;
    float traceback_distance = 1000.0f;
    float traceforward_distance = 1000.0f;
    float floating_height = 20.0f;
};

struct ClothDefinition {
    script::idstring model;
    DataPlace model_place;
    Vector3 gravity{0.0f, 0.0f, -980.0f};
    Vector3 wind;
    float stiffness = 1.0f;
};

struct AnimationGroupDefinition {
    script::idstring name;
    bool playing = true;
    float start_time = 0.0f;
    bool random_start = false;
};

struct SearchMapBinding {
    script::idstring map;
    std::vector<script::idstring> objects;
};

struct AmbientSoundDefinition {
    script::idstring source;
    script::idstring cue;
    script::idstring bank;
};

class SceneModelDefinition {
public:
    // What readers of the layers above leave in the definition, deleted
    // with it.
    class Owned {
    public:
        virtual ~Owned() = default;
    };

    // An `effect_surface` entry: the surface's model and its parameters, a
    // record that only the effects (which read and use it) know.
    struct EffectSurfaceEntry {
        script::idstring object;
        DataPlace object_place;
        script::idstring culling_object;
        std::unique_ptr<Owned> parameters;
    };


    // `extra` named `dynamic_object`, an empty body-description set.
    SceneModelDefinition();
    ~SceneModelDefinition();
    SceneModelDefinition(const SceneModelDefinition&) = delete;
    SceneModelDefinition& operator=(const SceneModelDefinition&) = delete;

    // The model-file cache's key: model_file followed by materials_file,
    // and by the models it patches (patched_models) when it has any.
    std::string model_file_key() const { return model_file + materials_file + patched_models; }

    std::int32_t reference_count = 0;
    std::string file_name;
    std::string model_file;
    std::string materials_file;
    // "\n merge patches:" and the sorted names of the models its merge
    // patches hook; empty without one. A patch traces its model's source
    // vertices whenever it uploads, while the first upload of an unpatched
    // user of the same loaded file releases them: such a definition shares
    // the file only with definitions that patch the same models.
    std::string patched_models;
    script::idstring author_tag_id;
    std::string author_tag_text;
    std::int32_t memory_estimate = 0;
    std::int32_t viewports = 1;
    bool bounding_volume_ready = false;
    // Set by the first build once it has said the names of objects that
    // name none of the model (said once a definition).
    bool object_names_checked = false;
    BoundingVolume bounding_volume;
    script::idstring orientation_object;
    std::map<script::idstring, std::int32_t> object_index;
    script::idstring animation_set;
    // Where it was written, for messages.
    DataPlace animation_set_place;
    std::map<script::idstring, SceneModelObjectInfo> objects;
    std::map<script::idstring, LodObjectDefinition> lod_objects;
    std::vector<GraphicGroupDefinition> graphic_groups;
    std::vector<std::unique_ptr<SweeperDefinition>> sweepers;
    std::vector<EffectSurfaceEntry> effect_surfaces;
    // Effect-surface name -> position in effect_surfaces.
    std::map<script::idstring, std::int32_t> effect_surface_index;
    std::vector<MergePatchDefinition> merge_patches;
    std::vector<ClothDefinition> cloths;
    std::vector<script::idstring> occluders;
    std::vector<std::unique_ptr<Owned>> owned_objects;
    // The `landscape` elements' parameters by name; every build makes one
    // landscape of each.
    std::map<script::idstring, std::unique_ptr<LandscapeParameters>> landscapes;
    // Copies of the named `water_surface` elements: every build loads one
    // water surface of each over its own objects, so that no surface ever
    // refers to the model file's objects, which the cache may drop first.
    XMLNode water_surfaces;
    std::map<script::idstring, std::int32_t> collision_listener_index;
    std::vector<SharedPtr<SceneModelCollisionListener::Factory>> collision_listener_factories;
    std::unique_ptr<BodyDescriptionSet> bodies;
    std::map<script::idstring, script::idstring> animation_group_of;
    std::vector<AnimationGroupDefinition> animation_groups;
    std::vector<SearchMapBinding> search_maps;
    std::vector<AmbientSoundDefinition> ambient_sounds;
    // The `constraints` element's records; every instance makes its own
    // constraints from them.
    std::shared_ptr<const ConstraintsInit> constraints;
    // The unit type's script data: scripts hold its nodes, so it ends with
    // the definition (its values read void) and goes at the safe point.
    std::unique_ptr<XMLNode> extra = std::make_unique<XMLNode>();
    bool unreferenced_texture_release = false;
};

}  // namespace kvr
