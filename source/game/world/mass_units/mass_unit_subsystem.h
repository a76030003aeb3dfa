// The mass-unit subsystem: the one mass-unit manager (mass_unit_manager.h),
// "MassUnitManager" to scripts.
//
// Stage mass_units makes it before the unit definitions are read, since
// the unit database hands it each definition's "mass" element (and the
// units' network side the units it may adopt, mass_unit_handlers.h); stage world
// adds its level part to the World (its update after the units', its
// camera collection and drawing in each viewport's draw, its forgetting
// before every unit is deleted, its listener on each new physics world).
// Stopping world takes the part out; stopping mass_units deletes the
// manager. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "script/subsystem.h"

class MassUnitManager;

namespace kvr {

class Subsystems;

class MassUnitSubsystem final : public Subsystem {
public:
    explicit MassUnitSubsystem(Subsystems& subsystems);
    ~MassUnitSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;

    // Null before the stage and after its stop.
    MassUnitManager* manager() const { return manager_.get(); }

    // The part's place among the World's: this library's rank.
    static constexpr std::int32_t part_order = 178;

private:
    class Part;

    Subsystems& subsystems_;
    std::unique_ptr<MassUnitManager> manager_;
    std::unique_ptr<Part> part_;
};

}  // namespace kvr
