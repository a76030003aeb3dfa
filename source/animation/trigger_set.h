// Animation keys: marked moments of an animation state or an animation at
// which an event goes to the unit that plays them.
//
// A "keys" element holds "key" children. A key is a moment in the owner's
// life (enter, exit, loop, becoming or ceasing to be the strongest of a
// blend, full blend), a time, or an interval that repeats. Times are
// fractions of the owner's length when the set is relative, else seconds
// (written frames are divided by 30 as they are read); intervals are kept
// as written.
//
// What a key does is its TriggerEvent: effects, decals, effect surfaces,
// physics effects, rumble, sound, a script callback, modifier permissions,
// globals, a stats-block value and a debug marker, any of them at once.
// Firing hands each matching key's event to a Trigger, the sink that the
// owner's player supplies; the sink copies what it keeps. A strongest-only
// key fires only while the flag handed in is true.
//
// Sets are read once with their owner and then only read. Main thread only
// (the events' expressions share one process-wide context). Reading is
// lenient: unknown "at" words make enter keys, other children than "key"
// are ignored, unknown "timebase", "mix" and "rumble" words fall back. It
// fails only where the text cannot mean anything: a "normal" or "velocity"
// that does not compile (kvr::ErrorWithCStack "[Expression] <file> (<line>):
// ...") and a "slot_mask" with a number outside 0 to 63
// (kvr::ErrorWithCStack "[SlotMask] <file>(<line>): ...").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/constant_table.h"
#include "script/script_value.h"
#include "utility/text/expression.h"
#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
struct DataPlace;
}  // namespace kvr

namespace animation {

// What one key does. The empty name means absent: an action whose name is
// empty is not performed.
struct TriggerEvent {
    // Makes the trigger expression context on first use.
    TriggerEvent();

    // The attributes of the same "key" element (the floats through the
    // context's constants).
    void load(const kvr::XMLNode& element, const ReadContext& context);

    idstring name;
    idstring object;
    idstring callback;
    // Where callback was written, for a callback object that lacks it.
    std::shared_ptr<const kvr::DataPlace> callback_place;
    idstring effect;
    idstring effect_surface;
    idstring decal;
    idstring physics_effect;
    idstring sound;
    idstring source;
    idstring parameter;
    idstring class_name;
    float spawn_rate = 10.0f;
    float sustain = 1.0f;
    float release = 0.0f;
    float amplitude = 1.0f;
    float duration = 1.0f;
    float value = 0.0f;
    // 1 left, 2 right, 3 both; 0 without rumble.
    std::int32_t rumble_side = 0;
    idstring force_modifier;
    idstring forbid_modifier;
    idstring allow_modifier;
    idstring global;
    idstring soft_global;
    // A soft global without "rate" takes the value at once.
    float rate = 1.0f;
    bool rumble = false;
    bool test = false;
    // Bit n is slot n; every slot unless "slot_mask" names some.
    std::uint64_t slot_mask = ~std::uint64_t{0};
    idstring statsblock;
    idstring statsblock_key;
    std::string statsblock_value;
    std::vector<kvr::script::ScriptValue> parameters;
    // Compiled in trigger_expressions(); constants unless they read its
    // variables.
    kvr::ExpressionProgram normal;
    kvr::ExpressionProgram velocity;
};

// The process-wide context of the events' "normal" and "velocity": the
// 3-vector variables x, y, z (the axes of the key's object), ux, uy, uz
// (the unit's axes) and p (the key's position), which the executor sets
// before it evaluates a program that reads them.
kvr::Expression& trigger_expressions();

// The slots of those variables in trigger_expressions().
struct TriggerVariables {
    std::int32_t x, y, z, ux, uy, uz, p;
};
const TriggerVariables& trigger_variables();

// Where fired events go. Sinks are owned and destroyed through their own
// type.
class Trigger {
public:
    virtual void fire(const TriggerEvent& event) = 0;

protected:
    ~Trigger() = default;
};

struct TriggerKey {
    enum class Kind : int {
        enter = 0,
        exit = 1,
        loop = 2,
        timed = 3,
        interval = 4,
        enter_strongest = 5,
        exit_strongest = 6,
        full_blend = 7,
    };

    // One "key" element; the context's factor scales timed keys.
    void load(const kvr::XMLNode& element, const ReadContext& context);
    // The event, unless the key is strongest-only and the flag is false.
    void fire(Trigger& sink, bool strongest) const;
    // Timed and interval keys in [from, to), both in the set's unit.
    void fire_in_window(float from, float to, Trigger& sink, bool strongest) const;

    std::string name;
    Kind kind = Kind::enter;
    float time = 0.0f;      // timed keys, in the set's unit
    float interval = 0.0f;  // interval keys, as written
    bool strongest_only = false;
    TriggerEvent event;
};

class TriggerSet {
public:
    using Kind = TriggerKey::Kind;

    // The process-wide set without keys.
    static const TriggerSet& none();

    // Appends the keys of a "keys" element. Its "timebase" ("frames",
    // "seconds", "relative") overrides the context's; any other value keeps
    // it.
    void load(const kvr::XMLNode& element, const ReadContext& context);

    // Every timed key with from <= t < to and every multiple of an interval
    // key in that range, in key order; from and to are fractions of the
    // length, turned into seconds with it unless the set is relative. A
    // window with to <= from fires nothing, and so does an interval of 0 or
    // less; an interval key fires at most 4096 times in one window.
    void fire_window(float from, float to, float length, Trigger& sink, bool strongest) const;
    void fire_enter(Trigger& sink, bool strongest) const { fire_kind(Kind::enter, sink, strongest); }
    void fire_exit(Trigger& sink, bool strongest) const { fire_kind(Kind::exit, sink, strongest); }
    void fire_loop(Trigger& sink, bool strongest) const { fire_kind(Kind::loop, sink, strongest); }
    void fire_enter_strongest(Trigger& sink, bool strongest) const {
        fire_kind(Kind::enter_strongest, sink, strongest);
    }
    void fire_exit_strongest(Trigger& sink, bool strongest) const {
        fire_kind(Kind::exit_strongest, sink, strongest);
    }
    void fire_full_blend(Trigger& sink, bool strongest) const { fire_kind(Kind::full_blend, sink, strongest); }

    const std::vector<TriggerKey>& keys() const { return keys_; }
    bool relative() const { return relative_; }
    float time_factor() const { return time_factor_; }

private:
    void fire_kind(Kind kind, Trigger& sink, bool strongest) const;
    // The timed keys by time, unless an interval key makes windows scan
    // every key.
    void index_times();

    std::vector<TriggerKey> keys_;
    // (time, key index) of the timed keys with a time, by time then index.
    std::vector<std::pair<float, std::uint32_t>> by_time_;
    bool has_interval_ = false;
    bool relative_ = true;
    float time_factor_ = 1.0f;
};

}  // namespace animation
