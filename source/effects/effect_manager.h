// The effect manager: every visual effect definition of the game and every
// running effect instance.
//
// The world makes the one manager and keeps it; the effects subsystem has
// it load the effect files once at start-up: every "e_*.xml" of the effects
// folder and of its immediate sub-folders. Each `effect` element with a
// `name` becomes a definition under an effect id: the effects of one file
// get consecutive ids in ascending order of their name ids (the first of a
// name within a file wins; a later file's definition takes the name over,
// the earlier keeps its id). A file that cannot be read is skipped and an
// effect that cannot be built is dropped, silently; an error a kind raises
// (a required attribute missing) passes out of load.
//
// Starts (spawn_effect, by name or id) answer an instance id, counted up
// over the whole run and never reused, or -1 when nothing started: a name
// no effect has, an id out of range, a definition that yields nothing or an
// instance that is not alive at once, a redirection to an unknown name.
// Redirections are followed at most max_redirections deep (a cycle of
// selectors yields -1). Instances run in lists: the main list drawn in
// every viewport, and lists bound to one viewport (mode 1: drawn only
// there; mode 2: everywhere but there), updated when first drawn after a
// world update. With max_nr_instances n, a start stops the oldest of the
// definition's n most recent starts when it still runs.
//
// Drawing draws the lists that belong to the viewport being drawn: other
// instances at once, then the particle instances from far to near, then
// the list's billboard groups (one per texture, blend mode, alignment and
// render template, in key order), which hold this frame's quads.
//
// Ownership: the manager owns the definitions, the billboard groups, its
// effect textures and the effect light pool; instances belong to their
// definitions (the manager releases each one exactly once). One manager at
// a time. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects/effect_unit_pool.h"
#include "render/search_path.h"
#include "script/class.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"

class SceneManager;

namespace kvr {

class BillboardGroup;
class EffectLightPool;
class GeneralImageParser;
class SimpleTexture;
class StatsBlock;
class Timer;
class ViewPort;

// What makes a billboard group; ordered by texture address, then the rest.
struct BillboardKey {
    SimpleTexture* texture = nullptr;
    // 0 normal, 1 premultiplied, 2 add, 3 add without alpha.
    std::int32_t blend = 0;
    // 0 camera facing, 1 axial z, 2 normal locked, 3 normal facing, 4 screen.
    std::int32_t alignment = 0;
    script::idstring render_template;

    friend bool operator<(const BillboardKey& a, const BillboardKey& b);
    friend bool operator==(const BillboardKey& a, const BillboardKey& b) = default;
};

// The blend mode an element's "blend" names: "normal" 0, "premultiplied" 1,
// "add_no_alpha" 3, "add" (and none) 2, additive; any other word is said
// and reads as additive.
std::int32_t billboard_blend(const XMLNode& element);
// The billboard alignment an attribute names: "axial_z" or "axialz_locked"
// 1, "normal" or "normal_locked" 2, "normal_facing" 3, "screen_aligned" 4
// (where `screen_aligned` takes it), none 0; any other word is said and
// reads as 0.
std::int32_t billboard_alignment(const XMLNode& element, script::idstring attribute, bool screen_aligned);

enum EffectViewportMode : std::int32_t { every_viewport = 0, only_viewport = 1, except_viewport = 2 };

class EffectInstanceList {
public:
    struct Entry {
        EffectClasses::EffectInstance* instance = nullptr;
        const bool* enabled = nullptr;
        // Stops yielding the timer once it is destroyed.
        script::ScriptValue timer_handle;
        std::int32_t id = 0;
        float depth = 0.0f;
    };

    EffectInstanceList(std::int32_t list_mode, ViewPort* list_viewport) : mode(list_mode), viewport(list_viewport) {}

    std::int32_t mode;
    ViewPort* viewport;
    std::vector<Entry> entries;
    // Not owned: the manager's.
    std::map<BillboardKey, BillboardGroup*> groups;
};

class EffectManager : public Class<EffectManager, Renderable>, public Singleton<EffectManager> {
public:
    static constexpr std::uint32_t class_id = 0x3ec0f1a5;
    static constexpr std::int32_t max_redirections = 64;

    // The scene the light pool's lights join (the world's); may be null.
    explicit EffectManager(SceneManager* scene = nullptr);
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;
    // Releases every instance, then deletes the definitions in id order.
    ~EffectManager() override;

    void load(const std::string& folder);

    // -1 for a name no effect has.
    std::int32_t find_effect_id(script::idstring name) const;
    // The empty name for an id out of range.
    script::idstring effect_name(std::int32_t id) const;
    std::int32_t effect_count() const { return static_cast<std::int32_t>(effects_.size()); }
    EffectClasses::EffectProducer* effect(std::int32_t id) const;

    // Null timer: the timer manager's "game" timer.
    std::int32_t spawn_effect(script::idstring name, const EffectSpawnParameters& params,
                              const EffectPoints& points = {}, float start_time = 0.0f,
                              std::int32_t mode = every_viewport, ViewPort* viewport = nullptr,
                              Timer* timer = nullptr);
    std::int32_t spawn_effect_by_id(std::int32_t id, const EffectSpawnParameters& params,
                                    const EffectPoints& points = {}, float start_time = 0.0f,
                                    std::int32_t mode = every_viewport, ViewPort* viewport = nullptr,
                                    Timer* timer = nullptr);
    // False when no list holds the id.
    bool stop_effect(std::int32_t id);
    // Stops every instance started with that enabled flag (an owner about
    // to free the flag).
    void stop_effects_enabled_by(const bool* flag);
    void kill_all_effects();

    // Once per world update.
    void update();
    void render(RenderDevice* device) override;

    // Services of the effect kinds.
    // Made through the texture folders on first request; null when the
    // render system is missing. `requester` is where the first request
    // named the image ("<file>(<line>): image=..."), which a missing image
    // is said with.
    SimpleTexture* texture(script::idstring name, const std::string& requester = {});
    BillboardKey billboard_key(script::idstring texture_name, std::int32_t blend, std::int32_t alignment,
                               script::idstring render_template, const std::string& requester = {});
    void add_billboard_order_sample(const BillboardKey& key);
    std::int32_t billboard_order(const BillboardKey& key) const;
    // The group of the key in the list of the spawn in progress.
    BillboardGroup* billboard_group(const BillboardKey& key);
    void push_order_weight(float weight);
    void pop_order_weight();

    // The stats block of that name for selector rules: "render_settings"
    // is the rendering environment's, the others come from stats_blocks.
    StatsBlock* stats_block(script::idstring name) const;
    std::function<StatsBlock*(script::idstring name)> stats_blocks;

    // Idle units of the unit visualizers; emptied by kill_all_effects.
    EffectUnitPool& unit_pool() { return unit_pool_; }

    // Made on first use.
    EffectLightPool& light_pool();
    // The pool when it was made, else null.
    EffectLightPool* existing_light_pool() const { return light_pool_.get(); }
    SceneManager* scene() const { return scene_; }

    const EffectInstanceList& main_list() const { return main_list_; }
    const std::vector<std::pair<std::unique_ptr<EffectInstanceList>, bool>>& viewport_lists() const {
        return viewport_lists_;
    }
    std::int32_t last_instance_id() const { return last_instance_id_; }
    const std::vector<std::unique_ptr<BillboardGroup>>& billboard_groups() const { return billboard_groups_; }

private:
    struct OrderSample {
        std::int32_t count = 0;
        float sum = 0.0f;
    };
    struct OrderWeight {
        std::int32_t sample_count = 0;
        float weight = 0.0f;
    };

    void load_file(const std::string& path);
    std::int32_t spawn(std::int32_t id, const EffectSpawnParameters& params, const EffectPoints& points,
                       float start_time, std::int32_t mode, ViewPort* viewport, Timer* timer, std::int32_t depth);
    EffectInstanceList& list_for(std::int32_t mode, ViewPort* viewport);
    void update_list(EffectInstanceList& list);
    void render_list(EffectInstanceList& list, RenderDevice* device);
    void release_all(EffectInstanceList& list);
    // Releases the instance, or, for the one whose update runs, marks it:
    // its update may have called out (a unit its visualizer spawned, whose
    // making stopped effects), and it is released once the update returns.
    void release(EffectClasses::EffectInstance* instance);

    std::map<script::idstring, std::int32_t> effect_ids_;
    // Where each effect name was defined, for the message of a second.
    std::map<script::idstring, std::string> effect_places_;
    std::vector<std::unique_ptr<EffectClasses::EffectProducer>> effects_;
    std::vector<script::idstring> effect_names_;
    std::vector<std::unique_ptr<BillboardGroup>> billboard_groups_;
    std::map<script::idstring, SimpleTexture*> textures_;
    EffectInstanceList main_list_{every_viewport, nullptr};
    std::vector<std::pair<std::unique_ptr<EffectInstanceList>, bool>> viewport_lists_;
    // Drawings in progress, and the viewport lists a kill forgot meanwhile
    // (one may be walked), freed when the outermost drawing ends.
    std::int32_t drawing_ = 0;
    std::vector<std::unique_ptr<EffectInstanceList>> forgotten_lists_;
    EffectInstanceList* current_list_ = &main_list_;
    // Spawns in progress (one inside another through a call-out), and the
    // list of the innermost by mode and viewport.
    std::int32_t spawning_ = 0;
    std::int32_t spawn_mode_ = every_viewport;
    ViewPort* spawn_viewport_ = nullptr;
    // The instance whose update runs, and whether it was stopped meanwhile.
    EffectClasses::EffectInstance* updating_ = nullptr;
    bool updating_stopped_ = false;
    std::int32_t last_instance_id_ = 0;
    SearchPath texture_directories_;
    // The textures the cache made, with their image parsers.
    std::vector<std::unique_ptr<GeneralImageParser>> image_parsers_;
    std::vector<std::unique_ptr<SimpleTexture>> owned_textures_;
    std::map<BillboardKey, OrderSample> order_samples_;
    std::vector<OrderWeight> order_weights_;
    std::map<const EffectClasses::EffectProducer*, std::set<std::int32_t>> recent_instances_;
    std::vector<EffectInstanceList::Entry*> sort_buffer_;
    SceneManager* scene_;
    std::unique_ptr<EffectLightPool> light_pool_;
    EffectUnitPool unit_pool_;
};

}  // namespace kvr
