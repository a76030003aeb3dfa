// The light search written straight on Bullet, the yardstick of
// light_search_bench.cpp: every box a proxy of one btDbvtBroadphase, lights
// and objects in two collision groups that pair only with each other, so
// that the broadphase's pair cache holds the same light-object pairs as the
// culling manager's sort-and-sweep. Benchmark use only; main thread.
#pragma once

#include <cstddef>
#include <memory>

namespace bench::raw_bullet {

// A box as minimum then maximum corner.
struct Box {
    float min[3];
    float max[3];
};

class PairScene {
public:
    PairScene(const Box* lights, std::size_t light_count, const Box* objects, std::size_t object_count);
    ~PairScene();
    // Moves every proxy to its box (as a frame that moved everything does)
    // and lets the broadphase bring its pairs up to date; answers their
    // number.
    std::size_t update(const Box* lights, const Box* objects);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace bench::raw_bullet
