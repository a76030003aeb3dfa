// Texture animation of decals: a list of ready-made texture matrices that a
// decal plays one frame per producer update.
//
// A "uv_animation" element of a decal appearance is read once into a
// DecalUVAnimation, shared (SharedPtr) by every copy of the appearance. Each
// decal placed with it gets its own DecalUVAnimationPlayer, whose `matrix`
// the decal's vertex writer applies to the texture coordinates (u, v, w, 1)
// as a row vector. Playback is one frame per update, not tied to time;
// "skip" spreads a change of key over several frames. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "utility/math/math_types.h"

namespace kvr {

class XMLNode;

// One key while reading: where the texture square sits, turns and how
// large it is, and a colour (0 to 1 each).
struct DecalUVKey {
    float offset_u = 0.5f;
    float offset_v = 0.5f;
    float size_u = 1.0f;
    float size_v = 1.0f;
    float rotation = 0.0f;  // radians
    float red = 1.0f;
    float green = 1.0f;
    float blue = 1.0f;
    float alpha = 1.0f;
};

struct DecalUVFrame {
    Matrix4 matrix;
    std::uint32_t color = 0;  // ARGB
};

class DecalUVAnimation {
public:
    // Reads the element's keys; the colour is the default key's (the
    // appearance colour, 0 to 1 each). Never fails: absent attributes keep
    // the previous key's values, so the result has at least one frame. An
    // animation ends at 65536 frames, with a warning when its keys ask for
    // more.
    void load(const XMLNode& element, float red, float green, float blue, float alpha);

    // Translate by (-0.5, -0.5), turn, scale, translate by the offset.
    static DecalUVFrame frame_of(const DecalUVKey& key);

    std::vector<DecalUVFrame> frames;
    bool repeat = false;
};

class DecalUVAnimationPlayer {
public:
    explicit DecalUVAnimationPlayer(const DecalUVAnimation& animation) : animation_(&animation) {}

    // One step: the first call shows frame 0. Past the end a repeating
    // animation starts again (after showing the last frame once more); a
    // non-repeating one stays on its last frame.
    void advance();

    std::int32_t frame() const { return frame_; }

    Matrix4 matrix;
    std::uint32_t color = 0xffffffff;

private:
    const DecalUVAnimation* animation_;
    bool restart_ = true;
    std::int32_t frame_ = 0;
};

}  // namespace kvr
