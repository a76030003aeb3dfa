// The script members of the library "Novodex".
#include "physics/effects/novodex_interface.h"
#include "script/member_binding.h"

namespace kvr {

void NovodexInterface::register_members(script::MemberSet& set) {
    // The hardware the SDK reported, whatever the mode.
    set.add({"has_hardware", "whether the effect-physics kit reported physics hardware"},
            &NovodexInterface::hardware_found);
}

}  // namespace kvr
