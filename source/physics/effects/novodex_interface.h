// NovodexInterface: the one owner of the effect-physics SDK (effect_kit.h).
//
// Effect physics only runs here: gameplay physics stays in the rigid-body
// world, and the effect scenes (novodex_scenes.h) hold copies of nearby
// bodies plus what effects create in them. The interface creates and
// restarts the SDK, decides under the application's mode whether effect
// physics is usable (is_enabled, hardware_active), hands out and shares the
// scenes, steps them once a frame, caches the cooked collision meshes
// (novodex_cooking.cpp), and answers the script library "Novodex" and the
// console command "novodex". The effect-physics subsystem creates it at its
// start-up stage, steps it at the end of each running frame and deletes it
// at shutdown.
//
// A scene step runs between update and the next finish_steps; every
// operation that touches scenes or meshes calls finish_steps first. A step
// that fails marks the interface failed: is_enabled answers false, no new
// scenes are handed out, and update recreates the SDK once the last scene
// is released. Without an SDK (the runtime did not start, or the mode needs
// hardware that is absent) scene requests answer null and mesh requests
// none.
//
// Main thread only. A second instance is a fatal error (Singleton).
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/context/context_settings.h"
#include "physics/effects/effect_kit.h"
#include "physics/effects/memory_streams.h"
#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"

namespace kvr {

namespace rigid_body {
class Shape;
}  // namespace rigid_body

class NovodexMirrorScene;
class NovodexFXScene;
class NovodexFluidScene;
class NovodexFluid;

// A generated hull's identity: equal keys share one cooked mesh.
struct ConvexKey {
    std::int32_t kind = 0;
    Vector3 a;
    Vector3 b;
    float value = 0.0f;

    friend bool operator<(const ConvexKey& l, const ConvexKey& r);
};

// The off-switches, each named by its console word; all false (on) at first.
struct NovodexSwitches {
    bool mirror = false;
    bool ic = false;
    bool meshes = false;
    bool convexes = false;
    bool capsules = false;
    bool boxes = false;
    bool spheres = false;
    bool hardware = false;

    // Null for a word that names no switch.
    bool* find(std::string_view word);
};

class NovodexInterface final
    : public Class<NovodexInterface, script::LibraryHelper, effect_kit::OutputStream, Singleton<NovodexInterface>> {
public:
    static constexpr std::uint32_t class_id = 0xe3b8d044;
    static constexpr std::string_view script_name = "NovodexInterface";
    // "has_hardware" (novodex_interface_members.cpp).
    static void register_members(script::MemberSet& set);

    static constexpr std::int32_t default_max_hardware_actors = 2000;
    static constexpr std::uint32_t convex_limit = 32;

    // Creates the SDK through the installed kit (none installed: no SDK);
    // emulated_hardware asks the kit to answer that hardware is present.
    explicit NovodexInterface(NovodexMode mode, bool emulated_hardware = false);
    ~NovodexInterface() override;
    NovodexInterface(const NovodexInterface&) = delete;
    NovodexInterface& operator=(const NovodexInterface&) = delete;

    // The SDK's messages are swallowed.
    void report_error(std::int32_t, const char*, const char*, std::int32_t) override {}
    std::int32_t report_assertion(const char*, const char*, std::int32_t) override { return 0; }
    void print(const char*) override {}

    // The frame's step: finishes the pending steps, restarts a failed SDK
    // once no scene is left, then updates each scene's mirrors and starts
    // its next step of frame_time seconds.
    void update(float frame_time);
    // Releases the meshes and the SDK and creates it again. While scenes
    // live it only marks the interface failed, so that update restarts it
    // once the last one is released.
    void restart();
    void finish_steps();

    // Null when failed, without SDK, or when the SDK gives no scene. The
    // hardware ones are shared (two effect slots, one fluid slot); each
    // call counts one more user, which release_scene takes back.
    NovodexFXScene* software_fx_scene();
    NovodexFXScene* hardware_fx_scene();
    NovodexFluidScene* software_fluid_scene();
    NovodexFluidScene* hardware_fluid_scene();
    // Deletes the scene once its last user released it. Released while a
    // step's fetch tells contacts (the fetch may be this scene's own, or
    // run from inside one of its operations), it leaves the list at once,
    // hears no more contacts and is deleted at the next update.
    void release_scene(NovodexMirrorScene* scene);
    // Around a scene's fetch, which tells the contact reports.
    void begin_fetch() { ++fetching_; }
    void end_fetch() { --fetching_; }

    // Cooking and its caches (novodex_cooking.cpp). The shapes are the
    // rigid-body kit's: a compiled mesh, a convex-vertices shape. A cache
    // keyed by a shape holds a counted reference of it until its meshes go,
    // so no other shape takes the address of one it keys.
    effect_kit::TriangleMesh* mesh_for_shape(const rigid_body::Shape* shape, bool hardware);
    // None (remembered) for a shape of more than 32 vertices or whose hull
    // exceeds 32 vertices or polygons.
    effect_kit::ConvexMesh* convex_for_shape(const rigid_body::Shape* shape);
    // The points are in engine units.
    effect_kit::ConvexMesh* convex_for_key(const ConvexKey& key, const std::vector<Vector3>& points);
    effect_kit::ConvexMesh* find_convex_for_key(const ConvexKey& key) const;
    // Every cached mesh; actors that stand on one keep it until they go.
    // Runs when a level is unloaded.
    void release_meshes();
    // Cooks the triangles (metres, three points each) into the scene's
    // fluid collision mesh; with bake_log on also writes the log files.
    void bake_fluid_triangles(const std::vector<Vector3>& triangles, NovodexMirrorScene& scene);
    // Appends the triangles of a kit shape tree, in engine units,
    // transformed, times 0.01 (metres), to the list.
    static void collect_triangles(const rigid_body::Shape* shape, const Matrix4& transform,
                                  std::vector<Vector3>& out);

    void add_visualisation_option(std::int32_t parameter, const std::string& name);

    // Runs the console command "novodex" with the words after its name;
    // answers the text to show.
    std::string console_command(const std::vector<std::string>& words);
    static constexpr const char* console_name = "novodex";
    static constexpr const char* console_help = "Control novodex subsystem.";

    NovodexMode mode() const { return mode_; }
    effect_kit::Sdk* physics_sdk() const { return sdk_; }
    bool hardware_found() const { return hardware_found_; }
    bool failed() const { return failed_; }
    // Marks a step failure: is_enabled answers false until the restart.
    void set_failed() { failed_ = true; }
    bool debug_lines_shown() const { return debug_lines_shown_; }
    const std::vector<NovodexMirrorScene*>& scenes() const { return scenes_; }
    // Whether the scene is one of this interface's and still lives (owners
    // that outlive the interface test it before they release theirs).
    bool holds(const NovodexMirrorScene* scene) const {
        return std::find(scenes_.begin(), scenes_.end(), scene) != scenes_.end();
    }
    std::size_t cached_mesh_count() const {
        return triangle_meshes_.size() + convex_meshes_.size() + convex_key_meshes_.size();
    }

    NovodexSwitches switches;
    std::int32_t max_hardware_actors = default_max_hardware_actors;

    // Process-wide: write baked fluid triangles to files, and the number of
    // the next file.
    inline static bool bake_log = false;
    inline static std::int32_t bake_counter = 0;

private:
    struct SharedSlot {
        NovodexMirrorScene* scene = nullptr;
        std::int32_t users = 0;
    };

    bool create_sdk();
    void release_sdk();
    effect_kit::Scene* create_kit_scene(bool fluid, bool hardware);
    NovodexFXScene* make_fx_scene(bool hardware);
    NovodexFluidScene* make_fluid_scene(bool hardware);
    template <class Make>
    NovodexMirrorScene* shared_scene(SharedSlot* slots, std::size_t count, Make make);
    // Cooks the convex description; the retry with flags 20, the 32 limits.
    effect_kit::ConvexMesh* cook_convex(const std::vector<float>& points);
    void refresh_debug_lines();
    // Deletes the scene and its kit scene.
    void delete_scene(NovodexMirrorScene* scene);
    std::string write_bake_log(const std::vector<Vector3>& triangles);
    // The shape caches let go of their shapes' references and forget them.
    void forget_shapes();

    NovodexMode mode_;
    bool emulated_hardware_;
    effect_kit::Kit* kit_ = nullptr;
    effect_kit::Sdk* sdk_ = nullptr;
    std::vector<NovodexMirrorScene*> scenes_;
    std::vector<std::pair<script::idstring, std::int32_t>> visualisation_options_;
    std::map<script::idstring, std::int32_t> visualisation_by_name_;
    std::map<std::pair<const rigid_body::Shape*, bool>, effect_kit::TriangleMesh*> triangle_meshes_;
    std::map<const rigid_body::Shape*, effect_kit::ConvexMesh*> convex_meshes_;
    std::map<ConvexKey, effect_kit::ConvexMesh*> convex_key_meshes_;
    std::array<SharedSlot, 2> hardware_fx_scenes_;
    SharedSlot hardware_fluid_scene_;
    // The console's test fluid, replaced by each "test".
    std::unique_ptr<NovodexFluid> test_fluid_;
    bool debug_lines_shown_ = false;
    bool hardware_found_ = false;
    bool failed_ = false;
    // Fetches under way, and the scenes released during them, deleted at
    // the next update.
    std::int32_t fetching_ = 0;
    std::vector<NovodexMirrorScene*> released_;
    // Reused by every cook of a generated hull and every fluid bake.
    MemoryWriteBuffer scratch_;
    std::vector<float> scratch_points_;
};

namespace novodex {

// False without an interface, with mode disabled, or with mode
// hardware_or_disabled and no hardware; otherwise not failed.
bool is_enabled();
// False without an interface or with mode disabled or software; otherwise
// whether hardware was found.
bool hardware_active();

// The draws of the effect physics' random spreads: 0 to 32767, from the
// process's generator.
inline std::int32_t draw() { return std::rand() & 0x7fff; }

}  // namespace novodex

}  // namespace kvr
