// A holder that keeps a unit by plain pointer across frames, with no entry
// in the architecture's tables: the stored-pointer check must refuse it.
#include "game/units/unit.h"
#include "script/checked.h"

namespace planted {

class Follower {
    kvr::Unit* target_ = nullptr;
    // Safe forms, which the check accepts.
    kvr::script::Checked<kvr::Unit> checked_;
    int count_ = 0;
};

}  // namespace planted
