// lightmap_atlas MAPS SET_FOLDER SET_NAME
//
// Packs the lightmaps that a bake saved into MAPS (the images that its
// "lightmap_positions.xml" lists, in its order) onto one atlas page, and
// writes the page (SET_FOLDER/<SET_NAME>_page.tga) with the texture set
// that lists each map as a region of it (SET_FOLDER/tdb_texture_set.xml,
// docs/texture_sets.md). A level that puts the set into its texture scope
// loads its lightmaps from the page with their placement.
//
// Each map keeps a border of two texels, copies of its edge, so that
// filtering at its edge reads its own texels and not its neighbours'. The
// maps go onto shelves, tallest first; the page's sides are powers of two,
// so each region's offset and scale are exact fractions. Exits 0 once
// written, 1 on an error (said why), 2 on wrong usage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system/install_system.h"
#include "render/image.h"
#include "render/image_files.h"
#include "utility/files/Archive.h"

namespace {

constexpr std::int32_t border = 2;
constexpr std::int32_t largest_page = 4096;

struct Map {
    std::string name;
    kvr::Image image;
    // Where its texels start on the page.
    std::int32_t x = 0;
    std::int32_t y = 0;
};

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) throw std::runtime_error("[lightmap_atlas] Cannot read " + path.string());
    if (bytes.empty()) throw std::runtime_error("[lightmap_atlas] Cannot read " + path.string());
    return bytes;
}

// The lightmap names of the positions file, in its order.
std::vector<std::string> lightmap_names(const std::filesystem::path& maps) {
    const std::string text = read_bytes(maps / "lightmap_positions.xml");
    static const std::regex entry("<lightmap name=\"([^\"<>&/\\\\]+)\"");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    if (names.empty())
        throw std::runtime_error("[lightmap_atlas] " + (maps / "lightmap_positions.xml").string() +
                                 " lists no lightmap");
    return names;
}

kvr::Image read_map(const std::filesystem::path& path) {
    const std::string bytes = read_bytes(path);
    kvr::Image image =
        kvr::read_tga_image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), path.string());
    if (image.format.code != kvr::format_a8r8g8b8 && image.format.code != kvr::format_x8r8g8b8)
        throw std::runtime_error("[lightmap_atlas] " + path.string() + " is not a 32-bit image");
    if (image.format.width < 1 || image.format.height < 1 ||
        image.bytes.size() < static_cast<std::size_t>(image.format.byte_size()))
        throw std::runtime_error("[lightmap_atlas] " + path.string() + " holds no texels");
    return image;
}

std::int32_t power_of_two_at_least(std::int32_t n) {
    std::int32_t p = 1;
    while (p < n) p *= 2;
    return p;
}

// Shelves of the given width, tallest maps first; the height they take.
std::int32_t place(std::vector<Map*>& order, std::int32_t width) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t shelf = 0;
    for (Map* map : order) {
        const std::int32_t w = map->image.format.width + 2 * border;
        const std::int32_t h = map->image.format.height + 2 * border;
        if (x + w > width) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        map->x = x + border;
        map->y = y + border;
        x += w;
        shelf = std::max(shelf, h);
    }
    return y + shelf;
}

// The page's texel at (x, y) takes the map's nearest texel.
void copy_onto(const Map& map, kvr::Image& page) {
    const std::int32_t w = map.image.format.width;
    const std::int32_t h = map.image.format.height;
    for (std::int32_t y = -border; y < h + border; ++y) {
        for (std::int32_t x = -border; x < w + border; ++x) {
            const std::int32_t sx = std::clamp(x, 0, w - 1);
            const std::int32_t sy = std::clamp(y, 0, h - 1);
            const std::size_t from = (static_cast<std::size_t>(sy) * w + sx) * 4;
            const std::size_t to =
                (static_cast<std::size_t>(map.y + y) * page.format.width + (map.x + x)) * 4;
            std::copy_n(map.image.bytes.begin() + static_cast<std::ptrdiff_t>(from), 4,
                        page.bytes.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("[lightmap_atlas] Cannot write " + path.string());
}

void pack(const std::filesystem::path& maps, const std::filesystem::path& set_folder,
          const std::string& set_name) {
    std::vector<Map> all;
    for (const std::string& name : lightmap_names(maps))
        all.push_back({name, read_map(maps / (name + ".tga"))});
    std::vector<Map*> order;
    std::int64_t area = 0;
    std::int32_t widest = 0;
    for (Map& map : all) {
        order.push_back(&map);
        const std::int64_t w = map.image.format.width + 2 * border;
        const std::int64_t h = map.image.format.height + 2 * border;
        area += w * h;
        widest = std::max(widest, static_cast<std::int32_t>(w));
    }
    std::stable_sort(order.begin(), order.end(), [](const Map* a, const Map* b) {
        return a->image.format.height > b->image.format.height;
    });
    // The narrowest power-of-two width whose shelves come out no taller than wide.
    std::int32_t width = power_of_two_at_least(widest);
    std::int32_t height = 0;
    for (;; width *= 2) {
        if (width > largest_page)
            throw std::runtime_error("[lightmap_atlas] the maps do not fit a page of " +
                                     std::to_string(largest_page) + " texels a side");
        height = power_of_two_at_least(place(order, width));
        if (height <= width && static_cast<std::int64_t>(width) * height >= area) break;
    }
    kvr::Image page;
    page.format = {kvr::format_a8r8g8b8, width, height};
    page.bytes.assign(static_cast<std::size_t>(page.format.byte_size()), 0);
    std::string set = "<texture_set name=\"" + set_name + "\">\n\t<atlas name=\"" + set_name + "_page\">\n";
    for (const Map& map : all) {
        copy_onto(map, page);
        set += "\t\t<texture name=\"" + map.name + "\" uv_offset=\"" + number(double(map.x) / width) + " " +
               number(double(map.y) / height) + "\" uv_scale=\"" +
               number(double(map.image.format.width) / width) + " " +
               number(double(map.image.format.height) / height) + "\"/>\n";
    }
    set += "\t</atlas>\n</texture_set>\n";
    Archive out("page", new kvr::MemoryDataStore, 0, 0, true);
    if (!kvr::write_tga_image(out, page))
        throw std::runtime_error("[lightmap_atlas] the page cannot be written");
    const auto* store = static_cast<const kvr::MemoryDataStore*>(out.store());
    std::filesystem::create_directories(set_folder);
    write_file(
        set_folder / (set_name + "_page.tga"),
        std::string(reinterpret_cast<const char*>(store->data()), static_cast<std::size_t>(out.size())));
    write_file(set_folder / "tdb_texture_set.xml", set);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = argc == 4 ? argv[3] : "";
    if (argc != 4 || name.empty() || name.find_first_of("\"<>&/\\") != std::string::npos) {
        std::fputs("usage: lightmap_atlas MAPS SET_FOLDER SET_NAME\n", stderr);
        return 2;
    }
    kvr::platform::install_system();
    try {
        pack(argv[1], argv[2], name);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", kvr::error_text(error).c_str());
        return 1;
    }
}
