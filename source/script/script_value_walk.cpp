#include "script/script_value_walk.h"

#include <algorithm>

#include "script/script_error.h"

namespace kvr::script {

ScriptValueWalk::ScriptValueWalk(std::string_view component, Sharing sharing, std::int32_t max_depth,
                                 std::int64_t max_visits)
    : component_(component), sharing_(sharing), max_depth_(max_depth), max_visits_(max_visits) {}

ScriptValueWalk::Step ScriptValueWalk::enter(const void* container) {
    // Open containers are few (the depth is bounded): a scan of them is
    // cheaper than a second set.
    if (std::find(open_.begin(), open_.end(), container) != open_.end()) return Step::holds_itself;
    if (sharing_ == Sharing::once && walked_.contains(container)) return Step::again;
    if (depth() >= max_depth_) return Step::too_deep;
    if (visits_ >= max_visits_) return Step::too_much_work;
    ++visits_;
    if (sharing_ == Sharing::once) walked_.insert(container);
    open_.push_back(container);
    return Step::first;
}

void ScriptValueWalk::leave(const void* container) {
    if (!open_.empty() && open_.back() == container) open_.pop_back();
}

std::string ScriptValueWalk::refusal(Step step) const {
    const std::string prefix = "[" + component_ + "] ";
    switch (step) {
    case Step::holds_itself:
        return prefix + "A container holds itself";
    case Step::too_deep:
        return prefix + "The values nest deeper than " + std::to_string(max_depth_) + " levels";
    case Step::too_much_work:
        return prefix + "The values hold more than " + std::to_string(max_visits_) + " containers";
    case Step::first:
    case Step::again:
        break;
    }
    return {};
}

ScriptValueWalk::Scope::Scope(ScriptValueWalk& walk, const void* container)
    : walk_(walk), container_(container), step_(walk.enter(container)) {
    if (step_ != Step::first && step_ != Step::again) throw TSError(walk_.refusal(step_));
}

ScriptValueWalk::Scope::~Scope() {
    if (step_ == Step::first) walk_.leave(container_);
}

}  // namespace kvr::script
