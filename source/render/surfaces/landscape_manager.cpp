#include "render/surfaces/landscape_manager.h"

#include <algorithm>

#include "render/image_cache.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_patch.h"
#include "render/surfaces/landscape_sampler.h"

namespace kvr {

LandscapeSampler::~LandscapeSampler() {
    if (registered_with != nullptr) registered_with->unregister_sampler(this);
}

LandscapeManager::LandscapeManager(Landscape& landscape, const LandscapeParameters& parameters)
    : LandscapeParameters(parameters), landscape_(landscape) {
    effects.attach(&landscape, this);
}

LandscapeManager::~LandscapeManager() {
    for (const auto& [sampler, keeps] : samplers_) sampler->registered_with = nullptr;
}

void LandscapeManager::fill_sampler(LandscapeSampler& sampler) const {
    const CachedImage& heights = *heightmap_image();
    sampler.pixels = heights.pixels.data();
    sampler.pixel_stride = heights.bytes_per_pixel;
    sampler.width = heights.width;
    sampler.height = heights.height;
    sampler.channel_offset = 0;
    sampler.bias = min_height;
    sampler.scale = max_height;
}

std::int32_t LandscapeManager::register_sampler(LandscapeSampler* sampler, std::int32_t keeps_own_data) {
    if (sampler == nullptr) return static_cast<std::int32_t>(samplers_.size());
    if (keeps_own_data == 0) fill_sampler(*sampler);
    // A sampler follows one landscape at a time.
    if (sampler->registered_with != nullptr) sampler->registered_with->unregister_sampler(sampler);
    sampler->registered_with = this;
    samplers_.emplace_back(sampler, keeps_own_data);
    return static_cast<std::int32_t>(samplers_.size());
}

void LandscapeManager::unregister_sampler(LandscapeSampler* sampler) {
    std::erase_if(samplers_, [sampler](const auto& entry) { return entry.first == sampler; });
    sampler->registered_with = nullptr;
}

void LandscapeManager::reload_static_maps() { static_maps->reload(); }

void LandscapeManager::reload_dynamic_maps() {
    // Sizes stay: the patches were cut for them.
    dynamic_maps->reload(true);
    landscape_.invalidate_patches();
    for (const auto& [sampler, keeps] : samplers_) {
        if (keeps == 0) fill_sampler(*sampler);
    }
}

}  // namespace kvr
