#include "animation/trigger_keys.h"

#include <cstdint>
#include <string>

#include "script/interned_name.h"
#include "utility/text/c_number.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

namespace {

TriggerKeys::Kind kind_of_moment(const std::string& at) {
    using Kind = TriggerKeys::Kind;
    if (at == "exit") return Kind::exit;
    if (at == "loop") return Kind::loop;
    if (at == "enter_strongest") return Kind::enter_strongest;
    if (at == "exit_strongest") return Kind::exit_strongest;
    if (at == "full_blend") return Kind::full_blend;
    if (!at.empty() && ((at[0] >= '0' && at[0] <= '9') || at[0] == '.')) return Kind::timed;
    return Kind::enter;
}

// A window of one frame holds a handful of multiples; this many means an
// interval too small for its times, which would stall the frame.
constexpr int max_multiples = 4096;

// Each multiple n x interval in [from, to), starting one below the multiple
// nearest to from.
template <class Fire>
void for_each_multiple(float interval, float from, float to, Fire fire) {
    if (!(interval > 0.0f) || !(from < to)) return;
    const double start = static_cast<double>(from) / interval + 0.5;
    if (!(start < 2.0e9 && start > -2.0e9)) return;
    int fired = 0;
    for (std::int64_t n = static_cast<std::int32_t>(start) - 1; fired < max_multiples; ++n) {
        const float t = static_cast<float>(static_cast<double>(n) * interval);
        if (t >= to) return;
        if (t >= from) {
            fire();
            ++fired;
        }
    }
}

}  // namespace

const TriggerKeys& TriggerKeys::none() {
    static const TriggerKeys empty;
    return empty;
}

void TriggerKeys::read(const kvr::XMLNode& element, const ReadContext& context) {
    time_scale_ = context.time_scale;
    relative_ = context.normalized_time;
    kvr::script::idstring base;
    if (element.read_id(base, interned<"timebase">())) {
        if (base == interned<"frames">()) {
            time_scale_ = frames_time_scale;
            relative_ = false;
        } else if (base == interned<"seconds">()) {
            time_scale_ = 1.0f;
            relative_ = false;
        } else if (base == interned<"relative">()) {
            time_scale_ = 1.0f;
            relative_ = true;
        }
    }
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name_id() != interned<"key">()) continue;
        Key key;
        std::string text;
        if (child->read_string(text, interned<"interval">())) {
            key.kind = Kind::interval;
            key.interval = static_cast<float>(kvr::c_atof(text));
        } else {
            text.clear();
            child->read_string(text, interned<"at">());
            key.kind = kind_of_moment(text);
            if (key.kind == Kind::timed) {
                context.constants->read_float_attribute(key.time, *child, interned<"at">());
                key.time *= time_scale_;
            }
        }
        kvr::script::idstring mix;
        key.strongest_only = child->read_id(mix, interned<"mix">()) && mix == interned<"strongest">();
        child->read_id(key.event.name, interned<"name">());
        keys_.push_back(key);
    }
}

void TriggerKeys::fire_between(float from, float to, float length, Trigger& trigger, bool strongest) const {
    if (!relative_) {
        from *= length;
        to *= length;
    }
    for (const Key& key : keys_) {
        if (key.strongest_only && !strongest) continue;
        if (key.kind == Kind::timed) {
            if (from <= key.time && key.time < to) trigger.fire(key.event);
        } else if (key.kind == Kind::interval) {
            for_each_multiple(key.interval, from, to, [&] { trigger.fire(key.event); });
        }
    }
}

void TriggerKeys::fire_kind(Kind kind, Trigger& trigger, bool strongest) const {
    for (const Key& key : keys_) {
        if (key.kind == kind && (!key.strongest_only || strongest)) trigger.fire(key.event);
    }
}

}  // namespace animation
