// The C heap under the platform's libraries: glibc's malloc, set up for the
// engine and trimmed on request.
#include "platform/system/system_layers.h"

#include <malloc.h>

#include "utility/system/system_heap.h"

namespace kvr::platform {

namespace {

// Blocks from this size up get pages of their own, unmapped when freed.
// glibc's threshold starts at 128 KiB and rises to the largest mapped block
// freed, so the drawing driver's frame data (blocks of 64 KiB and a few
// bytes, tens a frame, freed once the frame is drawn) otherwise went to the
// heap, where longer-lived blocks between them kept the pages they left
// resident: 23-48 MB of the demo's peak. Setting it also keeps it from
// rising. Mapping costs system time: the demo runs as fast or faster, but
// loading work with blocks of 64 KiB to 1 MiB runs 3-10% slower
// (docs/performance.md).
constexpr int own_pages_from = 64 * 1024;

class GlibcHeapLayer final : public HeapLayer {
public:
    bool release_free_memory() override { return malloc_trim(0) != 0; }
};

}  // namespace

void set_up_process_heap() noexcept { mallopt(M_MMAP_THRESHOLD, own_pages_from); }

HeapLayer& glibc_heap_layer() {
    static GlibcHeapLayer layer;
    return layer;
}

}  // namespace kvr::platform
