#include "render/video_texture_pool.h"

#include <algorithm>

#include "render/render_system.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

namespace {

using script::idstring;

const idstring tag_video_texture_pool("video_texture_pool");
const idstring tag_texture("texture");
const idstring attribute_width("width");
const idstring attribute_height("height");
const idstring attribute_count("count");
const idstring video_texture_name("video_texture");

constexpr XMLFileReader reader("VideoTexturePool");

}  // namespace

VideoTexture::VideoTexture(std::int32_t width, std::int32_t height) {
    name = video_texture_name;
    format_ = {format_x8r8g8b8, width, height};
    pixels_.resize(static_cast<std::size_t>(format_.byte_size()));
}

void VideoTexture::update() {
    if (movie_ == nullptr || !movie_->advance()) return;
    // A movie larger than the texture (never borrowed so, but attach allows
    // it) must not write past the pixels.
    if (movie_->width() > format_.width || movie_->height() > format_.height) return;
    movie_->copy_frame(pixels_.data(), format_.width * 4);
    ++version;
}

void VideoTexture::remove_hidden_user(const void* user) {
    const auto found = std::find(hidden_users_.begin(), hidden_users_.end(), user);
    if (found != hidden_users_.end()) hidden_users_.erase(found);
}

VideoTexturePoolFile parse_video_texture_pool(const XMLNode& root, const std::string& file) {
    reader.expect_root(root, tag_video_texture_pool, file, "video texture pool");
    VideoTexturePoolFile parsed;
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const XMLNode& element = **it;
        if (element.name_id() != tag_texture) continue;
        const VideoTexturePoolFile::Size size{
            reader.number(element, attribute_width, 1, VideoTexturePool::max_texture_size, 0, true),
            reader.number(element, attribute_height, 1, VideoTexturePool::max_texture_size, 0, true)};
        const std::int32_t count =
            reader.number(element, attribute_count, 1, VideoTexturePool::max_textures, 1, false);
        if (parsed.textures.size() + static_cast<std::size_t>(count) > VideoTexturePool::max_textures)
            reader.fail(element.location_text() + ": more than " +
                        std::to_string(VideoTexturePool::max_textures) + " textures");
        parsed.textures.insert(parsed.textures.end(), static_cast<std::size_t>(count), size);
    }
    return parsed;
}

VideoTexturePool::VideoTexturePool() = default;

VideoTexturePool::~VideoTexturePool() = default;

bool VideoTexturePool::load(const std::string& file) {
    XMLParser parser;
    if (!XMLFileReader::try_load(parser, file)) return false;
    const XMLReadCheck check("VideoTexturePool");
    const VideoTexturePoolFile parsed = parse_video_texture_pool(parser.root, file);
    check.report(parser.root);
    if (textures_.size() + parsed.textures.size() > static_cast<std::size_t>(max_textures))
        reader.fail(file + ": more than " + std::to_string(max_textures) + " textures");
    for (const VideoTexturePoolFile::Size& size : parsed.textures) {
        textures_.push_back(std::make_unique<VideoTexture>(size.width, size.height));
        if (RenderSystem* system = RenderSystem::instance()) system->acquire_texture(textures_.back().get());
    }
    return true;
}

VideoTexture* VideoTexturePool::acquire(VideoStream* movie) {
    if (movie == nullptr) return nullptr;
    VideoTexture* best = nullptr;
    std::int64_t best_area = 0;
    for (const auto& texture : textures_) {
        const TextureFormat& format = texture->format();
        if (texture->movie() != nullptr || format.width < movie->width() || format.height < movie->height())
            continue;
        const std::int64_t area = static_cast<std::int64_t>(format.width) * format.height;
        if (best == nullptr || area < best_area) {
            best = texture.get();
            best_area = area;
        }
    }
    if (best != nullptr) best->attach(movie);
    return best;
}

void VideoTexturePool::release(VideoTexture* texture) {
    for (const auto& own : textures_) {
        if (own.get() != texture) continue;
        own->attach(nullptr);
        own->hidden_users_.clear();
        own->set_sound_device(nullptr);
    }
}

void VideoTexturePool::update() {
    for (const auto& texture : textures_) {
        if (texture->movie() == nullptr) continue;
        if (paused_) texture->movie()->set_paused(false);
        texture->update();
    }
    paused_ = false;
}

void VideoTexturePool::pause() {
    for (const auto& texture : textures_) {
        if (texture->movie() != nullptr) texture->movie()->set_paused(true);
    }
    paused_ = true;
}

}  // namespace kvr
