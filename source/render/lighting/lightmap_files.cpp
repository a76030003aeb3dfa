// The lightmap manager's files: one TGA image a textured record, named
// "<index>_<model>", and "lightmap_positions.xml", which lists them with
// the models' world positions (text with LF inside; the archive's line
// writer ends it with CR LF). Reading them back goes through a texture
// scope over the folder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "render/atlas_sub_texture.h"
#include "render/image_files.h"
#include "render/lighting/lightmap_files.h"
#include "render/lighting/lightmap_manager.h"
#include "render/lighting/radiosity_generator.h"
#include "render/model/model.h"
#include "render/search_path.h"
#include "render/texture_scope.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/file_name_index.h"
#include "utility/files/file_writer.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {

namespace {

std::string number_text(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// One pass; false when it filled no texel (later passes would not either).
template <class Channel>
bool dilate_channels(Image& image, std::int32_t channels) {
    const std::int32_t width = image.format.width;
    const std::int32_t height = image.format.height;
    const std::size_t texel = sizeof(Channel) * static_cast<std::size_t>(channels);
    const std::vector<std::uint8_t> before = image.bytes;
    const auto at = [&](std::int32_t x, std::int32_t y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return before.data() +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                   texel;
    };
    const auto empty = [&](const std::uint8_t* data) {
        for (std::size_t i = 0; i < texel; ++i) {
            if (data[i] != 0) return false;
        }
        return true;
    };
    bool filled = false;
    std::vector<double> sums(static_cast<std::size_t>(channels));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            if (!empty(at(x, y))) continue;
            const std::uint8_t* neighbours[] = {at(x, y - 1), at(x, y + 1), at(x - 1, y), at(x + 1, y)};
            std::fill(sums.begin(), sums.end(), 0.0);
            int count = 0;
            for (const std::uint8_t* neighbour : neighbours) {
                if (empty(neighbour)) continue;
                ++count;
                for (std::int32_t c = 0; c < channels; ++c) {
                    Channel value;
                    std::memcpy(&value, neighbour + sizeof(Channel) * static_cast<std::size_t>(c),
                                sizeof value);
                    sums[static_cast<std::size_t>(c)] += static_cast<double>(value);
                }
            }
            if (count == 0) continue;
            std::uint8_t* out =
                image.bytes.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                      static_cast<std::size_t>(x)) *
                                         texel;
            for (std::int32_t c = 0; c < channels; ++c) {
                const auto value = static_cast<Channel>(sums[static_cast<std::size_t>(c)] / count);
                std::memcpy(out + sizeof(Channel) * static_cast<std::size_t>(c), &value, sizeof value);
            }
            // An average can round to all-zero: that texel stays empty.
            if (!empty(out)) filled = true;
        }
    }
    return filled;
}

}  // namespace

void dilate_image(Image& image, std::int32_t passes) {
    const std::int32_t width = image.format.width;
    const std::int32_t height = image.format.height;
    const std::int32_t texel = bytes_per_pixel(image.format.code);
    if (width < 1 || height < 1 || texel == 0 || is_block_compressed(image.format.code)) return;
    if (image.bytes.size() < static_cast<std::size_t>(image.format.byte_size())) return;
    // The float formats average as floats, the others byte by byte.
    const bool floats = image.format.code == format_a32b32g32r32f || image.format.code == 16;
    // The count comes from a script: passes stop once one fills nothing.
    for (std::int32_t pass = 0; pass < passes; ++pass) {
        const bool filled =
            floats ? dilate_channels<float>(image, texel / 4) : dilate_channels<std::uint8_t>(image, texel);
        if (!filled) break;
    }
}

void LightmapManager::save(script::idstring folder, std::int32_t passes) {
    const std::string directory = folder.text();
    std::string positions = "<lightmaps>\n";
    for (const auto& record : lightmaps_) {
        if (record->texture == nullptr) continue;
        const std::string name = record->name();
        Vector3 position;
        if (const Model* model = record->live_model()) position = model->world_position();
        positions += "\t<lightmap name=\"" + name + "\" position=\"" + number_text(position.x) + " " +
                     number_text(position.y) + " " + number_text(position.z) + "\"/>\n";
        // One image alive at a time; the texture's format is known once
        // it is prepared.
        record->texture->prepare();
        Image image = make_raw_image(record->texture->format().code, record->texture->format().width,
                                     record->texture->format().height);
        radiosity_generator_.read_back(image, *record->texture);
        dilate_image(image, passes);
        std::string failure;
        if (!write_file_whole(
                directory + "/" + name + ".tga", [&image](Archive& out) { write_tga_image(out, image); }, failure)) {
            script::warn("LightmapManager", "save: the lightmaps are not all saved: " + failure);
            return;
        }
    }
    positions += "</lightmaps>\n";
    std::string failure;
    if (!write_file_whole(
            directory + "/lightmap_positions.xml", [&positions](Archive& out) { out.write_line(positions); },
            failure))
        script::warn("LightmapManager", "save: the lightmap positions are not saved: " + failure);
    // Later look-ups by image name see the new files.
    FileNameIndex::instance().rebuild();
}

void LightmapManager::load(script::idstring folder) {
    reset();
    search_path_ = std::make_unique<SearchPath>();
    search_path_->add_directory(folder.text());
    search_path_->set_owner("the lightmaps of " + folder.text());
    texture_scope_ = std::make_unique<TextureScope>(search_path_.get(), true);
    load_missing();
}

void LightmapManager::append_load(script::idstring folder) {
    // Without a load since the last reset there is no scope to add to:
    // make one over the folder, as load would.
    if (!texture_scope_) {
        search_path_ = std::make_unique<SearchPath>();
        search_path_->add_directory(folder.text());
        texture_scope_ = std::make_unique<TextureScope>(search_path_.get(), true);
    }
    load_missing();
}

void LightmapManager::load_missing() {
    for (const auto& record : lightmaps_) {
        if (record->texture != nullptr) continue;
        Texture* const texture = texture_scope_->create_texture(script::idstring(record->name()));
        if (texture == nullptr) continue;
        record->texture = texture;
        if (const auto* atlas = texture->as_atlas_region()) {
            record->uv_offset = atlas->uv_offset();
            record->uv_scale = atlas->uv_scale();
        } else {
            record->uv_offset = {0.0f, 0.0f};
            record->uv_scale = {1.0f, 1.0f};
        }
    }
}

}  // namespace kvr
