// Water states: one named look and behaviour of a water surface.
//
//   <state name="calm" time="1">
//     <level_change height="20" time="5"/>
//     <fade v="1 1 1"/>  <fade_slope v="0.1 0.1 0.1"/>
//     <wave_amplitudes v="4 2 1"/>  <wave_speeds v="0.2 0.3 0.5"/>
//     <wave_frequencies><key t="0" v="1 2 3"/><key t="10" v="2 3 4"/></wave_frequencies>
//     <angle_map texture="pond_angles" uv_channel="0"/>
//     <flow_map texture="pond_flow" uv_channel="0"/>
//     <physics mode="calm"/>
//   </state>
//
// Five vector curves (constant or keyed, key times scaled by the state's
// "time") drive three superposed waves: x, y and z belong to waves 0, 1 and
// 2. The angle map gives each texel the waves' phases (red, green, blue;
// alpha above 0 marks water), the flow map how far each wave is faded in
// and, through its slopes, the waves' directions. A level change raises the
// water: before its time the shaders and height queries see it as the
// parameter "surface_level_change", at the first update at or after it the
// surface models rise for good (rewinding before it arms it again). The
// physics mode ("disabled", "static", "calm", "aroused") is read by the
// physics effects.
//
// While current, the state is the custom shader-parameter source of its
// surface's models: "time" and "surface_level_change" (floats), "fade",
// "fade_slope", "wave_amplitudes", "wave_speeds", "wave_frequencies"
// (vectors). It keeps its own clock over the game-animation timer, paused
// at 0 until a script plays it.
//
// A missing curve counts as the zero vector; a missing map makes the state
// hold no water for the queries and add no streams. Unknown children, an
// incomplete map element and an unknown mode are ignored; an image that
// does not load throws ErrorWithCStack "[WaterSurface] <file>(<line>):
// ...". Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/controller.h"
#include "render/custom_sp.h"
#include "render/surfaces/water_surface.h"

namespace kvr {

struct CachedImage;
class Timer;

class WaterSurface::State : public Clonable {
public:
    enum class PhysicsMode : std::int32_t { disabled, static_water, calm, aroused };

    // The clock of a state: a time that runs at a speed over a timer while
    // not paused.
    struct Clock {
        const Timer* timer = nullptr;
        float last_timer_time = 0.0f;
        float time = 0.0f;
        float speed = 1.0f;
        bool paused = true;

        // The time now, without changing the clock. A timer gone back
        // since the last update (a reset) counts as no time passed.
        float peek() const;
        // Takes the time elapsed since the last update in.
        void update();
    };

    // The state as the water shaders read it.
    class Parameters : public StaticCustomSPSet<Parameters> {
    public:
        explicit Parameters(State& owner) : owner_(owner) {}
        static void declare_variables(CustomSPTable& table);
        float float_value(idstring name) override;
        const Vector3& vector_value(idstring name) override;

    private:
        State& owner_;
    };

    explicit State(WaterSurface& owner);
    State& operator=(const State&) = delete;
    ~State() override;

    // Reads the state's children; time_scale stretches the curves' keys.
    void load(const XMLNode& element, float time_scale);
    // Evaluates the state for the current frame (see above).
    void update();

    // The clock commands of the script members.
    float current_time() const { return clock_.peek(); }
    void play(float speed);
    void pause();
    void stop();
    void set_time(float time);
    void reset();
    bool is_playing() const { return !clock_.paused; }

    // Cloning: the owner, then the curves.
    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override;
    void patch_references(CloneMapping& mapping) override;

    Parameters& parameters() { return parameters_; }
    WaterSurface& owner() const { return *owner_; }
    const Clock& clock() const { return clock_; }
    PhysicsMode physics_mode() const { return physics_mode_; }
    float level_change_height() const { return level_change_height_; }
    float level_change_time() const { return level_change_time_; }
    bool level_change_applied() const { return level_change_applied_; }
    const CachedImage* angle_map() const { return angle_map_; }
    std::int32_t angle_map_channel() const { return angle_map_channel_; }
    const CachedImage* flow_map() const { return flow_map_; }
    std::int32_t flow_map_channel() const { return flow_map_channel_; }
    // The values of the last update, by wave in x, y and z.
    const Vector3& wave_frequencies() const { return values_[4]; }
    const Vector3& wave_speeds() const { return values_[3]; }
    const Vector3& wave_amplitudes() const { return values_[2]; }
    const Vector3& fade_slope() const { return values_[1]; }
    const Vector3& fade() const { return values_[0]; }
    float surface_level_change() const { return surface_level_change_; }
    float time() const { return time_; }

private:
    State(const State& other);

    // fade, fade_slope, wave_amplitudes, wave_speeds, wave_frequencies.
    std::array<Vector3Controller*, 5> curves_{};
    std::vector<std::unique_ptr<Vector3Controller>> owned_curves_;
    float level_change_height_ = 0.0f;
    float level_change_time_ = 0.0f;
    bool level_change_applied_ = false;
    const CachedImage* angle_map_ = nullptr;
    std::int32_t angle_map_channel_ = 0;
    const CachedImage* flow_map_ = nullptr;
    std::int32_t flow_map_channel_ = 0;
    Clock clock_;
    std::array<Vector3, 5> values_{};
    float surface_level_change_ = 0.0f;
    float time_ = 0.0f;
    WaterSurface* owner_;
    PhysicsMode physics_mode_ = PhysicsMode::calm;
    Parameters parameters_;
};

}  // namespace kvr
