// The script handles of an effect instance's scriptable passes: every pass
// a plain ModifierScriptInterface (its material copy and visibility); the
// clipper's also edits its polyline, the model pass's sets its model and
// the image reader's reads back pixels.
//
// The instance's handle owns them and deletes them with the instance, after
// which scripts see them as destroyed. The pass must outlive its handle,
// which it does: both go with the instance. Main thread only; members
// raise the script binding's errors for bad arguments and nothing else.
#pragma once

#include <cstdint>
#include <string_view>

#include "render/lighting/texture_generator.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace tg {

class ClipperGeometry;
class ImageReaderModifier;
class ModelGeometry;

class TextureEffectInstanceInterface::ModifierScriptInterface
    : public kvr::Class<TextureEffectInstanceInterface::ModifierScriptInterface, kvr::script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x25656b3f;
    static constexpr std::string_view script_name = "ModifierScriptInterface";
    static void register_members(kvr::script::MemberSet& set);

    explicit ModifierScriptInterface(Modifier& modifier) : pass(modifier) {}

    // The pass's material copy, or null.
    kvr::Material* material() const { return pass.material; }
    bool visibility() const { return pass.visible; }
    void set_visibility(bool on) { pass.visible = on; }

    Modifier& pass;
};

using ModifierScriptInterface = TextureEffectInstanceInterface::ModifierScriptInterface;

class ClipperScriptInterface : public kvr::Class<ClipperScriptInterface, ModifierScriptInterface> {
public:
    static constexpr std::uint32_t class_id = 0x765834f0;
    static constexpr std::string_view script_name = "ClipperScriptInterface";
    static void register_members(kvr::script::MemberSet& set);

    ClipperScriptInterface(Modifier& modifier, ClipperGeometry& clipper)
        : kvr::Class<ClipperScriptInterface, ModifierScriptInterface>(modifier), geometry(clipper) {}

    // Empties the polyline: the pass then draws nothing.
    void clear();
    // Appends a clip-space point.
    void add_point(const kvr::Vector3& point);

    ClipperGeometry& geometry;
};

class ModelScriptInterface : public kvr::Class<ModelScriptInterface, ModifierScriptInterface> {
public:
    static constexpr std::uint32_t class_id = 0x54b778ec;
    static constexpr std::string_view script_name = "ModelScriptInterface";
    static void register_members(kvr::script::MemberSet& set);

    ModelScriptInterface(Modifier& modifier, ModelGeometry& model)
        : kvr::Class<ModelScriptInterface, ModifierScriptInterface>(modifier), geometry(model) {}

    // The first argument's model becomes the pass's; no argument, or one
    // that holds no model, leaves the pass drawing nothing.
    void set_model(const kvr::script::ArgumentList& arguments);

    ModelGeometry& geometry;
};

class ImageReaderScriptInterface : public kvr::Class<ImageReaderScriptInterface, ModifierScriptInterface> {
public:
    static constexpr std::uint32_t class_id = 0x6448309b;
    static constexpr std::string_view script_name = "ImageReaderScriptInterface";
    static void register_members(kvr::script::MemberSet& set);

    ImageReaderScriptInterface(Modifier& modifier, ImageReaderModifier& reader)
        : kvr::Class<ImageReaderScriptInterface, ModifierScriptInterface>(modifier), reader_pass(reader) {}

    // 0 without a source.
    std::int32_t width() const;
    std::int32_t height() const;
    kvr::Vector3 get_pixel(std::int32_t x, std::int32_t y) const;

    ImageReaderModifier& reader_pass;
};

}  // namespace tg
