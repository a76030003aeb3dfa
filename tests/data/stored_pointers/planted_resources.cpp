// Holders of resources that a level load or another holder frees, with no
// row in the architecture's tables: a label that keeps a font of the movie
// library, which hands its fonts back at every level load, and a tracer
// that keeps the source vertices of the producer it hooked, which the
// producer's other users release at their first upload. The check must
// refuse both.
#include "gui/framework/font.h"
#include "render/model/geometry.h"

namespace planted {

class Label {
    kvr::Font* font_ = nullptr;
};

class Tracer {
public:
    explicit Tracer(const kvr::Geometry& source) : source_(source) {}

private:
    const kvr::Geometry& source_;
    int traced_ = 0;
};

}  // namespace planted
