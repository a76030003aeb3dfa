// Water surfaces: bodies of water drawn through ordinary models of a level
// or scene model.
//
//   <water_surface name="pond" default_state="calm" water_depth="100">
//     <model name="pond_mesh" material="water"/>
//     <state name="calm" time="1">...</state>           (water_state.h)
//   </water_surface>
//
// A surface takes over its models (surface models, water_surface_model.h):
// it attaches the parameters of its current state to their render groups
// and gives them extra vertex streams sampled from the state's images, so
// the water shader draws the state's three waves. It holds named states, of
// which one is current; scripts switch them and drive the current state's
// clock. Each frame its owner animates it: the current state updates and
// the surface recomputes its world box (the models' boxes, down to the
// lowest model's level minus water_depth, up by the level change and the
// wave amplitudes). The height queries (in_water, surface_height) follow
// the same values and texels as the shader.
//
// Loading needs "default_state"; without it load answers false and the
// owner deletes the surface. A state of a name met before, a `model` of an
// object that is missing or no model, and children that lack a required
// attribute are skipped; an angle or flow map whose image cannot be read is
// said and left out. A "default_state" that names no state is said, and the
// first state is the default; with no state at all the surface is said and
// load answers false. set_state with an unknown name changes nothing while a
// state is current; with none current it throws ErrorWithCStack
// "[WaterSurface] Failed setting new water state!".
//
// Ownership: the surface owns the states and surface models its load made,
// and shares its image cache with its clones. Clones (made by the scene
// graph's cloning, for every scene model built) refer to cloned states and
// surface models, which the clone manager owns. The models are the scene's;
// they must outlive the surface. Main thread only. Scripts see
// "<WaterSurface>" (water_surface_members.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "animation/animatable.h"
#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class ImageCache;
class Object3D;
class SearchPath;
class XMLNode;

class WaterSurface : public Class<WaterSurface, Animatable, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x370817b0;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "WaterSurface";
    static void register_members(script::MemberSet& set);

    class State;
    class SurfaceModel;

    // Finds the objects that `model` elements name.
    class Object3DLookupBase {
    public:
        virtual ~Object3DLookupBase() = default;
        // Null when no object has the name.
        virtual Object3D* lookup(script::idstring name) = 0;
    };

    template <class T>
    class Object3DLookup final : public Object3DLookupBase {
    public:
        using Find = Object3D* (T::*)(script::idstring) const;
        Object3DLookup(const T& owner, Find find) : owner_(owner), find_(find) {}
        Object3D* lookup(script::idstring name) override { return (owner_.*find_)(name); }

    private:
        const T& owner_;
        Find find_;
    };

    // Images are read over the owner's search path, which must outlive the
    // surface.
    explicit WaterSurface(const SearchPath* image_source);
    using Animatable::load;
    WaterSurface& operator=(const WaterSurface&) = delete;
    ~WaterSurface() override;

    // See above.
    bool load(const XMLNode& element, Object3DLookupBase& lookup);
    void set_state(script::idstring name);
    void reset_to_default_state();
    void apply_animation() override;
    // lowest_level from the models' world positions; the scene-model builder
    // calls it once the model's objects are placed.
    void update_surface_level();

    // Cloning.
    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override;
    void patch_references(CloneMapping& mapping) override;
    void finish_clone() override;

    // Queries (water_height.cpp). The surface model whose box holds the
    // point in x and y (the one found last tried first), with the point in
    // its model's space; null for none.
    SurfaceModel* find_surface_model(const Vector3& point, Vector3& local);
    bool in_water(const Vector3& point);
    // False, writing nothing, for a point not over water; wave: the cosine
    // term of the waves.
    bool surface_height(const Vector3& point, float& height, float* wave = nullptr);
    // The water's own flow: none, (0, 0, 0) and false.
    bool flow_velocity(const Vector3& point, Vector3& velocity) const;
    // surface_height's height; for a point not over water the level of the
    // nearest surface model (the first, when the point is over none), or 0
    // without models.
    float height(const Vector3& point);

    // State.
    State* current_state() const { return current_state_; }
    script::idstring current_state_name() const { return current_state_name_; }
    const std::map<script::idstring, State*>& states() const { return states_; }
    const std::vector<SurfaceModel*>& surface_models() const { return surface_models_; }
    ImageCache& image_cache() const { return *image_cache_; }
    bool physics_enabled() const { return physics_enabled_; }
    void set_physics_enabled(bool enabled) { physics_enabled_ = enabled; }
    float water_depth() const { return water_depth_; }
    float lowest_level() const { return lowest_level_; }
    // World box; empty (a minimum above its maximum) without models.
    const Vector3& bounds_min() const { return bounds_min_; }
    const Vector3& bounds_max() const { return bounds_max_; }
    bool bounds_empty() const { return bounds_min_.x > bounds_max_.x; }
    script::idstring default_state_name() const { return default_state_name_; }

    // Script members on the current state's clock.
    float time() const;
    void set_time(float time);
    void play(float speed);
    void pause();
    void stop();
    bool is_playing() const;
    void reset();

private:
    // The clone's start (clone()).
    WaterSurface(const WaterSurface& other);
    void reset_bounds();

    std::map<script::idstring, State*> states_;
    State* current_state_ = nullptr;
    script::idstring current_state_name_;
    std::shared_ptr<ImageCache> image_cache_;
    SurfaceModel* last_hit_ = nullptr;
    std::vector<SurfaceModel*> surface_models_;
    float water_depth_ = 100.0f;
    float lowest_level_;
    Vector3 bounds_min_;
    Vector3 bounds_max_;
    float loaded_water_depth_ = 100.0f;
    script::idstring default_state_name_;
    bool physics_enabled_ = true;
    // What load made; a clone's parts belong to the clone manager.
    std::vector<std::unique_ptr<Clonable>> owned_;
};

}  // namespace kvr
