#include "render/surfaces/decal_uv_animation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "xml/xml_node.h"

namespace kvr {

using script::interned;

namespace {

// Radians per degree, as the decal files' angles are converted.
constexpr float radians_per_key_degrees = 0.017453292f;

// Frames of one animation, at one a producer update: some eighteen minutes
// at 60 a second, longer than decals last. A `skip` past it asks for memory,
// not frames.
constexpr std::int64_t max_uv_animation_frames = 65536;

std::uint32_t channel(float value) {
    return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

DecalUVKey blend(const DecalUVKey& a, const DecalUVKey& b, float t) {
    const auto mix = [t](float x, float y) { return (1.0f - t) * x + t * y; };
    return {mix(a.offset_u, b.offset_u), mix(a.offset_v, b.offset_v), mix(a.size_u, b.size_u),
            mix(a.size_v, b.size_v),     mix(a.rotation, b.rotation), mix(a.red, b.red),
            mix(a.green, b.green),       mix(a.blue, b.blue),         mix(a.alpha, b.alpha)};
}

}  // namespace

DecalUVFrame DecalUVAnimation::frame_of(const DecalUVKey& key) {
    Matrix4 centre;
    centre.m[3][0] = -0.5f;
    centre.m[3][1] = -0.5f;
    Matrix4 turn;
    const float c = std::cos(key.rotation);
    const float s = std::sin(key.rotation);
    turn.m[0][0] = c;
    turn.m[0][1] = s;
    turn.m[1][0] = -s;
    turn.m[1][1] = c;
    Matrix4 scale;
    scale.m[0][0] = key.size_u;
    scale.m[1][1] = key.size_v;
    Matrix4 offset;
    offset.m[3][0] = key.offset_u;
    offset.m[3][1] = key.offset_v;
    DecalUVFrame frame;
    frame.matrix = Matrix4::multiply(Matrix4::multiply(Matrix4::multiply(centre, turn), scale), offset);
    frame.color = channel(key.alpha) << 24 | channel(key.red) << 16 | channel(key.green) << 8 | channel(key.blue);
    return frame;
}

void DecalUVAnimation::load(const XMLNode& element, float red, float green, float blue, float alpha) {
    element.read_bool(repeat, interned<"repeat">());
    DecalUVKey first;
    first.red = red;
    first.green = green;
    first.blue = blue;
    first.alpha = alpha;
    std::vector<DecalUVKey> keys{first};
    for (auto child = element.children_begin(XMLNode::element); child != element.children_end(); ++child) {
        DecalUVKey key = keys.back();
        child->read_vector2(key.offset_u, key.offset_v, interned<"offset">());
        if (child->read_float(key.rotation, interned<"rotation">())) key.rotation *= radians_per_key_degrees;
        child->read_vector2(key.size_u, key.size_v, interned<"size">());
        Vector3 color{key.red, key.green, key.blue};
        if (child->read_vector3(color, interned<"color">())) {
            key.red = color.x;
            key.green = color.y;
            key.blue = color.z;
        }
        child->read_float(key.alpha, interned<"alpha">());
        std::int32_t skip = 0;
        child->read_int(skip, interned<"skip">());
        if (skip < 0) continue;
        const std::int64_t steps = std::int64_t{skip} + 1;
        // The first of the keys is the default, dropped below.
        const std::int64_t room = max_uv_animation_frames + 1 - static_cast<std::int64_t>(keys.size());
        const std::int64_t taken = std::min(steps, room);
        const DecalUVKey previous = keys.back();
        for (std::int64_t i = 1; i <= taken; ++i) {
            keys.push_back(blend(previous, key, static_cast<float>(i) / static_cast<float>(steps)));
        }
        if (taken < steps) {
            script::warn("Decals",
                         "A uv_animation of more than " + std::to_string(max_uv_animation_frames) +
                             " frames ends there",
                         child->location_text());
            break;
        }
    }
    if (keys.size() > 1) keys.erase(keys.begin());
    frames.clear();
    frames.reserve(keys.size());
    for (const DecalUVKey& key : keys) frames.push_back(frame_of(key));
}

void DecalUVAnimationPlayer::advance() {
    if (restart_) {
        frame_ = 0;
        restart_ = false;
    } else {
        ++frame_;
    }
    const auto n = static_cast<std::int32_t>(animation_->frames.size());
    if (n == 0) return;
    if (frame_ > n) {
        if (!animation_->repeat) {
            frame_ = n + 1;  // stays past the end without counting on
            return;
        }
        frame_ = 0;
    }
    const DecalUVFrame& shown = animation_->frames[static_cast<std::size_t>(std::min(frame_, n - 1))];
    matrix = shown.matrix;
    color = shown.color;
}

}  // namespace kvr
