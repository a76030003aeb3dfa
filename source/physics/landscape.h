// The landscape as physics sees it: one fixed body, "landscape_body", whose
// shape is a height field read straight from the landscape's height map
// image with the landscape renderer's formula, so that what is drawn and
// what collides agree.
//
// The terrain fills LandscapeInterface; the height field keeps the image's
// pixel pointer, so the landscape and its image must outlive the body.
//
// The grid's x runs along the engine's x and its z along the engine's -y;
// grid row 0 lies along the landscape's edge of largest y. Heights are
// bias + sample / 255 * scale, engine units.
//
// A terrain of the surfaces (render/surfaces/landscape.h) is read through a
// LandscapeLink, which registers the height field's sampler with the
// landscape, so map reloads and landscape effects reach the collisions; the
// body made for such a landscape keeps its link.
//
// Failures: create_landscape_body throws kvr::ErrorWithCStack "[Landscape]
// ..." for fewer than two samples along an axis, or more samples than the
// height map image has pixels, and leaves nothing behind. Main thread only.
#pragma once

#include <cstdint>

#include "platform/rigid_body/kit_shapes.h"
#include "render/surfaces/landscape_sampler.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace kvr {

class Body;
class Landscape;

// What physics reads of a landscape, engine units.
class LandscapeInterface {
public:
    virtual ~LandscapeInterface() = default;
    virtual void fill_sampler(LandscapeSampler& sampler, std::int32_t height_map) const = 0;
    // Extent along the first and second axis.
    virtual Vector2 size() const = 0;
    // Height samples along each axis.
    virtual Vector2 resolution() const = 0;
    virtual float minimum_height() const = 0;
    virtual float maximum_height() const = 0;
    // The translation of the landscape object's world matrix.
    virtual Vector3 world_position() const = 0;
    // The landscape object as scripts see it (a body's `landscape`).
    virtual script::ScriptValue script_value() const { return {}; }
};

class LandscapeShape final : public LandscapeSampler, public rigid_body::HeightFieldShape {
public:
    // One reference for the caller; throws as described above.
    static LandscapeShape* create(const LandscapeInterface& landscape);

    // Kit metres; no bounds test (the grid asks only for its own points).
    float height(std::int32_t x, std::int32_t z) const override {
        const auto row =
            static_cast<std::int32_t>(static_cast<float>(LandscapeSampler::height) -
                                      (static_cast<float>(rows_) - static_cast<float>(z) - 1.0f) - 1.0f);
        const std::uint8_t sample = pixels[(row * width + x) * pixel_stride + channel_offset];
        return (static_cast<float>(sample) * 0.003921569f * scale + bias) * 0.01f;
    }

private:
    LandscapeShape() = default;
    std::int32_t rows_ = 0;
};

// A surfaces landscape as physics reads it; the landscape must outlive it.
class LandscapeLink final : public LandscapeInterface {
public:
    explicit LandscapeLink(Landscape& landscape) : landscape_(landscape) {}
    // Registers the sampler, which the landscape then keeps filled.
    void fill_sampler(LandscapeSampler& sampler, std::int32_t height_map) const override;
    Vector2 size() const override;
    Vector2 resolution() const override;
    float minimum_height() const override;
    float maximum_height() const override;
    Vector3 world_position() const override;
    script::ScriptValue script_value() const override;

private:
    Landscape& landscape_;
};

// The landscape's body, out of any world and without owner; the caller owns
// it and puts it into the world (a scene model's, when its template says it
// starts active).
Body* create_landscape_body(LandscapeInterface& landscape, bool start_active = false);
// The same through a link to the landscape, which the body keeps.
Body* create_landscape_body(Landscape& landscape, bool start_active = false);

}  // namespace kvr
