// A fixture of scripts/check-makings (ctest makings_planted*), scanned as a
// file of the game layer: each class keeps what a making that runs scripts
// made. The check must refuse the one without a making token and the
// extension made outside the unit factory, and pass the guarded one.
#include "game/units/extension.h"
#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "script/making.h"

namespace planted {

// Its unit's scripts may ask it again while the spawn runs: the second
// spawn's unit is overwritten.
class Keeper {
public:
    void take(UnitManager& units) {
        if (kept_ != nullptr) return;
        kvr::Unit* const made = units.spawn_unit(kvr::script::idstring("crate"), {}, {}, {});
        kept_ = made;
    }

private:
    kvr::Unit* kept_ = nullptr;
};

// The same, guarded: a spawn asked for again makes nothing.
class GuardedKeeper {
public:
    void take(UnitManager& units) {
        const kvr::script::Making making(taking_);
        if (!making || kept_ != nullptr) return;
        kept_ = units.spawn_unit(kvr::script::idstring("crate"), {}, {}, {});
    }

private:
    kvr::script::MakingFlag taking_;
    kvr::Unit* kept_ = nullptr;
};

// Runs an extension's creation (its scripts) on a unit outside the unit
// factory's making.
kvr::UnitExtension* make_extension(kvr::UE_Description& description, kvr::Unit* unit) {
    return description.create_extension(unit);
}

}  // namespace planted
