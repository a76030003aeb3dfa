// The World's record of one level landscape, complete wherever the World's
// members are made or destroyed (world.cpp) and where landscapes are loaded
// (world_surfaces.cpp).
#pragma once

#include <memory>

#include "game/world/world.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_parameters.h"

namespace kvr {
class Body;
}  // namespace kvr

struct World::LevelLandscape {
    std::unique_ptr<kvr::LandscapeParameters> parameters;
    std::unique_ptr<kvr::Landscape> landscape;
    kvr::Body* body = nullptr;
};
