#include "utility/system/system_heap.h"

#include "utility/memory/allocator.h"
#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<HeapLayer> heap_layer("heap layer");

}  // namespace

HeapLayer* install_heap_layer(HeapLayer* installed) { return heap_layer.install(installed); }

bool release_free_heap_memory() {
    // The engine's pools keep the pages the same burst freed.
    const bool pools = allocators::release_free_pages() != 0;
    HeapLayer* const layer = heap_layer.find();
    return (layer != nullptr && layer->release_free_memory()) || pools;
}

}  // namespace kvr::platform
