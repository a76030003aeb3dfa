#include "online/online_types.h"

#include "script/interned_name.h"
#include "script/registry.h"

namespace kvr {

void register_online_types(Registry& /*registry*/) {
    script::interned<"var">();
}

}  // namespace kvr
