// The C heap under the platform's libraries: glibc's malloc, trimmed on
// request.
#include "platform/system/system_layers.h"

#include <malloc.h>

#include "utility/system/system_heap.h"

namespace kvr::platform {

namespace {

// glibc's own mapping threshold is left as it is (128 KiB, rising to the
// largest mapped block freed). Fixing it at 64 KiB cut the demo's peak by
// 7-12 MB, but the drawing driver's frame blocks (64 KiB and a few bytes,
// tens a frame) were then mapped and unmapped one by one: on a loaded
// machine the demo ran 2-3 times as long, 11-17 s of it in the system
// (docs/performance.md).
class GlibcHeapLayer final : public HeapLayer {
public:
    bool release_free_memory() override { return malloc_trim(0) != 0; }
};

}  // namespace

HeapLayer& glibc_heap_layer() {
    static GlibcHeapLayer layer;
    return layer;
}

}  // namespace kvr::platform
