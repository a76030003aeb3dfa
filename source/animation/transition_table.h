// The transition rules of one state of a state machine: toward which
// states (by name or by group) a switch waits, is refused, redirected or
// blocked, how long the state fades out toward each, and how long it fades
// in after each other state.
//
// Rule fields: time, the point in the state (seconds, or a fraction of the
// state's length when the machine's times are normalized) before which a
// switch is queued rather than done; ready, before which a request is
// refused; blocked, the target is refused while this state plays in any
// segment; blend_out, the fade-out toward a target in another main
// segment; redirects, names played instead of the target, one at random
// ("(empty)" drops the request). A rule made in a map starts from zero,
// not from the default rule.
//
// Read once with its state; then only read. Main thread only (redirects
// draw from rand()).
#pragma once

#include <map>
#include <vector>

#include "animation/constant_table.h"
#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace animation {

class State;

struct TransitionRule {
    float time = 0.0f;
    float ready = 0.0f;
    bool blocked = false;
    float blend_out = 0.0f;
    std::vector<idstring> redirects;
};

// Marks the first state an instance plays, which fades in at once.
struct FirstState {};
inline constexpr FirstState first_state{};

class TransitionTable {
public:
    std::map<idstring, TransitionRule> to;
    std::map<idstring, TransitionRule> to_group;
    std::map<idstring, float> from;
    std::map<idstring, float> from_group;
    TransitionRule default_rule;
    float default_blend = 0.0f;

    // to under the target's name, else to_group under its group, else the
    // default rule (also for a null target).
    const TransitionRule& rule_for(const State* target) const;
    // The fade-in after source: from under its name, else from_group under
    // its group, else the default; null (no state before) gives the default.
    float blend_from(const State* source) const;
    float blend_from(FirstState) const { return 0.0f; }
    // One of the redirects of to under the target's name (rand() picks
    // among several); empty when there are none.
    idstring pick_redirect(idstring target) const;

    // Reads "block", "block_group", "to", "to_group", "from", "from_group"
    // or "default"; false for any other element. Times are numbers or
    // constant names, multiplied by the time scale when given.
    bool read_element(const kvr::XMLNode& element, const ReadContext& context);
};

}  // namespace animation
