#include "script/shared_names.h"

namespace kvr::script {

namespace {

// Members are initialised in declaration order, which is the list's order.
SharedNames intern_shared_names() {
    return SharedNames{
#define TORVAN_SHARED_NAME_INTERN(identifier, text) idstring(text),
        TORVAN_SHARED_NAMES(TORVAN_SHARED_NAME_INTERN)
#undef TORVAN_SHARED_NAME_INTERN
    };
}

}  // namespace

const SharedNames& shared_names() {
    static const SharedNames names = intern_shared_names();
    return names;
}

}  // namespace kvr::script
