// The radiosity debug view: which of the generator's textures is shown,
// and saving it as an image file.
#include <string>

#include "render/image_files.h"
#include "render/lighting/lighting_handlers.h"
#include "render/lighting/radiosity_generator.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/file_writer.h"

namespace kvr {

void RadiosityGenerator::set_debug_view(const std::string& name) {
    Texture* shown = debug_texture_;
    if (name == "renderer_target") {
        if (renderer_) shown = renderer_->render_target();
    } else if (name == "lightmap") {
        shown = lightmap_texture_;
    } else if (name == "average_luminance") {
        const auto index = static_cast<std::size_t>(debug_average_luminance_index_);
        if (debug_average_luminance_index_ >= 0 && index < reduction_chain_.size())
            shown = reduction_chain_[index].get();
    }
    show_debug_texture(shown);
}

void RadiosityGenerator::show_debug_texture(Texture* texture) {
    debug_texture_ = texture;
    if (debug_bitmap_ && debug_bitmap_->shown() != texture) debug_bitmap_->show(texture);
}

void RadiosityGenerator::render_debug_view(RenderDevice* device) {
    if (debug_view_active_ && debug_texture_ != nullptr && debug_bitmap_ && device != nullptr)
        debug_bitmap_->render(device);
}

void RadiosityGenerator::set_debug_average_luminance_index(std::int32_t index) {
    debug_average_luminance_index_ = index;
    set_debug_view("average_luminance");
}

void RadiosityGenerator::save_debug_view(const std::string& path) {
    if (debug_texture_ == nullptr) return;
    debug_texture_->prepare();
    const TextureFormat format = debug_texture_->format();
    Image image = make_raw_image(format.code, format.width, format.height);
    read_back(image, *debug_texture_);
    std::string failure;
    // Only 8-bit colour goes into a TGA; a float target leaves the file empty.
    const auto write = [&](Archive& out) {
        if (format.code == 10 || format.code == format_a8r8g8b8) write_tga_image(out, image);
    };
    if (!write_file_whole(path, write, failure))
        script::warn("RadiosityGenerator", "save_debug_view: the view is not saved: " + failure);
}

}  // namespace kvr
