// Effects: the definitions that effect files describe and the instances that
// each start of one makes.
//
// An EffectProducer is one definition, built once from an element of an
// effect file ("e_*.xml") and owned by the effect manager (effect_manager.h).
// Every start calls its create_instance, which answers
//   - null: nothing starts (the manager answers -1);
//   - an instance whose next_effect is empty: a running instance, listed by
//     the manager while it is alive;
//   - an instance whose next_effect names an effect: a redirection; the
//     manager releases it at once and starts the named effect instead.
// The manager calls release exactly once for every instance it receives and
// never deletes one: each kind deletes or pools its own.
//
// Every instance runs on its clock (animation/animation_clock.h) over the
// timer it was started on; its effect time is the clock's time. Pause,
// resume and reset act on the clock; groups pass them on to their children.
//
// The factory, create_effect, turns an element into a producer by its
// name, through a table that later kinds join (add_effect_kind).
// parse_effect_element reads an `effect` or `effect_group` element: its
// producing children make one producer, or a group of them when there are
// two or more. An element that cannot be built yields null, silently; a
// kind's own errors (a required attribute missing) pass out.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "animation/animation_clock.h"
#include "render/renderable.h"
#include "script/class.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class EffectManager;
class Object3D;
class Timer;
class Unit;
class ViewPort;
class XMLNode;

// Where and how an effect starts.
struct EffectSpawnParameters {
    // Void, or the Object3D the effect follows.
    script::ScriptValue parent;
    Vector3 position;
    // Of the source (3D sounds pass it on).
    Vector3 velocity;
    // The surface normal or direction; callers normalise it.
    Vector3 normal{0.0f, 0.0f, 1.0f};
    // Valid with has_rotation.
    GQuat rotation{0.0f, 0.0f, 0.0f, 0.0f};
    bool has_rotation = false;
    // The caller's flag: while it reads false the instance is neither
    // updated nor drawn. Null: always enabled.
    const bool* enabled = nullptr;
};

// One extra argument of a start: a position, an object or a unit.
struct EffectPoint {
    Vector3 value;
    Object3D* object = nullptr;
    Unit* unit = nullptr;

    // The object's world position, else the unit's position, else value.
    Vector3 position() const;
};
using EffectPoints = std::vector<EffectPoint>;

// The orientation whose z row is the normal (unchanged); rows 0 and 1 are
// built from the world axes away from it. Row 3 is (0, 0, 0, 1).
Matrix4 normal_frame(const Vector3& normal);

// A direction turned by the rotation rows of m: d.x row0 + d.y row1 + d.z
// row2 (the translation plays no part).
Vector3 rotate_by(const Vector3& d, const Matrix4& m);

// The effects' random numbers, 0 to 32767 as the C runtime's rand() of the
// data's authors gave them, whatever this library's RAND_MAX (seeded by
// srand).
std::int32_t effect_rand();
// effect_rand() / 32767: one draw of the effects' random variation.
float random_unit();
// min + r x (max - min) for finite ends whose span may pass the float
// range: worked out in double and kept within it.
float random_spread(float min, float max, float r);
// The low 8 bits of a colour or opacity value truncated to an integer, as
// the effect files' controllers give them; 0 for no number. Values of an
// effect file may lie beyond any integer.
std::uint32_t truncated_low_byte(float value);
// The effect point an attribute's "param<n>" names, counted from 1 in the
// text, read as atoi (past 32 bits it stops at the end): its index from
// 0, or -1 for a number below 1.
std::int32_t param_point_index(const std::string& text);

namespace EffectClasses {

class EffectInstance : public Class<EffectInstance, Renderable> {
public:
    static constexpr std::uint32_t class_id = 0x060924a1;

    explicit EffectInstance(const Timer* timer);

    // Hands the instance's atoms to the device (or its quads to its groups).
    void render(RenderDevice* device) override = 0;
    // One world update.
    virtual void update() = 0;
    // False once there is nothing more to show or play.
    virtual bool is_alive() = 0;
    // The owner is done with the instance: the kind deletes or pools it.
    virtual void release() = 0;

    // Stopped while its own update runs (a unit made for it ran scripts that
    // stopped it; the owner releases it once the update returns): the rest
    // of that update makes, takes and starts nothing. A group passes it on
    // to its children, whose update is the group's.
    bool ended() const { return ended_; }
    virtual void set_ended(bool ended) { ended_ = ended; }

    // Rebases the clock, then pauses it and clears its end.
    virtual void pause();
    // Rebases the clock, runs it again and clears its end; false.
    virtual bool resume();
    // Rebases the clock and starts its time from 0 again (paused or not).
    virtual void reset();
    // Takes a timer set back since the last look (a reset) as a pause: the
    // clock goes on from the time it had, instead of running backwards and
    // living on for the time lost. The manager calls it before each update;
    // pause, resume and reset call it first. Groups pass it on.
    virtual void follow_timer();

    script::idstring next_effect() const { return next_effect_; }
    void set_next_effect(script::idstring name) { next_effect_ = name; }

    // The effect time.
    float time() const { return clock.time(); }
    // The clock on the timer at effect time t, running, without an end
    // (speed kept).
    void restart_clock(const Timer* timer, float t);

    AnimationClock clock;

private:
    // The timer's time at the last look.
    float timer_seen_ = 0.0f;
    script::idstring next_effect_;
    bool ended_ = false;
};

class EffectProducer {
public:
    EffectProducer() = default;
    EffectProducer(const EffectProducer&) = delete;
    EffectProducer& operator=(const EffectProducer&) = delete;
    virtual ~EffectProducer() = default;

    // One start (see above). The timer is never null.
    virtual EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points,
                                            float start_time, Timer* timer, ViewPort* viewport) = 0;

    // How many of the most recent starts may still run; 0 or less: any.
    std::int32_t max_nr_instances = -1;
};

// A kind's parser: the element and the manager whose services it uses.
using EffectParser = std::function<std::unique_ptr<EffectProducer>(const XMLNode&, EffectManager&)>;

// The factory: a producer for the element by its name, or null (a text
// node, a name no kind has, or an element the kind cannot build).
std::unique_ptr<EffectProducer> create_effect(const XMLNode& element, EffectManager& manager);
// Whether the factory knows the element's name.
bool is_effect_kind(const XMLNode& element);
// Says that the element names no kind ("<halo_grp> is no kind of effect;
// <outcome> (did you mean ...?)") at its line; nothing below it is then
// reported as not read.
void warn_no_effect_kind(const XMLNode& element, std::string_view outcome);
// An `effect` or `effect_group` element (see above).
std::unique_ptr<EffectProducer> parse_effect_element(const XMLNode& element, EffectManager& manager);
// A kind joins the factory (a name already there is replaced). "fluid"
// is made only while the effect physics' hardware is active (an empty
// effect otherwise).
void add_effect_kind(script::idstring element_name, EffectParser parser);

}  // namespace EffectClasses

}  // namespace kvr
