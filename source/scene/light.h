// Lights: scene nodes that light a scene.
//
// A light has a kind (omni, spot, directional, clipped omni, ambient cube),
// a colour with an intensity multiplier, an on/off switch, a far range, two
// spot angles (radians), a word of property flags, an optional projection
// texture and six ambient-cube colours. Its position and direction are those
// of its world matrix. The render side reads the fields every frame through
// the plain accessors below; code that changes colour, multiplier, far range
// or the switch raises the change counter (raise_change_counter) when it
// wants the derived values recomputed.
//
// Derived values: final colour (rgb = colour x multiplier, alpha 1 when
// enabled, 0 when not), far range squared, its inverse (0 for a zero
// square) and the brightness ((r + g + b) x alpha of the final colour).
// apply_animation derives them whenever the change counter differs from the
// counter of the last derivation; a new light (counters 1 and 0) derives at
// its first update.
//
// Animation channels (animation/animatable.h): 2 colour (unless a script set
// the colour), 3 multiplier, 4 far range, 5 and 6 the spot angles; each
// evaluated channel raises the change counter, so an animated light derives
// every update.
//
// Record, after the scene node's: enabled (1 byte), kind (u32), the marker
// 0x12ffa0c1 (read, not checked), colour (4 floats), a reserved float, far
// range, spot start, spot end (floats) and the property flags (u32): 45
// bytes. Multiplier, final colour, projection texture and ambient-cube sides
// are not stored, and finish_load resets the flags to 4: the scene files set
// them afterwards.
//
// Properties text: the kind word ("omni", "spot", "directional",
// "clipped_omni", "ambient_cube") and "specular", "shadow_caster",
// "soft_shadow_caster" for the flags, joined by "|". Writing one splits at
// "|" and only adds: flags accumulate, the last kind word wins, unknown words
// are ignored ("shadowcaster" is read as "shadow_caster").
//
// Ownership: a light belongs to whoever made it (a scene, a scene model, an
// effect pool or an object database); light sets only point at it. Its
// destructor tells the render system's device to forget it. The projection
// texture is not owned. Scripts see "<Light>" with the node's members and
// the light's (light_members.cpp).
//
// Main thread only. load fails with the archive's and the node's errors;
// nothing else here throws but allocation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scene/object_3d.h"
#include "script/class.h"
#include "utility/math/color.h"

namespace kvr {

class XMLNode;

class Texture;

class Light : public Class<Light, Object3D> {
public:
    static constexpr std::uint32_t class_id = 0xffa13b80;
    static constexpr std::string_view script_name = "Light";
    // The node's members, then the light's.
    static void register_members(script::MemberSet& set);

    // Kinds.
    static constexpr std::int32_t omni = 1;
    static constexpr std::int32_t spot = 2;
    static constexpr std::int32_t directional = 3;
    static constexpr std::int32_t clipped_omni = 4;
    static constexpr std::int32_t ambient_cube = 5;

    // Property flags; a new light holds 4, a value without a word or reader.
    static constexpr std::uint32_t shadow_caster = 2;
    static constexpr std::uint32_t specular = 8;
    static constexpr std::uint32_t soft_shadow_caster = 64;
    static constexpr std::uint32_t default_properties = 4;

    static constexpr int ambient_cube_side_count = 6;
    static constexpr std::uint32_t record_marker = 0x12ffa0c1;

    // Its update derives colour and ranges from what scripts set, moved or not.
    Light() { keep_updating_when_still(); }
    // A fresh node, then copy(other).
    Light(const Light& other);
    Light& operator=(const Light&) = delete;
    // Retires it when nobody did (on_retire).
    ~Light() override;

    Clonable* clone() const override { return new Light(*this); }
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    // The node's, then the flags become 4.
    void finish_load() override;
    void apply_animation() override;

    // The node's copy, then every field of the light, derived values,
    // counters, projection texture and ambient-cube sides included.
    void copy(const Light& from);

    // Recomputes the derived values now.
    void derive();

    // The properties text; "" for a kind outside 1-5 without flags.
    std::string properties() const;
    void set_properties(const std::string& text);

    // Script-facing accessors.
    // The colour's r, g, b.
    Vector3 color() const { return {color_.r, color_.g, color_.b}; }
    // Each component clamped to 0..1 (NaN kept); from now on the animated
    // colour channel no longer drives the colour. Raises the change counter.
    void set_color(const Vector3& rgb);
    Vector3 final_color() const { return {final_color_.r, final_color_.g, final_color_.b}; }
    float far_range() const { return far_range_; }
    // Raises the change counter.
    void set_far_range(float range);
    // Degrees; stored in radians. The setters raise nothing.
    float spot_angle_start() const;
    float spot_angle_end() const;
    void set_spot_angle_start(float degrees);
    void set_spot_angle_end(float degrees);
    bool enable() const { return enabled_; }
    // Raises the change counter.
    void set_enable(bool on);
    // Sides 0-5; another index stores nothing and reads (0, 0, 0).
    void set_ambient_cube_side(int side, const Vector3& rgb);
    Vector3 ambient_cube_side(int side) const;

    // What the render side and the loaders read and write.
    std::int32_t kind() const { return kind_; }
    void set_kind(std::int32_t kind) { kind_ = kind; }
    float multiplier() const { return multiplier_; }
    void set_multiplier(float multiplier) { multiplier_ = multiplier; }
    const Color& rgba() const { return color_; }
    void set_rgba(const Color& color) { color_ = color; }
    const Color& final_rgba() const { return final_color_; }
    float reserved() const { return reserved_; }
    float spot_start_radians() const { return spot_start_; }
    float spot_end_radians() const { return spot_end_; }
    void set_spot_radians(float start, float end) {
        spot_start_ = start;
        spot_end_ = end;
    }
    float far_range_squared() const { return far_range_squared_; }
    float inverse_far_range_squared() const { return inverse_far_range_squared_; }
    float brightness() const { return brightness_; }
    std::uint32_t property_flags() const { return properties_; }
    void set_property_flags(std::uint32_t flags) { properties_ = flags; }
    bool enabled() const { return enabled_; }
    Texture* projection_texture() const { return projection_texture_; }
    void set_projection_texture(Texture* texture) { projection_texture_ = texture; }
    // Side 0-5 with its alpha; another index reads (0, 0, 0, 0) and
    // stores nothing.
    Color ambient_cube_color(int side) const;
    void set_ambient_cube_color(int side, const Color& rgba);
    // Handed to shaders while the light is the scene's shadow light.
    const Matrix4& shadow_projection() const { return shadow_projection_; }
    void set_shadow_projection(const Matrix4& m) { shadow_projection_ = m; }

    std::uint32_t change_counter() const { return change_counter_; }
    std::uint32_t derived_counter() const { return derived_counter_; }
    void raise_change_counter() { ++change_counter_; }
    bool color_set_by_script() const { return color_set_by_script_; }

protected:
    // The node's end, then the render system forgets the light.
    void on_retire() override;

private:
    // The ranges and brightness; the final colour is left as it is.
    void derive_ranges();

    std::int32_t kind_ = omni;
    float multiplier_ = 1.0f;
    Color color_{1.0f, 1.0f, 1.0f, 1.0f};
    Color final_color_{0.0f, 0.0f, 0.0f, 1.0f};
    float reserved_ = 0.0f;
    float far_range_ = 5000.0f;
    float spot_start_ = 1.0471976f;
    float spot_end_ = 1.2217305f;
    float far_range_squared_ = 0.0f;
    float inverse_far_range_squared_ = 0.0f;
    float brightness_ = 0.0f;
    std::uint32_t properties_ = default_properties;
    bool enabled_ = true;
    std::uint32_t change_counter_ = 1;
    std::uint32_t derived_counter_ = 0;
    bool color_set_by_script_ = false;
    Texture* projection_texture_ = nullptr;
    std::array<Color, ambient_cube_side_count> ambient_cube_ = {Color{0, 0, 0, 0}, Color{0, 0, 0, 0},
                                                                Color{0, 0, 0, 0}, Color{0, 0, 0, 0},
                                                                Color{0, 0, 0, 0}, Color{0, 0, 0, 0}};
    Matrix4 shadow_projection_;
};

// The words of a scene's light type: set_properties' and the projections.
std::vector<std::string_view> light_type_words();
// Says each word of the element's light-type attribute ("|" between
// words) that is not among `known`, where it is written (a reader ignores
// such a word).
void warn_unknown_light_words(const XMLNode& element, script::idstring attribute, std::string_view component,
                              const std::vector<std::string_view>& known);

}  // namespace kvr
