// Textures as the render device sees them: a name, a format record and the
// handle the device gives a texture when it acquires it.
//
// Texture is the base of every texture kind; this file also holds
// SimpleTexture (one image producer), CubicTexture (six, face order +x, -x,
// +y, -y, +z, -z) and SimpleRenderTarget, a texture the device can draw
// into. A texture does not own its producers; they must outlive it.
//
// Ownership: a texture belongs to whoever made it. Before a texture is drawn
// it is handed to the device (RenderSystem::acquire_texture); destroying it
// tells the current device to release it. The device-resource handle is the
// device's business: it sets it when it acquires the texture and clears it
// on release. Whoever else keeps a texture across calls (a pass's bound
// source, a pool's entry, a cache keyed by its address) is a TextureHolder:
// destroying a texture tells every holder first, which drops it.
//
// SimpleTexture and CubicTexture are also persistent objects: object
// archives (model files, scene files) hold them with their image parsers.
// Records, after the name: SimpleTexture u32 reference of its image parser;
// CubicTexture six of them, in face order (0 for none). A reference to an
// object that is not an image parser is refused at finish_load. Only
// producers that are themselves archived (ImageProducer::archived_object)
// can be saved; another throws UnkownReferenceError. The persistent name and
// Texture::name are kept equal by load.
//
// Main thread only. Nothing here throws but the records' load and save.
#pragma once

#include <array>
#include <cstdint>

#include "script/class.h"
#include "utility/objects/persistent_object.h"
#include "utility/text/idstring.h"

namespace kvr {

class AtlasSubTexture;
class SimpleRenderTarget;

// Pixel format codes: 10 X8R8G8B8, 11 A8R8G8B8, 16 R32F, 18 A32B32G32R32F,
// 19 depth-stencil, 26 shadow map; 27 is a format still to be determined
// (a new render target, a texture whose image was not asked yet).
inline constexpr std::int32_t format_x8r8g8b8 = 10;
inline constexpr std::int32_t format_a8r8g8b8 = 11;
inline constexpr std::int32_t format_depth_stencil = 19;
inline constexpr std::int32_t format_undetermined = 27;

// Bytes of one pixel of a format code 0-26; 0 for 27 and for codes outside
// the table.
std::int32_t bytes_per_pixel(std::int32_t format_code);

struct TextureFormat {
    std::int32_t code = format_undetermined;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Bytes of the top level: bytes per pixel x width x height (0 for a
    // negative size).
    std::int64_t byte_size() const;

    friend bool operator==(const TextureFormat&, const TextureFormat&) = default;
};

class Texture {
public:
    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // Tells the current render device, when there is one, to release it.
    virtual ~Texture();

    const TextureFormat& format() const { return format_; }
    // Makes the image ready and takes its format: the device calls it when
    // it acquires the texture. Throws what the producers' prepare throws.
    virtual void prepare() {}

    script::idstring name;
    // The category the texture database gives it; empty when none.
    script::idstring category;
    // Set by the device that acquired the texture, cleared by its release.
    void* device_resource = nullptr;
    // Raised by the owner when the pixels change, so that the device reads
    // them again.
    std::uint32_t version = 0;

    // The texture as an archived object; null for kinds archives do not hold.
    // kind_cast on it tells the archived kinds apart.
    virtual PersistentObject* archived_object() { return nullptr; }
    const PersistentObject* archived_object() const { return const_cast<Texture*>(this)->archived_object(); }
    // The texture as a render target; null for other kinds.
    virtual SimpleRenderTarget* as_render_target() { return nullptr; }
    const SimpleRenderTarget* as_render_target() const {
        return const_cast<Texture*>(this)->as_render_target();
    }
    // The texture as a region of an atlas page; null for other kinds.
    virtual const AtlasSubTexture* as_atlas_region() const { return nullptr; }

protected:
    TextureFormat format_;
};

// Keeps textures that other owners destroy. Every live holder is told as
// each texture is destroyed, before its memory goes, and forgets it there:
// it compares the address only, since the texture's derived parts are gone
// by then. A holder whose own members destroy textures as it goes calls
// stop_holding first, so that it is never told while half destroyed.
class TextureHolder {
public:
    TextureHolder(const TextureHolder&) = delete;
    TextureHolder& operator=(const TextureHolder&) = delete;
    // Drops every pointer to the texture, which is being destroyed.
    virtual void texture_destroyed(const Texture* texture) = 0;

protected:
    TextureHolder();
    virtual ~TextureHolder();
    void stop_holding();

private:
    bool holding_ = true;
};

class GeneralImageParser;
class ImageProducer;

// A 2D texture fed by one image producer; its format is 27 until prepared.
class SimpleTexture : public Class<SimpleTexture, PersistentObject, Texture> {
public:
    static constexpr std::uint32_t class_id = 0x072b4d37;
    // Without a producer, as archives make it.
    SimpleTexture() = default;
    explicit SimpleTexture(ImageProducer* producer) : producer_(producer) {}
    void prepare() override;
    ImageProducer* producer() const { return producer_; }

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    // Refuses a reference that did not resolve to an image parser.
    void finish_load() override;
    PersistentObject* archived_object() override { return this; }

private:
    ImageProducer* producer_ = nullptr;
    // While loading: the parser the record names, and its reference id.
    GeneralImageParser* loaded_ = nullptr;
    std::uint32_t loaded_id_ = 0;
};

// A cube texture fed by six image producers, face order +x, -x, +y, -y, +z,
// -z; the format is the first face's.
class CubicTexture : public Class<CubicTexture, PersistentObject, Texture> {
public:
    static constexpr std::uint32_t class_id = 0x2c5d6201;
    static constexpr int face_count = 6;
    // The ending of each face's image name, in face order.
    static constexpr const char* face_suffixes[face_count] = {"_xp", "_xn", "_yp", "_yn", "_zp", "_zn"};

    // Without faces, as archives make it.
    CubicTexture() = default;
    explicit CubicTexture(const std::array<ImageProducer*, face_count>& faces) : faces_(faces) {}
    void prepare() override;
    ImageProducer* face(int index) const { return faces_[static_cast<std::size_t>(index)]; }

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    // Refuses references that did not resolve to image parsers.
    void finish_load() override;
    PersistentObject* archived_object() override { return this; }

private:
    std::array<ImageProducer*, face_count> faces_{};
    std::array<GeneralImageParser*, face_count> loaded_{};
    std::array<std::uint32_t, face_count> loaded_ids_{};
};

// The texture an archived object is: a SimpleTexture or a CubicTexture, else
// null (also for null).
Texture* texture_of(PersistentObject* object);

// A texture that can be drawn into. Binding it for drawing sets `drawn`;
// `disable_clear` asks the device not to clear it with its layer;
// `null_color` marks a stand-in colour target that takes nothing, so the
// card draws depth alone (a shadow map's where the card offers one).
class SimpleRenderTarget : public Texture {
public:
    SimpleRenderTarget(script::idstring target_name, std::int32_t format_code, std::int32_t width,
                       std::int32_t height);

    SimpleRenderTarget* as_render_target() override { return this; }

    void resize(std::int32_t width, std::int32_t height);
    void set_format_code(std::int32_t code) { format_.code = code; }

    bool disable_clear = false;
    bool drawn = false;
    bool null_color = false;
};

// A render target whose size follows another texture's, scaled (at least
// one pixel a side); follow() takes the source's current size.
class DependentRenderTarget : public SimpleRenderTarget {
public:
    DependentRenderTarget(script::idstring target_name, std::int32_t format_code, const Texture* source_texture,
                          float width_scale, float height_scale)
        : SimpleRenderTarget(target_name, format_code, 0, 0),
          source(source_texture),
          w_scale(width_scale),
          h_scale(height_scale) {
        follow();
    }
    // Resizes when the source's size changed; true then.
    bool follow();

    const Texture* source;
    float w_scale;
    float h_scale;
};

}  // namespace kvr
