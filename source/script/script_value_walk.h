// The bound of a native walk over script values.
//
// Scripts shape what a walk over their values meets: containers nest as
// deep as a script makes them (`v := Containers.Vector(v)` in a loop), hold
// themselves, and hold one container through two parents again and again
// (`v := Containers.Vector(v, v)` forty times is 2^40 paths). Every native
// walk that follows a script's containers (into their elements) keeps one
// ScriptValueWalk on its stack and enters each container through it:
//
// - depth: more than max_depth containers open at once is refused;
// - work: more than max_visits containers entered in one walk is refused;
// - a container that is open already (it holds itself) is answered
//   holds_itself;
// - a walk made with Sharing::once answers again for a container it walked
//   before, so the caller skips it and a shared part costs one visit (for
//   walks whose result a second visit would not change: a set of bits, a
//   search); a walk that must write each path (Sharing::every_path, a saved
//   copy) enters it again and pays for it in work.
//
// The caller decides how a refusal reads: a Scope throws script::TSError
// "[<component>] ..." (the texts of refusal()), which a native member
// passes to the script, whose error then names its line; enter answers the
// step for a caller that says it otherwise (a save answers false).
//
// Main thread only; a walk is one call's, never kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kvr::script {

class ScriptValueWalk {
public:
    static constexpr std::int32_t default_max_depth = 64;
    static constexpr std::int64_t default_max_visits = 1 << 20;

    enum class Sharing { once, every_path };
    enum class Step { first, again, holds_itself, too_deep, too_much_work };

    explicit ScriptValueWalk(std::string_view component, Sharing sharing = Sharing::once,
                             std::int32_t max_depth = default_max_depth,
                             std::int64_t max_visits = default_max_visits);
    ScriptValueWalk(const ScriptValueWalk&) = delete;
    ScriptValueWalk& operator=(const ScriptValueWalk&) = delete;

    // Enters a container (its address names it). Only `first` opens it:
    // the caller walks its elements and then calls leave(container).
    Step enter(const void* container);
    void leave(const void* container);
    // Containers open now.
    std::int32_t depth() const { return static_cast<std::int32_t>(open_.size()); }
    std::int64_t visits() const { return visits_; }
    std::int32_t max_depth() const { return max_depth_; }

    // The refusal of a step other than first and again:
    // "[<component>] A container holds itself",
    // "[<component>] The values nest deeper than <max_depth> levels",
    // "[<component>] The values hold more than <max_visits> containers".
    std::string refusal(Step step) const;

    // One container's visit: open while it lives when it was entered
    // first; throws TSError with refusal() for the other refusals.
    class Scope {
    public:
        Scope(ScriptValueWalk& walk, const void* container);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // False when the walk took this container before (Sharing::once).
        bool first() const { return step_ == Step::first; }

    private:
        ScriptValueWalk& walk_;
        const void* container_;
        Step step_;
    };

private:
    std::string component_;
    Sharing sharing_;
    std::int32_t max_depth_;
    std::int64_t max_visits_;
    std::int64_t visits_ = 0;
    std::vector<const void*> open_;
    std::unordered_set<const void*> walked_;
};

}  // namespace kvr::script
