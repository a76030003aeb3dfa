#include "script/subsystems.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "script/library_helper.h"

namespace kvr {

Subsystems::Subsystems(const Registry& registry, const EngineOrder& order)
    : registry_(registry), order_(order), steppers_(phase_count) {
    running_.reserve(registry.subsystems().size());
    for (const Registry::SubsystemEntry& entry : registry.subsystems()) {
        // Made one by one, so that each finds those made before it.
        std::unique_ptr<Subsystem> made = entry.make(*this);
        held_.push_back({entry.type, made.get()});
        for (const Phase phase : entry.phases) steppers_[static_cast<std::size_t>(phase)].push_back(made.get());
        running_.push_back({&entry, std::move(made)});
    }
}

Subsystems::~Subsystems() {
    stop();
    // What a subsystem still holds (a tool or test may have made it without
    // its stages) goes in the order the stops would take: the subsystem
    // whose first stage comes last goes first, the script runtime's
    // near the end.
    const auto first_stage = [this](const Running& running) {
        std::size_t first = order_.start.size();
        for (const Stage stage : running.entry->stages) {
            const auto at = std::find(order_.start.begin(), order_.start.end(), stage);
            first = std::min(first, static_cast<std::size_t>(at - order_.start.begin()));
        }
        return first;
    };
    std::stable_sort(running_.begin(), running_.end(), [&](const Running& a, const Running& b) {
        return first_stage(a) < first_stage(b);
    });
    while (!running_.empty()) {
        running_.pop_back();
        script::safe_point();
    }
}

void Subsystems::start() {
    if (start_ran_) return;
    start_ran_ = true;
    for (const Stage stage : order_.start) {
        for (const Running& running : running_) {
            const std::vector<Stage>& stages = running.entry->stages;
            if (std::find(stages.begin(), stages.end(), stage) == stages.end()) continue;
            started_.emplace_back(running.subsystem.get(), stage);
            running.subsystem->start(stage);
            script::safe_point();
        }
    }
}

void Subsystems::stop() {
    while (!started_.empty()) {
        const auto [subsystem, stage] = started_.back();
        started_.pop_back();
        subsystem->stop(stage);
        script::safe_point();
    }
}

bool Subsystems::run(std::span<const Phase> phases, Frame& frame) {
    for (const Phase phase : phases) {
        for (Subsystem* const subsystem : steppers_[static_cast<std::size_t>(phase)]) {
            subsystem->step(phase, frame);
            // Between steps no native frame holds an object that the step's
            // scripts may have destroyed.
            script::safe_point();
            if (frame.end) return true;
        }
    }
    return false;
}

void Subsystems::missing(const char* type) {
    throw std::logic_error(std::string("[Subsystems] No subsystem or provided object of type ") + type);
}

}  // namespace kvr
