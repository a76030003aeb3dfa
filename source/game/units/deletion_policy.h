// Deletion policies: what a unit slot asks of its tail unit once per frame.
//
// A slot (unit_slot.h) owns its policies and runs them in order at the end
// of the unit manager's update: each policy looks at the slot's tail unit
// only and answers whether the world should delete it now. Enabled units
// come before disabled ones in a slot, so disabled units go first (newest
// first), enabled ones oldest first. Main thread only.
#pragma once

#include <cstdint>

namespace kvr {
class Unit;
}  // namespace kvr

class UnitSlot;

class DeletionPolicy {
public:
    virtual ~DeletionPolicy() = default;
    // True when unit, the slot's tail, is to be deleted now.
    virtual bool should_delete(const UnitSlot& slot, kvr::Unit* unit) = 0;
};

// Keeps at most limit units in the slot.
class LimitedDeletionPolicy final : public DeletionPolicy {
public:
    explicit LimitedDeletionPolicy(std::int32_t limit) : limit_(limit) {}
    bool should_delete(const UnitSlot& slot, kvr::Unit* unit) override;
    std::int32_t limit() const { return limit_; }

private:
    std::int32_t limit_;
};

// Keeps at most limit units in this slot and another one together; only
// this slot's units are ever deleted. The other slot lives as long as the
// manager that owns both.
class DualLimitedDeletionPolicy final : public DeletionPolicy {
public:
    DualLimitedDeletionPolicy(const UnitSlot* other, std::int32_t limit) : other_(other), limit_(limit) {}
    bool should_delete(const UnitSlot& slot, kvr::Unit* unit) override;
    const UnitSlot* other() const { return other_; }
    std::int32_t limit() const { return limit_; }

private:
    const UnitSlot* other_;
    std::int32_t limit_;
};

// Deletes the tail once it has been filed in the slot for seconds of game
// time.
class TimedDeletionPolicy final : public DeletionPolicy {
public:
    explicit TimedDeletionPolicy(float seconds) : seconds_(seconds) {}
    bool should_delete(const UnitSlot& slot, kvr::Unit* unit) override;
    float seconds() const { return seconds_; }

private:
    float seconds_;
};
