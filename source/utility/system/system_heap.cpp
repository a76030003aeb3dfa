#include "utility/system/system_heap.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<HeapLayer> heap_layer("heap layer");

}  // namespace

HeapLayer* install_heap_layer(HeapLayer* installed) { return heap_layer.install(installed); }

bool release_free_heap_memory() {
    HeapLayer* const layer = heap_layer.find();
    return layer != nullptr && layer->release_free_memory();
}

}  // namespace kvr::platform
