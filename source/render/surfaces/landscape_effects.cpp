#include "render/surfaces/landscape_effects.h"

#include <algorithm>
#include <cmath>

#include "render/image_cache.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_manager.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

namespace effects_xml {

const script::idstring name("name");
const script::idstring crate("crate");
const script::idstring heightmap("heightmap");
const script::idstring colormap("colormap");

}  // namespace effects_xml

}  // namespace

LandscapeEffectManager::LandscapeEffectManager() = default;

LandscapeEffectManager::LandscapeEffectManager(const LandscapeEffectManager& other) {
    for (const auto& [name, effect] : other.effects_) effects_.emplace(name, effect->clone(this));
}

LandscapeEffectManager::~LandscapeEffectManager() = default;

bool LandscapeEffectManager::load(const XMLNode& element) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        script::idstring name;
        if (!child.read_id(name, effects_xml::name) || effects_.count(name) != 0) continue;
        if (child.name_id() != effects_xml::crate) continue;
        auto effect = std::make_unique<CrateEffect>(this);
        if (effect->load(child)) effects_.emplace(name, std::move(effect));
    }
    return true;
}

void LandscapeEffectManager::attach(Landscape* landscape, LandscapeManager* manager) {
    landscape_ = landscape;
    manager_ = manager;
}

const LandscapeEffectManager::Effect* LandscapeEffectManager::find(script::idstring name) const {
    const auto found = effects_.find(name);
    return found != effects_.end() ? found->second.get() : nullptr;
}

bool LandscapeEffectManager::apply(script::idstring name, const LandscapeEffectParameters& parameters,
                                   const LandscapeEffectContext& context) {
    const auto found = effects_.find(name);
    if (found == effects_.end() || landscape_ == nullptr || manager_ == nullptr) return false;
    const Vector3 local = Vector3::transform(parameters.position, landscape_->inverse_world());
    const Vector2 size = manager_->size;
    const Vector2 cell = manager_->cell_size;
    const float column = (local.x + size.x / 2.0f) / cell.x;
    // Image row 0 lies on the landscape's +y edge.
    const float row = manager_->map_size.y - (local.y + size.y / 2.0f) / cell.y - 1.0f;
    found->second->apply(column, row, context);
    return true;
}

// ---- CrateEffect ----

std::unique_ptr<LandscapeEffectManager::Effect> LandscapeEffectManager::CrateEffect::clone(
    LandscapeEffectManager* owner) const {
    auto copy = std::make_unique<CrateEffect>(owner);
    copy->colormap_ = colormap_;
    copy->heightmap_ = heightmap_;
    return copy;
}

bool LandscapeEffectManager::CrateEffect::load(const XMLNode& element) {
    return element.read_id(heightmap_, effects_xml::heightmap) && element.read_id(colormap_, effects_xml::colormap);
}

void LandscapeEffectManager::CrateEffect::apply(float column, float row, const LandscapeEffectContext& context) {
    LandscapeManager& manager = *owner_->manager();
    const CachedImage* stamp = manager.static_maps->find(heightmap_);
    const CachedImage* paint = manager.static_maps->find(colormap_);
    CachedImage* heights = manager.heightmap_image();
    CachedImage* colours = manager.colormap_image();
    // Stamps read 4-byte pixels of both images, over the same rectangle.
    if (stamp == nullptr || paint == nullptr || heights == nullptr || colours == nullptr ||
        stamp->bytes_per_pixel != 4 || paint->bytes_per_pixel != 4 || heights->bytes_per_pixel != 4 ||
        colours->bytes_per_pixel != 4 || paint->width < stamp->width || paint->height < stamp->height)
        return;
    if (!std::isfinite(column) || !std::isfinite(row) || std::abs(column) > 1e8f || std::abs(row) > 1e8f) return;

    const std::int32_t w = stamp->width;
    const std::int32_t h = stamp->height;
    std::int32_t x0 = static_cast<std::int32_t>(column) - w / 2;
    std::int32_t y0 = static_cast<std::int32_t>(row) - h / 2;
    std::int32_t x1 = x0 + w;
    std::int32_t y1 = y0 + h;
    const float range = manager.max_height - manager.min_height;
    const float scaled = range != 0.0f ? context.point.z / range * 255.0f : 0.0f;
    const auto level = static_cast<std::int32_t>(std::isfinite(scaled) ? std::clamp(scaled, -65536.0f, 65536.0f) : 0.0f);

    std::int32_t source_x = 0;
    std::int32_t source_y = 0;
    if (x0 < 0) {
        source_x = -x0;
        x0 = 0;
    }
    if (y0 < 0) {
        source_y = -y0;
        y0 = 0;
    }
    x1 = std::min(x1, heights->width);
    y1 = std::min(y1, heights->height);
    if (x0 >= x1 || y0 >= y1) return;

    for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t x = x0; x < x1; ++x) {
            const std::int32_t sx = source_x + x - x0;
            const std::int32_t sy = source_y + y - y0;
            const std::uint8_t* s = stamp->pixel(sx, sy);
            std::uint8_t* d = heights->pixel(x, y);
            // A raise past the top stays at the top rather than wrapping
            // round into a pit.
            const std::int32_t changed = std::min(d[0] + (((s[0] - 127) * level) >> 7), 255);
            d[0] = d[2] >= changed ? d[2] : static_cast<std::uint8_t>(changed);
            d[3] = s[3];

            const std::uint8_t* c = paint->pixel(sx, sy);
            std::uint8_t* e = colours->pixel(x, y);
            const std::int32_t a = c[3];
            for (int k = 0; k < 3; ++k) e[k] = static_cast<std::uint8_t>((c[k] * a + e[k] * (255 - a)) >> 8);
            e[3] = 0;
        }
    }
    owner_->landscape()->refresh_patches(x0, y0, x1, y1);
}

}  // namespace kvr
