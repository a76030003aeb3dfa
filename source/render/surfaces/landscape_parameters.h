// What a `landscape` element of a level or scene-model file describes: world
// size and height range, the height and colour maps, patch resolution and
// level of detail, material textures with their tiling, extra image maps
// and landscape effects.
//
//   <landscape name="ground" heightmap="hill" colormap="hill_colours" size="2560 2560"
//              min_height="0" max_height="500" patch_resolution="32" lod="true"
//              lod_threshold="100" render_template="Landscape" unique_data="false">
//     <texture channel="diffuse_texture" type="plain" file="grass" tiling="4 8"/>
//     <static_maps><map file="crater"/></static_maps>
//     <effects><crate name="crater" heightmap="crater" colormap="scorch"/></effects>
//   </landscape>
//
// Heights: pixel byte b (byte 0 of the height map's 4-byte pixels) stands
// for min_height + max_height x b / 255; the maps are turned into 4-byte
// A8R8G8B8 pixels when their files hold fewer bytes a pixel. A missing or
// mis-sized colour map is replaced by a generated one named "default"
// (white; "default_colormap" when the height map is named "default").
// `scatter` children become scatter entries (landscape_scatter.h); a faulty
// one is dropped silently.
//
// A parsed object shares its image caches and textures with its copies
// (each landscape's manager), unless "unique_data" gives each copy its own
// deep copy of the height and colour maps; the caches live as long as their
// last holder. Main thread only.
//
// Failures: parse answers false, leaving what it read, and failure() gives
// "[LandscapeParameters] <file>(<line>): <reason>": a size that is not
// positive, heights that are not numbers or whose top (min_height +
// max_height) is none, no "heightmap", a
// height map that does not load or is smaller than 2 x 2 pixels, a patch
// resolution that is not the same power of two from 2 to 128 on both axes,
// an incomplete `texture` or one of no channel, a `map` that does not load.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/surfaces/landscape_effects.h"
#include "render/surfaces/landscape_scatter.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

struct CachedImage;
class ImageCache;
class SearchPath;
class Texture;
class TextureLoader;
class XMLNode;

class LandscapeParameters {
public:
    static constexpr std::size_t channel_count = 14;
    static constexpr std::int32_t max_patch_resolution = 128;
    // Every patch is an object of its own, drawn every frame: a large map
    // cut into small patches would ask for more memory than the machine
    // has. 512 x 512 patches take the largest map at the default resolution.
    static constexpr std::int64_t max_patch_count = std::int64_t{512} * 512;

    // Defaults; the caches and the texture loader read over the search path
    // (the owner's; it must outlive them), none: names are paths.
    static std::unique_ptr<LandscapeParameters> create(const SearchPath* search_path);
    explicit LandscapeParameters(const SearchPath* search_path);
    // The copy rules above; the effects are cloned.
    LandscapeParameters(const LandscapeParameters& other);
    LandscapeParameters& operator=(const LandscapeParameters&) = delete;
    virtual ~LandscapeParameters();

    bool parse(const XMLNode& element);
    const std::string& failure() const { return failure_; }

    // The images (null before a successful parse).
    CachedImage* heightmap_image() const;
    CachedImage* colormap_image() const;
    // Channel number of a channel name ("diffuse_texture" 0 ...), -1 for none.
    static std::int32_t channel_of(script::idstring name);

    script::idstring render_template;
    float min_height = 0.0f;
    float max_height = 500.0f;
    Vector2 size{1000.0f, 1000.0f};
    Vector2 map_size;
    Vector2 patch_world_size;
    Vector2 cell_size;
    Vector2 patch_resolution{32.0f, 32.0f};
    bool lod = false;
    float lod_threshold = 100.0f;
    std::shared_ptr<ImageCache> dynamic_maps;
    std::shared_ptr<ImageCache> static_maps;
    script::idstring heightmap;
    script::idstring colormap;
    std::shared_ptr<TextureLoader> texture_loader;
    std::array<Texture*, channel_count> textures{};
    // Per channel (1 / tiling x, -1 / tiling y, 0).
    std::array<Vector3, channel_count> tiling{};
    LandscapeEffectManager effects;
    // The `scatter` entries that parsed, in document order.
    std::vector<ScatterEntry> scatter;
    bool unique_data = false;

private:
    bool fail(const XMLNode& element, const std::string& reason);
    bool read_texture(const XMLNode& element);

    std::string failure_;
};

}  // namespace kvr
