#include "network/reference_counted.h"

namespace kvr {

ReferenceCounted::ReleaseList& ReferenceCounted::deferred_release_list() {
    // Never destroyed: objects may be released by static destructors.
    static ReleaseList* const list = new ReleaseList;
    return *list;
}

void ReferenceCounted::autorelease(ReferenceCounted* object) { deferred_release_list().push_back(object); }

void ReferenceCounted::release_all(ReleaseList& list) {
    ReleaseList taken;
    taken.swap(list);
    for (ReferenceCounted* object : taken) object->release();
}

}  // namespace kvr
