// The trigger keys of an animation state or an animation: marked moments
// at which an event goes to the unit that plays them.
//
// A "keys" element holds "key" children. A key is a moment in the owner's
// life (enter, exit, loop, becoming or ceasing to be the strongest of a
// blend, full blend), a time, or an interval that repeats. Times are
// fractions of the owner's length when the list is relative, else seconds
// (written frames are divided by 30 as they are read); intervals are kept
// as written.
//
// Firing hands each matching key's event to a Trigger, the sink that the
// owner's player supplies. A strongest-only key fires only while the flag
// handed in is true. Only the event's name is read here; what an event does
// to the unit is left to the sink.
//
// Lists are read once with their owner and then only read. Main thread
// only. Reading is lenient and never throws: unknown "at" words make enter
// keys, other children than "key" are ignored.
#pragma once

#include <vector>

#include "animation/constant_table.h"
#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace animation {

struct TriggerEvent {
    idstring name;
};

// Where fired events go.
class Trigger {
public:
    virtual void fire(const TriggerEvent& event) = 0;

protected:
    ~Trigger() = default;
};

class TriggerKeys {
public:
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

    struct Key {
        Kind kind = Kind::enter;
        float time = 0.0f;      // timed keys, in the list's unit
        float interval = 0.0f;  // interval keys, as written
        bool strongest_only = false;
        TriggerEvent event;
    };

    // The process-wide list without keys.
    static const TriggerKeys& none();

    // Appends the keys of a "keys" element. Its "timebase" ("frames",
    // "seconds", "relative") overrides the context's; any other value keeps
    // it.
    void read(const kvr::XMLNode& element, const ReadContext& context);

    // Every timed key with from <= t < to and every multiple of an interval
    // key in that range, in key order; from and to are fractions of the
    // length, turned into seconds with it unless the list is relative. A
    // window with to <= from fires nothing, and so does an interval of 0
    // or less; an interval key fires at most 4096 times in one window.
    void fire_between(float from, float to, float length, Trigger& trigger, bool strongest) const;
    void fire_enter(Trigger& trigger, bool strongest) const { fire_kind(Kind::enter, trigger, strongest); }
    void fire_exit(Trigger& trigger, bool strongest) const { fire_kind(Kind::exit, trigger, strongest); }
    void fire_loop(Trigger& trigger, bool strongest) const { fire_kind(Kind::loop, trigger, strongest); }
    void fire_enter_strongest(Trigger& trigger, bool strongest) const {
        fire_kind(Kind::enter_strongest, trigger, strongest);
    }
    void fire_exit_strongest(Trigger& trigger, bool strongest) const {
        fire_kind(Kind::exit_strongest, trigger, strongest);
    }
    void fire_full_blend(Trigger& trigger, bool strongest) const {
        fire_kind(Kind::full_blend, trigger, strongest);
    }

    const std::vector<Key>& keys() const { return keys_; }
    bool relative() const { return relative_; }
    float time_scale() const { return time_scale_; }

private:
    void fire_kind(Kind kind, Trigger& trigger, bool strongest) const;

    std::vector<Key> keys_;
    bool relative_ = true;
    float time_scale_ = 1.0f;
};

}  // namespace animation
