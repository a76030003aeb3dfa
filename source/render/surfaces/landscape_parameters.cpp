#include "render/surfaces/landscape_parameters.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "render/image_cache.h"
#include "render/surfaces/texture_loader.h"
#include "render/texture.h"
#include "script/interned_name.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

namespace parameters_xml {

using script::idstring;
using script::interned;

const idstring unique_data("unique_data");
const idstring size("size");
const idstring min_height("min_height");
const idstring max_height("max_height");
const idstring render_template("render_template");
const idstring heightmap("heightmap");
const idstring colormap("colormap");
const idstring patch_resolution("patch_resolution");
const idstring lod("lod");
const idstring lod_threshold("lod_threshold");
const idstring texture("texture");
const idstring static_maps("static_maps");
const idstring effects("effects");
const idstring scatter("scatter");
const idstring map("map");
const idstring channel("channel");
const idstring type("type");
const idstring file("file");
const idstring tiling("tiling");
const idstring cubemap("cubemap");
const idstring volumemap("volumemap");
const idstring default_colormap("default");
// The stand-in's name when the height map has the usual one.
const idstring default_colormap_aside("default_colormap");

// The material channels in channel order.
const idstring channels[LandscapeParameters::channel_count] = {
    interned<"diffuse_texture">(),           interned<"diffuse_texture_2">(),
    interned<"self_illumination_texture">(), interned<"opacity_texture">(),
    interned<"bump_normal_texture">(),       interned<"distorsion_texture">(),
    interned<"reflection_texture">(),        interned<"ambient_texture">(),
    interned<"specular_texture">(),          interned<"glossiness_texture">(),
    interned<"specular_level_texture">(),    interned<"filter_color_texture">(),
    interned<"refraction_texture">(),        interned<"displacement_texture">(),
};

}  // namespace parameters_xml

bool power_of_two(std::int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

std::unique_ptr<LandscapeParameters> LandscapeParameters::create(const SearchPath* search_path) {
    return std::make_unique<LandscapeParameters>(search_path);
}

LandscapeParameters::LandscapeParameters(const SearchPath* search_path)
    : dynamic_maps(std::make_shared<ImageCache>(search_path)),
      static_maps(std::make_shared<ImageCache>(search_path)),
      texture_loader(std::make_shared<TextureLoader>(search_path)) {}

LandscapeParameters::LandscapeParameters(const LandscapeParameters& other)
    : render_template(other.render_template),
      min_height(other.min_height),
      max_height(other.max_height),
      size(other.size),
      map_size(other.map_size),
      patch_world_size(other.patch_world_size),
      cell_size(other.cell_size),
      patch_resolution(other.patch_resolution),
      lod(other.lod),
      lod_threshold(other.lod_threshold),
      dynamic_maps(other.unique_data ? std::shared_ptr<ImageCache>(other.dynamic_maps->deep_copy())
                                     : other.dynamic_maps),
      static_maps(other.static_maps),
      heightmap(other.heightmap),
      colormap(other.colormap),
      texture_loader(other.texture_loader),
      textures(other.textures),
      tiling(other.tiling),
      effects(other.effects),
      scatter(other.scatter),
      unique_data(other.unique_data) {}

LandscapeParameters::~LandscapeParameters() = default;

std::int32_t LandscapeParameters::channel_of(script::idstring name) {
    const auto* begin = std::begin(parameters_xml::channels);
    const auto* found = std::find(begin, std::end(parameters_xml::channels), name);
    return found == std::end(parameters_xml::channels) ? -1 : static_cast<std::int32_t>(found - begin);
}

CachedImage* LandscapeParameters::heightmap_image() const { return dynamic_maps->find(heightmap); }

CachedImage* LandscapeParameters::colormap_image() const { return dynamic_maps->find(colormap); }

bool LandscapeParameters::fail(const XMLNode& element, const std::string& reason) {
    failure_ = "[LandscapeParameters] " + element.location_text() + ": " + reason;
    return false;
}

bool LandscapeParameters::parse(const XMLNode& element) {
    namespace x = parameters_xml;
    failure_.clear();
    element.read_bool(unique_data, x::unique_data);
    // A value that is given but refused (not wholly finite numbers, said by
    // the reader) ends the parse as a value out of range does.
    const auto given_and_refused = [&element](bool read, script::idstring name) {
        return !read && element.has_parameter_id(name);
    };
    const bool size_refused = given_and_refused(element.read_vector2(size.x, size.y, x::size), x::size);
    const bool min_refused = given_and_refused(element.read_float(min_height, x::min_height), x::min_height);
    const bool max_refused = given_and_refused(element.read_float(max_height, x::max_height), x::max_height);
    const bool heights_refused = min_refused || max_refused;
    element.read_id(render_template, x::render_template);
    // The patches, the body and every query divide by the size and scale by
    // the heights: values the maths cannot take end the parse.
    if (size_refused || !(size.x > 0.0f && size.y > 0.0f && std::isfinite(size.x) && std::isfinite(size.y)))
        return fail(element, "\"size\" must be positive");
    if (heights_refused || !std::isfinite(min_height) || !std::isfinite(max_height))
        return fail(element, "\"min_height\" and \"max_height\" must be numbers");
    // Pixel value 255 stands at min_height + max_height.
    if (!std::isfinite(min_height + max_height))
        return fail(element, "\"min_height\" + \"max_height\" is no finite height");

    if (!element.read_id(heightmap, x::heightmap)) return fail(element, "a landscape needs a \"heightmap\"");
    const CachedImage* height = dynamic_maps->get_image(heightmap, format_a8r8g8b8);
    if (height == nullptr) return fail(element, "height map " + heightmap.text() + ": " + dynamic_maps->last_error());
    if (height->width < 2 || height->height < 2)
        return fail(element, "height map " + heightmap.text() + " is smaller than 2 x 2 pixels");
    map_size = {static_cast<float>(height->width), static_cast<float>(height->height)};

    // Patches read a colour for every height pixel: a map that cannot give
    // one gives way to a white one. That one is never the height map (a
    // crate's colour stamp would write heights).
    const bool named = element.read_id(colormap, x::colormap);
    const CachedImage* colours = named ? dynamic_maps->get_image(colormap, format_a8r8g8b8) : nullptr;
    if (colours == nullptr || colours->width != height->width || colours->height != height->height) {
        if (colours != nullptr) dynamic_maps->remove(colormap);
        colormap = heightmap != x::default_colormap ? x::default_colormap : x::default_colormap_aside;
        if (CachedImage* made = dynamic_maps->find(colormap); made == nullptr ||
                                                              made->width != height->width ||
                                                              made->height != height->height) {
            dynamic_maps->remove(colormap);
            made = dynamic_maps->create_image(colormap, format_a8r8g8b8, height->width, height->height);
            std::fill(made->pixels.begin(), made->pixels.end(), std::uint8_t{255});
        }
    }

    const bool resolution_refused =
        given_and_refused(element.read_vector2(patch_resolution.x, patch_resolution.y, x::patch_resolution),
                          x::patch_resolution);
    const bool representable = !resolution_refused && patch_resolution.x >= 2.0f &&
                               patch_resolution.x <= max_patch_resolution && patch_resolution.y >= 2.0f &&
                               patch_resolution.y <= max_patch_resolution;
    const auto resolution = representable ? static_cast<std::int32_t>(patch_resolution.x) : 0;
    if (!representable || !power_of_two(resolution) || resolution < 2 || resolution > max_patch_resolution ||
        static_cast<std::int32_t>(patch_resolution.y) != resolution)
        return fail(element, "\"patch_resolution\" must be one power of two from 2 to 128 for both axes");
    const auto patches_along = [resolution](std::int32_t pixels) {
        return (std::int64_t{pixels} + resolution - 1) / resolution;
    };
    if (const std::int64_t patches = patches_along(height->width) * patches_along(height->height);
        patches > max_patch_count)
        return fail(element, "height map " + heightmap.text() + " cut by \"patch_resolution\" " +
                                 std::to_string(resolution) + " makes " + std::to_string(patches) +
                                 " patches, more than the " + std::to_string(max_patch_count) +
                                 " a landscape takes");

    patch_world_size = {size.x / ((map_size.x - 1.0f) / patch_resolution.x),
                        size.y / ((map_size.y - 1.0f) / patch_resolution.y)};
    cell_size = {patch_world_size.x / patch_resolution.x, patch_world_size.y / patch_resolution.y};

    if (element.read_bool(lod, x::lod) && lod)
        read_finite_float(element, lod_threshold, x::lod_threshold, "Landscape");

    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        const script::idstring tag = child.name_id();
        if (tag == x::texture) {
            if (!read_texture(child)) return false;
        } else if (tag == x::static_maps) {
            for (auto map = child.children_begin(XMLNode::element); map != child.children_end(); ++map) {
                script::idstring file;
                if ((*map)->name_id() != x::map || !(*map)->read_id(file, x::file)) continue;
                if (static_maps->get_image(file, format_a8r8g8b8) == nullptr)
                    return fail(**map, "map " + file.text() + ": " + static_maps->last_error());
            }
        } else if (tag == x::effects) {
            effects.load(child);
        } else if (tag == x::scatter) {
            if (std::optional<ScatterEntry> entry = read_scatter(child)) scatter.push_back(std::move(*entry));
        }
    }
    return true;
}

bool LandscapeParameters::read_texture(const XMLNode& element) {
    namespace x = parameters_xml;
    script::idstring channel;
    script::idstring type;
    script::idstring file;
    Vector2 repeat;
    if (!element.read_id(channel, x::channel) || !element.read_id(type, x::type) || !element.read_id(file, x::file) ||
        !element.read_vector2(repeat.x, repeat.y, x::tiling))
        return fail(element, "a texture needs \"channel\", \"type\", \"file\" and \"tiling\"");
    const std::int32_t number = channel_of(channel);
    if (number < 0) return fail(element, channel.text() + " is no material channel");
    const TextureLoader::Kind kind = type == x::cubemap     ? TextureLoader::Kind::cube
                                     : type == x::volumemap ? TextureLoader::Kind::volume
                                                            : TextureLoader::Kind::plain;
    const auto at = static_cast<std::size_t>(number);
    textures[at] = texture_loader->create_texture(file, kind);
    tiling[at] = {1.0f / repeat.x, -1.0f / repeat.y, 0.0f};
    return true;
}

}  // namespace kvr
