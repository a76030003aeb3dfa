// One landscape of the level with what it was made from and its fixed
// body (world_surfaces.cpp). Complete wherever the World is built or
// destroyed, since it holds them.
#pragma once

#include <memory>

#include "game/world/world.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_parameters.h"

struct World::LevelLandscape {
    std::unique_ptr<kvr::LandscapeParameters> parameters;
    std::unique_ptr<kvr::Landscape> landscape;
    kvr::Body* body = nullptr;
};
