// The member sweep: every member of every class that scripts see, called as
// a user's mistakes call it, inside a running game.
//
// The classes and their members come from the engine's own tables at run
// time (the registry's classes and the global libraries, each object's
// member table), so that what is added later is swept too. Each member of a
// live object is called, each call in a fresh script call of the level
// script, with too few and too many arguments, and with each argument in
// turn replaced by a value of another kind: a number, a text that names
// nothing, void, a vector, a deleted unit, NaN, infinity, -1, 0, 2^31 and a
// huge number. Properties are assigned the same values.
//
// Each call must end as a script error that names the member, as a warning
// that names the script's file and line, or as the member's meaning (the
// generated reference) says; what it stores must stay finite. A crash, a
// sanitizer report or a hang (a budget of processor time per call, not of
// wall time) ends the sweep with the call that caused it. The frame after
// each member must run as well: a mistake must not end the run later,
// elsewhere.
//
// Findings by kind:
// - "error names no member": a script error whose text names neither the
//   member nor its class's member;
// - "implementation words": an error or warning that speaks of the engine's
//   insides ("<destroyed c++class>" without saying the object was deleted,
//   "Unexpected type in variant call", "Archive::", "std::");
// - "said without file and line": a line on standard error that names no
//   file and line ("main.tsf(12)", or the data file whose script ran);
// - "not finite stored": a getter that pairs with the member (a property,
//   `set_x` with `x` or `get_x`) reads NaN or an infinity after the call;
// - "look-up answers void in silence": given a name that finds nothing, the
//   member answers void, false or -1 and says nothing, and is no question
//   (its meaning does not say "whether");
// - "assignment dropped in silence": a property assigned a name reads back
//   otherwise, and nothing was said;
// - "extra arguments in silence" / "missing argument in silence": a call
//   with more (fewer) arguments than the member takes ran and said nothing;
// - "the next frame ended the game": the frame after the member failed.
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "script/member_set.h"
#include "script/script_value.h"

namespace kvr::test::sweep {

struct Finding {
    std::string member;  // "Class.member"
    std::string call;    // the arguments, as a script would write them
    std::string kind;
    std::string detail;
};

// A member left out, and why.
struct Skipped {
    std::string_view member;  // "Class.member"
    std::string_view reason;
};

// A class that no script of the sweep's level can make, and why.
struct Unmade {
    std::string_view name;
    std::string_view reason;
};

// Runs a member call inside a fresh script call: the sweep's level script
// calls the driver's `step`, which runs the action.
class SweepDriver final : public Class<SweepDriver> {
public:
    static constexpr std::string_view script_name = "SweepDriver";
    static void register_members(script::MemberSet& set);

    script::ScriptValue step(const script::ArgumentList& arguments);

    std::function<script::ScriptValue()> action;
};

class Sweeper {
public:
    // What the sweep needs of the running game.
    struct Game {
        // Calls the level script's function with the arguments; throws
        // std::exception with the script's error text.
        std::function<script::ScriptValue(std::string_view, const script::ArgumentList&)> call;
        // Runs one frame; false with the reason when the game ended.
        std::function<bool(std::string&)> frame;
    };

    Sweeper(Game game, std::vector<Skipped> skipped);
    ~Sweeper();
    Sweeper(const Sweeper&) = delete;
    Sweeper& operator=(const Sweeper&) = delete;

    // The values that stand for "a deleted unit" and "an object of another
    // class" in the calls.
    void set_deleted_object(script::ScriptValue value) { deleted_ = std::move(value); }
    void set_other_object(script::ScriptValue value) { other_ = std::move(value); }
    // Makes a live object of a class, the good value of a parameter of it;
    // asked once a class while its last one lives.
    void set_sample_maker(std::function<script::ScriptValue(const std::string&)> maker) {
        sample_maker_ = std::move(maker);
    }

    // Sweeps the object's members whose index in the sorted list of names
    // falls in the share (index % parts == part); `make` makes a fresh
    // object of the class when the last one is gone.
    void sweep(std::string_view class_name, const std::function<script::ScriptValue()>& make,
               std::size_t part = 0, std::size_t parts = 1);

    const std::vector<Finding>& findings() const { return findings_; }
    std::size_t members() const { return members_; }
    std::size_t calls() const { return calls_; }
    std::size_t errors() const { return errors_; }
    std::size_t warnings() const { return warnings_; }
    std::size_t quiet() const { return quiet_; }
    std::size_t skipped() const { return skipped_count_; }

    // The findings, one a line, and a count by kind.
    std::string report() const;

private:
    struct Outcome {
        bool error = false;
        std::string text;  // the error, or what was said on standard error
        script::ScriptValue result;
    };

    Outcome run(const std::function<script::ScriptValue()>& action);
    void sweep_member(std::string_view class_name, const std::function<script::ScriptValue()>& make,
                      const std::string& name);
    void judge(const std::string& member, const std::string& call, const Outcome& outcome);
    void find(const std::string& member, const std::string& call, std::string_view kind, std::string detail);

    Game game_;
    std::vector<Skipped> skipped_list_;
    script::ScriptValue deleted_;
    script::ScriptValue other_;
    std::function<script::ScriptValue(const std::string&)> sample_maker_;
    std::map<std::string, script::ScriptValue, std::less<>> samples_;
    script::ScriptValue object_;
    std::vector<Finding> findings_;
    std::set<std::string> found_;  // member and kind, said once
    std::size_t members_ = 0;
    std::size_t calls_ = 0;
    std::size_t errors_ = 0;
    std::size_t warnings_ = 0;
    std::size_t quiet_ = 0;
    std::size_t skipped_count_ = 0;
};

// The live native object the value refers to; null for any other value.
script::LibraryHelper* live_object(const script::ScriptValue& value);

// The names of every class that scripts see: the registry's and the global
// libraries' own.
std::vector<std::string> script_class_names();

}  // namespace kvr::test::sweep
