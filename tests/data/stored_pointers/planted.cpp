// Holders that keep, with no entry in the architecture's tables, a unit and
// a texture by plain pointer across frames: the stored-pointer check must
// refuse both.
#include <memory>

#include "game/units/unit.h"
#include "render/texture.h"
#include "script/checked.h"

namespace planted {

class Follower {
    kvr::Unit* target_ = nullptr;
    // Safe forms, which the check accepts.
    kvr::script::Checked<kvr::Unit> checked_;
    int count_ = 0;
};

// A pass that keeps the texture it last drew from, which its owner may
// free meanwhile.
class Pass {
    kvr::Texture* source_ = nullptr;
    // Its own target: owned, which the check accepts.
    std::unique_ptr<kvr::SimpleRenderTarget> owned_target_;
};

}  // namespace planted
