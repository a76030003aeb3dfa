// The C heap, behind a narrow interface: the heap that the platform's
// libraries allocate from (the drawing driver and its shader compiler, the
// sound library, the video codecs). The engine's own objects live in its
// allocators (utility/memory/allocator.h), not here.
//
// Those libraries free much of what they allocate in bursts (the drawing
// driver while it compiles shaders and sets up a level's first frames), and
// the heap keeps what it freed until it is asked: the engine asks where it
// knows a burst has ended (its start-up, a level load). The platform's system
// role implements the layer over the C library (platform/system/heap.cpp)
// and installs it at start-up, where it also sets the heap up for the
// engine. Any thread may call.
//
// Unlike the other layers, the call below is a request the process may go
// without: with no layer installed (a program without the system role) it
// trims only the engine's pools.
#pragma once

namespace kvr::platform {

// Hands the C heap's free memory back to the system, in every arena, as far
// as whole pages of it are free, and the memory of the engine's pools' free
// pages (allocators::release_free_pages). True when some went back. It walks the
// heap (well under a millisecond in the demo), so callers ask once a burst
// of work, never each frame.
bool release_free_heap_memory();

// What the platform implements: the call above, as it describes it.
class HeapLayer {
public:
    virtual bool release_free_memory() = 0;

protected:
    ~HeapLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
HeapLayer* install_heap_layer(HeapLayer* layer);

}  // namespace kvr::platform
