#include "render/geometry_accessor.h"

namespace kvr {

void GeometryAccessor::release_reference() {
    if (--references_ <= 0) delete this;
}

}  // namespace kvr
