// Effect surfaces: effects of one type spawned at random points of a
// model's triangles, steadily by rate (surface mode), or, with spawn_dist
// above 0, one each time the model has travelled that far (distance mode:
// each effect gets its gap to and direction from the previous one, so they
// chain), plus rate spawns while the rate is above 0.01.
//
// The update (apply_animation, once per world update, before the effect
// manager's) decides what is due: a list of spawn offsets, each the
// seconds it is overdue. Drawing (render, once per viewport) culls the
// surface against the viewport's camera and distance clips, then spawns
// the due effects into that viewport only, on a timer of the viewport's
// own (a child of the surface's timer). A culled surface spawns nothing
// there and hides its effects there (and freezes them with
// pause_on_cull). A sound surface is never view-culled and spawns each due
// effect once, in the first viewport that draws it.
//
// Fades: sustain and release in the parameters fade the rate linearly to 0
// once after each load, set_parameters or reset; fade_out(delay, duration)
// schedules one from scripts; at the end the surface turns inactive.
//
// Owners: the world (its `effect_surface` elements; it updates them itself,
// driven_by_owner), scene models (through their culling group, whose
// manager updates them) and decal surfaces. The surface reads the model's
// vertices in place (positions, normals, 16-bit indices); a mesh that
// cannot be read, or whose indices reach past its vertices, has no
// triangles and never spawns. The model must outlive the surface; the
// surface stops its running effects when it goes. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "animation/animatable.h"
#include "effects/surfaces/effect_surface_parameters.h"
#include "render/geometry_accessor.h"
#include "render/renderable.h"
#include "utility/math/math_types.h"

namespace kvr {

class ChildTimer;
class Model;
class Object3D;
class Timer;
class ViewPort;

class EffectSurface : public Class<EffectSurface, Animatable, Renderable, EffectSurfaceParameters> {
public:
    static constexpr std::uint32_t class_id = 0x4d6854f2;
    static constexpr std::string_view script_name = "EffectSurface";
    static constexpr bool archived = false;
    static void register_members(script::MemberSet& set);  // effect_surface_members.cpp

    struct ViewportRecord {
        explicit ViewportRecord(Timer* parent);
        ~ViewportRecord();
        bool enabled = true;
        std::unique_ptr<ChildTimer> timer;
    };

    // culling_target: the object culled and clipped in place of the model;
    // may be null.
    EffectSurface(Model& model, Object3D* culling_target);
    EffectSurface(const EffectSurface&) = delete;
    EffectSurface& operator=(const EffectSurface&) = delete;
    ~EffectSurface() override;

    // The world's element: "name", then the parameters.
    using Animatable::load;
    void load(const XMLNode& element);
    void set_parameters(const EffectSurfaceParameters& parameters);
    void set_timer(Timer* timer);
    Timer* timer() const { return timer_; }
    // Arms the automatic fade again and forgets the time counted.
    void reset();

    void fade_out(float delay, float duration);
    void stop_fade();

    void set_spawnrate(float rate) override;
    void set_active(bool on) override;

    void apply_animation() override;
    void add_dependencies(std::vector<Animatable*>& update_order) const override;
    void render(RenderDevice* device) override;

    // The world updates its own surfaces; the culling manager the others.
    bool driven_by_owner = false;

    Model& model() const { return *model_; }
    std::int32_t triangle_count() const { return triangle_count_; }
    const std::vector<float>& spawn_offsets() const { return spawn_offsets_; }
    const std::vector<std::pair<ViewPort*, std::shared_ptr<ViewportRecord>>>& viewport_records() const {
        return viewport_records_;
    }
    float fade_start() const { return fade_start_; }
    float fade_end() const { return fade_end_; }
    float distance_accumulator() const { return distance_accumulator_; }

private:
    void apply_culling_radius();
    bool culled(const Object3D& test) const;
    // Touches nothing of the surface after the effect manager's call.
    void spawn(float overdue, ViewPort* viewport, ViewportRecord& record);
    float now() const;
    // now(), after moving a scheduled fade back as far as the timer went
    // back since the last look (a reset): the fade keeps its seconds of
    // running time.
    float follow_timer();

    Model* model_;
    Object3D* culling_target_;
    Vector3 last_spawn_position_;
    Vector3 model_velocity_;
    float last_update_time_ = -100.0f;
    float time_accumulator_ = 0.0f;
    float fade_start_ = -1.0f;
    float fade_end_ = -1.0f;
    bool fade_pending_ = false;
    // The timer's time at the last look.
    float timer_seen_ = -std::numeric_limits<float>::infinity();
    GeometryAccessorRef geometry_;
    StreamView positions_;
    StreamView normals_;
    std::int32_t triangle_count_ = 0;
    const IndexRecord* index_list_ = nullptr;
    std::vector<float> spawn_offsets_;
    Timer* timer_;
    // Shared with a drawing in progress: a spawn can end the surface (it
    // may make units, whose scripts may end the surface's owner), and the
    // effect being made still points at its record.
    std::vector<std::pair<ViewPort*, std::shared_ptr<ViewportRecord>>> viewport_records_;
    // False once the surface went; a drawing holds it across its spawns.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Vector3 last_model_position_;
    float distance_accumulator_ = 0.0f;
};

}  // namespace kvr
