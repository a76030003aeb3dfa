// Render layers: the ordered stages in which a queued scene is drawn.
//
// In queued mode the device files each atom in the layer whose id equals the
// atom's render layer, and at the end of the scene draws the layers in list
// order: it binds the layer's targets (by name, from its table of named
// render targets; a layer that names none draws into whatever is bound),
// clears with the layer's flags, sorts the layer's atoms by its sort mode,
// draws them and runs the layer's callbacks.
//
// The five default layers, in drawing order: "background" (id 0, no sort),
// "ambient" (id 1, by template), "transparent" (id 2, back to front),
// "overlay" (id 4, back to front), "additive" (id 3, no sort).
//
// Plain data; main thread only. Callbacks are not owned.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {

class RenderDevice;
struct RenderLayer;

// Sorting inside a layer; atoms of equal keys keep the order in which they
// were handed over.
enum class LayerSortMode : std::int32_t {
    none = 0,           // as handed over
    front_to_back = 1,  // rising sort depth
    back_to_front = 2,  // falling sort depth
    by_template = 3,    // grouped by render template (in the order the templates were made), then front to back
};

// Clear flags of RenderDevice::clear and of layers.
inline constexpr std::uint32_t clear_surface = 1;
inline constexpr std::uint32_t clear_depth = 2;
inline constexpr std::uint32_t clear_stencil = 4;

// Words separated by '|': "surface" (1), "depth" (2), "stencil" (4); other
// words add nothing.
std::uint32_t parse_clear_flags(std::string_view text);

// Runs after its layer is drawn (unless the device's layer callbacks are
// disabled).
class RenderLayerCallback {
public:
    virtual ~RenderLayerCallback() = default;
    virtual void after_layer(RenderDevice& device, const RenderLayer& layer) = 0;
};

struct RenderLayer {
    static constexpr int max_targets = 4;

    script::idstring name;
    std::int32_t id = 0;
    LayerSortMode sort_mode = LayerSortMode::none;
    // Names of the colour targets for slots 0-3; empty names leave a slot as
    // it is. When every name is empty the layer keeps the bound targets.
    std::array<script::idstring, max_targets> targets{};
    // Empty: the bound depth-stencil surface stays.
    script::idstring depth_target;
    std::uint32_t clear_flags = 0;
    std::vector<RenderLayerCallback*> callbacks;
};

// The five default layers, in drawing order.
std::vector<RenderLayer> default_render_layers();

}  // namespace kvr
