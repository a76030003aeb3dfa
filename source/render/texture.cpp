#include "render/texture.h"

#include <algorithm>
#include <vector>

#include "render/general_image_parser.h"
#include "render/image.h"
#include "render/render_system.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

// Bytes per pixel of the format codes 0-26.
constexpr std::int32_t pixel_bytes[] = {1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 4, 4, 1, 2,
                                        2, 2, 4, 8, 16, 4, 1, 1, 1, 1, 1, 1, 4};

// The reference id of an archived image producer; 0 for none. A producer
// that archives do not hold cannot be saved.
std::uint32_t producer_id(ImageProducer* producer, ReferenceMap& references, script::idstring texture) {
    if (producer == nullptr) return 0;
    PersistentObject* archived = producer->archived_object();
    if (archived == nullptr) {
        throw UnkownReferenceError("[Texture] " + texture.text() +
                                   ": its image producer is not an archived object");
    }
    return references.id_of(archived, false);
}

// The live holders, in the order they came. Never freed: a texture may
// still go in the process's last static destructors.
std::vector<TextureHolder*>& texture_holders() {
    static auto* const list = new std::vector<TextureHolder*>();
    return *list;
}

[[noreturn]] void refuse_producer(const Texture& texture) {
    throw std::runtime_error("[Texture] " + texture.name.text() +
                             ": an image reference is not an image parser");
}

}  // namespace

Texture* texture_of(PersistentObject* object) {
    if (auto* simple = kind_cast<SimpleTexture>(object)) return simple;
    if (auto* cube = kind_cast<CubicTexture>(object)) return cube;
    return nullptr;
}

std::int32_t bytes_per_pixel(std::int32_t format_code) {
    if (format_code < 0 || format_code >= static_cast<std::int32_t>(std::size(pixel_bytes))) return 0;
    return pixel_bytes[format_code];
}

std::int64_t TextureFormat::byte_size() const {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::int64_t>(bytes_per_pixel(code)) * width * height;
}

TextureHolder::TextureHolder() { texture_holders().push_back(this); }

TextureHolder::~TextureHolder() { stop_holding(); }

void TextureHolder::stop_holding() {
    if (!holding_) return;
    holding_ = false;
    std::erase(texture_holders(), this);
}

Texture::~Texture() {
    // By index: the list may change while a holder is told.
    const std::vector<TextureHolder*>& list = texture_holders();
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->texture_destroyed(this);
    if (RenderSystem* system = RenderSystem::instance()) system->release_texture(this);
}

void SimpleTexture::prepare() {
    if (producer_ == nullptr) return;
    producer_->prepare();
    format_ = producer_->image_format();
}

void SimpleTexture::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    Texture::name = PersistentObject::name();
    loaded_id_ = read_value<std::uint32_t>(archive);
    references.request_ref(loaded_id_, &loaded_);
}

void SimpleTexture::save(Archive& archive, ReferenceMap& references) const {
    archive.write_string(Texture::name.text());
    write_value(archive, producer_id(producer_, references, Texture::name));
}

void SimpleTexture::finish_load() {
    if (loaded_id_ != 0 && loaded_ == nullptr) refuse_producer(*this);
    producer_ = loaded_;
}

void CubicTexture::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    Texture::name = PersistentObject::name();
    for (std::size_t i = 0; i < loaded_.size(); ++i) {
        loaded_ids_[i] = read_value<std::uint32_t>(archive);
        references.request_ref(loaded_ids_[i], &loaded_[i]);
    }
}

void CubicTexture::save(Archive& archive, ReferenceMap& references) const {
    archive.write_string(Texture::name.text());
    for (ImageProducer* face : faces_) write_value(archive, producer_id(face, references, Texture::name));
}

void CubicTexture::finish_load() {
    for (std::size_t i = 0; i < loaded_.size(); ++i) {
        if (loaded_ids_[i] != 0 && loaded_[i] == nullptr) refuse_producer(*this);
        faces_[i] = loaded_[i];
    }
}

void CubicTexture::prepare() {
    for (ImageProducer* face : faces_) {
        if (face != nullptr) face->prepare();
    }
    if (faces_[0] != nullptr) format_ = faces_[0]->image_format();
}

SimpleRenderTarget::SimpleRenderTarget(script::idstring target_name, std::int32_t format_code, std::int32_t width,
                                       std::int32_t height) {
    name = target_name;
    format_ = {format_code, width, height};
}

void SimpleRenderTarget::resize(std::int32_t width, std::int32_t height) {
    format_.width = width;
    format_.height = height;
}

bool DependentRenderTarget::follow() {
    if (source == nullptr) return false;
    const auto scaled = [](std::int32_t size, float scale) {
        return std::max(1, static_cast<std::int32_t>(static_cast<float>(size) * scale));
    };
    const std::int32_t width = scaled(source->format().width, w_scale);
    const std::int32_t height = scaled(source->format().height, h_scale);
    if (width == format().width && height == format().height) return false;
    resize(width, height);
    return true;
}

}  // namespace kvr
