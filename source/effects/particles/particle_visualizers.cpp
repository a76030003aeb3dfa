#include "effects/particles/particle_visualizers.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "animation/controller_xml.h"
#include "animation/step_bezier_controllers.h"
#include "effects/effect_handlers.h"
#include "effects/particles/light_visualizer.h"
#include "script/interned_name.h"
#include "utility/text/ascii.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr::EffectClasses {

using script::idstring;
using script::interned;

namespace {

constexpr float two_pi = 6.2831855f;
// More frames than any texture holds; beyond it a file asks for memory
// rather than frames.
constexpr std::int32_t max_uv_frames = 65536;
// Slower than this, the last frames' times would not be finite.
constexpr float least_uv_fps = static_cast<float>(max_uv_frames) / std::numeric_limits<float>::max();

std::map<idstring, VisualizerParser>& visualizer_kinds() {
    static std::map<idstring, VisualizerParser> kinds = [] {
        std::map<idstring, VisualizerParser> built_in;
        built_in[interned<"halo">()] = [](const XMLNode& element, ParticleEffect& effect) {
            auto halo = std::make_unique<HaloVisualizer>();
            halo->load(element, effect.manager());
            return std::unique_ptr<Visualizer>(std::move(halo));
        };
        built_in[interned<"unit_spawner">()] = [](const XMLNode& element, ParticleEffect&) {
            auto spawner = std::make_unique<UnitSpawnVisualizer>();
            spawner->load(element);
            return std::unique_ptr<Visualizer>(std::move(spawner));
        };
        built_in[interned<"light">()] = [](const XMLNode& element, ParticleEffect&) {
            auto light = std::make_unique<LightVisualizer>();
            light->load(element);
            return std::unique_ptr<Visualizer>(std::move(light));
        };
        return built_in;
    }();
    return kinds;
}

// A size: "param" and a point number from 1, or a Vector2 (point -1).
void read_size(const XMLNode& data, idstring name, Vector2& size, std::int32_t& point) {
    const std::string* text = data.find_parameter(name, nullptr);
    if (text == nullptr) return;
    if (text->compare(0, 5, "param") == 0) {
        point = param_point_index(*text);
        return;
    }
    data.read_vector2(size.x, size.y, name);
    point = -1;
}

// "+x", "-x", "+y" or "-y"; anything else is the fallback.
Vector2 step_direction(const XMLNode& element, idstring name, std::string_view fallback) {
    const std::string* text = element.find_parameter(name, nullptr);
    const std::string_view value = text != nullptr ? std::string_view(*text) : fallback;
    if (value == "+x") return {1.0f, 0.0f};
    if (value == "-x") return {-1.0f, 0.0f};
    if (value == "+y") return {0.0f, 1.0f};
    if (value == "-y") return {0.0f, -1.0f};
    return fallback == "+x" ? Vector2{1.0f, 0.0f} : Vector2{0.0f, 1.0f};
}

const XMLNode* child_named(const XMLNode& element, idstring name) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() == name) return *it;
    }
    return nullptr;
}

// Speeds and angles of an effect file's numbers near the largest float
// overflow a float as they are multiplied and summed. A speed is held at
// the float range; an angle past it is the same turn wrapped to one turn
// (worked out in double, where the product of two floats is exact).
float finite_speed(double radians_per_second) {
    constexpr double most = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(radians_per_second, -most, most));
}

float finite_angle(double radians) {
    const auto angle = static_cast<float>(radians);
    return std::isfinite(angle) ? angle : static_cast<float>(std::fmod(radians, 2.0 * 3.141592653589793));
}

std::uint8_t low_byte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xff); }

// Some component is not zero (a NaN is not): the bits beyond the signs,
// in place of four compares that each test for a NaN.
bool has_orientation(const GQuat& o) {
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    return ((bits(o.x) | bits(o.y) | bits(o.z) | bits(o.w)) & 0x7fffffffu) != 0;
}

// What every quad of a halo without curves, frames or normals shares.
struct PlainHalo {
    Vector2 origo;
    Vector2 uv_min;
    Vector2 uv_max;
    std::uint32_t rgb;
};

// The quads of the active particles [first, end), each assigned its own
// index, of such a halo, written from out on; returns the end of what it
// wrote. The quads are the general loop's, field for field: the position's
// bits copied with the origo's x beside them, and the words every quad
// shares written as one.
BillboardQuad* gather_plain_quads(const PlainHalo& halo, const Particle* particles, std::size_t first,
                                  std::size_t end, float t, const Vector2* sizes, const float* spins,
                                  const std::uint8_t* opacities, BillboardQuad* out) {
    static_assert(sizeof(BillboardQuad) == 64 && offsetof(BillboardQuad, origo) == 12 &&
                  offsetof(BillboardQuad, uv_min) == 20 && offsetof(BillboardQuad, uv_max) == 28 &&
                  offsetof(BillboardQuad, size) == 36 && offsetof(BillboardQuad, angle) == 44 &&
                  offsetof(BillboardQuad, color) == 48 && offsetof(BillboardQuad, normal) == 52);
    static_assert(offsetof(Particle, velocity) == offsetof(Particle, world_position) + 12);
    const __m128 position_lanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 origo_x = _mm_set_ps(halo.origo.x, 0.0f, 0.0f, 0.0f);
    const __m128 second = _mm_set_ps(halo.uv_max.x, halo.uv_min.y, halo.uv_min.x, halo.origo.y);
    const float uv_max_y = halo.uv_max.y;
    const std::uint32_t rgb = halo.rgb;
    for (std::size_t i = first; i < end; ++i) {
        const Particle& p = particles[i];
        if (!p.active(t)) continue;
        const float angle = has_orientation(p.orientation)
                                ? p.orientation.angle()
                                : finite_angle(static_cast<double>(t - p.start_time) * spins[i]);
        auto* const words = reinterpret_cast<float*>(out);
        // Position and the origo's x; the origo's y, uv_min and uv_max's x.
        _mm_storeu_ps(words, _mm_or_ps(_mm_and_ps(_mm_loadu_ps(&p.world_position.x), position_lanes), origo_x));
        _mm_storeu_ps(words + 4, second);
        out->uv_max.y = uv_max_y;
        out->size = sizes[i];
        out->angle = angle;
        // The colour and a zero normal.
        const std::uint32_t color = rgb | static_cast<std::uint32_t>(opacities[i]) << 24;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out->color),
                         _mm_cvtsi32_si128(static_cast<std::int32_t>(color)));
        ++out;
    }
    return out;
}

}  // namespace

std::vector<Vector2> uv_frame_sequence(Vector2 frame_start, Vector2 frame_size, Vector2 primary, Vector2 secondary,
                                       std::int32_t num_frames) {
    const Vector2 step{frame_size.x * primary.x, frame_size.y * primary.y};
    const Vector2 row_step{frame_size.x * secondary.x, frame_size.y * secondary.y};
    std::vector<Vector2> frames;
    frames.reserve(static_cast<std::size_t>(std::max(num_frames, 0)));
    Vector2 o = frame_start;
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < num_frames; ++k) {
        frames.push_back(o);
        o = {o.x + step.x, o.y + step.y};
        ++n;
        const auto outside = [](float v) { return v < 0.0f || v >= 1.0f; };
        if (outside(o.x) || outside(o.y)) {
            o = {o.x + row_step.x - static_cast<float>(n) * step.x, o.y + row_step.y - static_cast<float>(n) * step.y};
            n = 0;
        }
    }
    return frames;
}

void add_visualizer_kind(idstring type, VisualizerParser parser) { visualizer_kinds()[type] = std::move(parser); }

std::unique_ptr<Visualizer> create_visualizer(idstring type, const XMLNode& element, ParticleEffect& effect) {
    const auto& kinds = visualizer_kinds();
    const auto found = kinds.find(type);
    if (found != kinds.end()) return found->second(element, effect);
    std::vector<std::string_view> known;
    for (const auto& entry : kinds) known.push_back(entry.first.text());
    warn_data_value("Effects", element, interned<"type">(),
                    "is no kind of visualizer; the visualizer is left out", known);
    element.mark_tree_read();
    return nullptr;
}

// --- Halos.

HaloVisualizer::HaloVisualizer() = default;
HaloVisualizer::~HaloVisualizer() = default;

void HaloVisualizer::load(const XMLNode& element, EffectManager& manager) {
    std::string image;
    std::string image_place;
    std::int32_t blend = 2;
    std::int32_t alignment = 0;
    idstring render_template;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        const idstring name = child.name_id();
        if (name == interned<"data">()) {
            if (child.read_string(image, interned<"image">()))
                image_place = data_value_place(child, interned<"image">()).text();
            blend = billboard_blend(child);
            alignment = billboard_alignment(child, interned<"billboard_type">(), true);
            use_normal = alignment == 2 || alignment == 3;
            child.read_id(render_template, interned<"render_template">());
            read_size(child, interned<"size">(), size_min, size_min_point);
            if (child.has_parameter_id(interned<"size">())) {
                size_max = size_min;
                size_max_point = size_min_point;
            }
            read_size(child, interned<"size_min">(), size_min, size_min_point);
            read_size(child, interned<"size_max">(), size_max, size_max_point);
            bool uniform = uniform_size;
            if (child.read_bool(uniform, interned<"uniform_size">())) uniform_size = uniform;
            std::int32_t opacity = 0;
            // Opacities are bytes: past 0 to 255 they would wrap.
            const NumberRange<std::int32_t> byte_range{0, 255};
            if (child.read_int(opacity, interned<"opacity">(), byte_range))
                opacity_min = opacity_max = low_byte(opacity);
            if (child.read_int(opacity, interned<"opacity_min">(), byte_range))
                opacity_min = low_byte(opacity);
            if (child.read_int(opacity, interned<"opacity_max">(), byte_range))
                opacity_max = low_byte(opacity);
            float turns = 0.0f;
            if (child.read_float(turns, interned<"rotation_speed">()))
                rotation_speed_min = rotation_speed_max = finite_speed(static_cast<double>(turns) * two_pi);
            if (child.read_float(turns, interned<"rotation_speed_min">()))
                rotation_speed_min = finite_speed(static_cast<double>(turns) * two_pi);
            if (child.read_float(turns, interned<"rotation_speed_max">()))
                rotation_speed_max = finite_speed(static_cast<double>(turns) * two_pi);
            child.read_vector2(origo.x, origo.y, interned<"origo">());
        } else if (name == interned<"uv_animation">() || name == interned<"uv_anim">() ||
                   name == interned<"uv_randomizer">()) {
            frame_start = {0.0f, 0.0f};
            frame_size = {0.5f, 0.5f};
            num_frames = 1;
            child.read_vector2(frame_start.x, frame_start.y, interned<"frame_start">());
            child.read_vector2(frame_size.x, frame_size.y, interned<"frame_size">());
            // A count: outside 0 to the most a sequence holds it is said,
            // and the one frame kept.
            child.read_int(num_frames, interned<"num_frames">(), NumberRange<std::int32_t>{0, max_uv_frames});
            const std::vector<Vector2> frames =
                uv_frame_sequence(frame_start, frame_size, step_direction(child, interned<"primary_step_direction">(), "+y"),
                                  step_direction(child, interned<"secondary_step_direction">(), "+x"), num_frames);
            if (name == interned<"uv_randomizer">()) {
                uv_frames.insert(uv_frames.end(), frames.begin(), frames.end());
                continue;
            }
            float fps = 1.0f;
            bool loop = true;
            // Frames at times a clock reaches: a rate of 0 or below is said and
            // one frame a second kept.
            child.read_float(fps, interned<"fps">(), NumberRange<float>{least_uv_fps, std::numeric_limits<float>::max()});
            child.read_bool(loop, interned<"loop">());
            auto animation = std::make_unique<StepVector2Controller>();
            for (std::size_t k = 0; k < frames.size(); ++k) animation->set_key(static_cast<float>(k) / fps, frames[k]);
            animation->keys().set_cycle(loop);
            uv_animation = std::move(animation);
        } else if (name == interned<"opacity_controller">()) {
            opacity_controller = load_float_controller(child, 1.0f);
        } else if (name == interned<"rotation_speed_controller">()) {
            rotation_speed_controller = load_float_controller(child, 1.0f);
        } else if (name == interned<"rotation_controller">()) {
            rotation_controller = load_float_controller(child, 1.0f);
        } else if (name == interned<"color_controller">()) {
            color_controller = load_vector3_controller(child, 1.0f);
        } else if (name == interned<"size_controller">()) {
            size_controller = load_vector2_controller(child, 1.0f);
        }
    }
    image = ascii_lower(std::move(image));
    key_ = manager.billboard_key(idstring(image), blend, alignment, render_template, image_place);
}

class HaloVisualizer::Instance final : public VisualizerInstance {
public:
    Instance(const HaloVisualizer& halo, ParticleEffect::Instance& instance)
        : VisualizerInstance(halo, instance),
          halo_(halo),
          angle_(assigned()),
          spin_(assigned()),
          size_(assigned()),
          opacity_(halo.opacity_controller ? 0 : assigned()),
          uv_(halo.uv_frames.empty() ? 0 : assigned()) {
        const std::vector<std::int32_t>& indices = halo.particle_indices;
        for (std::size_t i = 0; i < indices.size(); ++i)
            in_order_ = in_order_ && indices[i] == static_cast<std::int32_t>(i);
    }

    void start(const EffectSpawnParameters&, const EffectPoints& points) override {
        const auto point_size = [&points](const Vector2& own, std::int32_t point) {
            if (point < 0 || point >= static_cast<std::int32_t>(points.size())) return own;
            const Vector3 p = points[static_cast<std::size_t>(point)].position();
            return Vector2{p.x, p.y};
        };
        const Vector2 smin = point_size(halo_.size_min, halo_.size_min_point);
        const Vector2 smax = point_size(halo_.size_max, halo_.size_max_point);
        const Vector2 d{smax.x - smin.x, smax.y - smin.y};
        const bool random_size = d.x != 0.0f || d.y != 0.0f;
        const float rd = halo_.rotation_speed_max - halo_.rotation_speed_min;
        std::int32_t od = static_cast<std::int32_t>(halo_.opacity_max) - halo_.opacity_min;
        if (od == 0) od = 1;
        for (std::size_t i = 0; i < assigned(); ++i) {
            spin_[i] = halo_.rotation_speed_min;
            if (rd != 0.0f) {
                const float r = random_unit();
                spin_[i] += r * rd;
                if (!std::isfinite(spin_[i]))
                    spin_[i] = finite_speed(
                        halo_.rotation_speed_min +
                        r * (static_cast<double>(halo_.rotation_speed_max) - halo_.rotation_speed_min));
            }
            angle_[i] = spin_[i];
            size_[i] = smin;
            if (random_size) {
                if (halo_.uniform_size) {
                    const float r = random_unit();
                    size_[i] = {smin.x + r * d.x, smin.y + r * d.y};
                } else {
                    const float r1 = random_unit();
                    const float r2 = random_unit();
                    size_[i] = {smin.x + r2 * d.x, smin.y + r1 * d.y};
                }
            }
            if (!opacity_.empty()) opacity_[i] = static_cast<std::uint8_t>(halo_.opacity_min + effect_rand() % od);
            if (!uv_.empty()) uv_[i] = halo_.uv_frames[static_cast<std::size_t>(effect_rand()) % halo_.uv_frames.size()];
        }
        release_block();
        group_ = instance_.effect().manager().billboard_group(halo_.key_);
        if (group_ != nullptr) block_ = group_->add_block();
    }

    void update() override {
        begin_update();
        update_stretch(0, assigned());
        end_update();
    }

    bool follows_in_order() const override { return in_order_; }

    void begin_update() override {
        shown_ = 0;
        // Written where the group reads them when it draws: no copy.
        if (block_ >= 0) group_->block(block_).resize(assigned());
    }

    void end_update() override {
        if (block_ >= 0) group_->block(block_).resize(shown_);
    }

    // The quads of the assigned [first, end) that are active.
    void update_stretch(std::size_t first, std::size_t end) override {
        if (block_ < 0) return;
        const HaloVisualizer& h = halo_;
        const float t = instance_.time();
        const float dt = instance_.frame_step();
        // What every quad shares, read once: the loop writes quads, which the
        // compiler cannot tell from the visualizer's fields.
        const bool by_life = h.rotation_controller || h.rotation_speed_controller || h.size_controller ||
                             h.color_controller || h.opacity_controller;
        const Vector2 quad_origo = h.origo;
        const Vector2 quad_frame_size = h.frame_size;
        const Vector2 quad_frame_start = h.frame_start;
        const std::uint32_t rgb = h.color & 0x00ffffffu;
        const bool with_normal = h.use_normal;
        const Particle* particles = instance_.particles().particles.data();
        const std::int32_t* indices = visualizer_.particle_indices.data();
        end = std::min(end, assigned());
        BillboardQuad* out = group_->block(block_).data();
        std::size_t shown = shown_;
        if (!by_life && !h.uv_animation) {
            // No curve over the life: each quad from its particle and the
            // per-particle picks alone, the arrays' addresses held in locals
            // (the quads' stores could alias the vectors that hold them).
            const Vector2* sizes = size_.data();
            const float* spins = spin_.data();
            const std::uint8_t* opacities = opacity_.empty() ? nullptr : opacity_.data();
            const Vector2* frames = uv_.empty() ? nullptr : uv_.data();
            if (in_order_ && frames == nullptr && opacities != nullptr && !with_normal) {
                const PlainHalo halo{quad_origo, quad_frame_start,
                                     {quad_frame_start.x + quad_frame_size.x, quad_frame_start.y + quad_frame_size.y},
                                     rgb};
                shown_ = gather_plain_quads(halo, particles, first, end, t, sizes, spins, opacities, out + shown) -
                         out;
                return;
            }
            for (std::size_t i = first; i < end; ++i) {
                const Particle& p = particles[indices[i]];
                if (!p.active(t)) continue;
                const float age = t - p.start_time;
                const Vector2 uv_min = frames != nullptr ? frames[i] : quad_frame_start;
                const float angle = has_orientation(p.orientation)
                                        ? p.orientation.angle()
                                        : finite_angle(static_cast<double>(age) * spins[i]);
                const std::uint32_t alpha = opacities != nullptr ? opacities[i] : 0u;
                BillboardQuad& quad = out[shown++];
                quad.position = p.world_position;
                quad.origo = quad_origo;
                quad.uv_min = uv_min;
                quad.uv_max = {uv_min.x + quad_frame_size.x, uv_min.y + quad_frame_size.y};
                quad.size = sizes[i];
                quad.angle = angle;
                quad.color = rgb | (alpha << 24);
                quad.normal = with_normal ? p.normal : Vector3{};
            }
            shown_ = shown;
            return;
        }
        for (std::size_t i = first; i < end; ++i) {
            const Particle& p = particles[indices[i]];
            if (!p.active(t)) continue;
            const float age = t - p.start_time;
            BillboardQuad& quad = out[shown++];
            quad.position = p.world_position;
            quad.origo = quad_origo;
            quad.uv_min = uv_.empty() ? quad_frame_start : uv_[i];
            quad.size = size_[i];
            quad.normal = with_normal ? p.normal : Vector3{};
            const bool turned = has_orientation(p.orientation);
            quad.angle = turned ? p.orientation.angle() : finite_angle(static_cast<double>(age) * spin_[i]);
            std::uint32_t quad_color = rgb;
            std::uint32_t alpha = opacity_.empty() ? 0u : opacity_[i];
            if (by_life || h.uv_animation) {
                const float life = age / (p.end_time - p.start_time);
                if (h.uv_animation) {
                    quad.uv_min = quad_frame_start;
                    h.uv_animation->evaluate(age, &quad.uv_min);
                }
                if (!turned && h.rotation_controller) {
                    float degrees = 0.0f;
                    h.rotation_controller->evaluate(life, &degrees);
                    const float turned_to = degrees * 0.017453292f + spin_[i];
                    angle_[i] = std::isfinite(turned_to)
                                    ? turned_to
                                    : finite_angle(static_cast<double>(degrees) * 0.017453292f + spin_[i]);
                    quad.angle = angle_[i];
                } else if (!turned && h.rotation_speed_controller) {
                    float speed = 0.0f;
                    h.rotation_speed_controller->evaluate(life, &speed);
                    const float next = angle_[i] + speed * dt * two_pi;
                    angle_[i] = std::isfinite(next)
                                    ? next
                                    : finite_angle(angle_[i] + static_cast<double>(speed) * dt * two_pi);
                    quad.angle = angle_[i];
                }
                if (h.size_controller) {
                    Vector2 scale{1.0f, 1.0f};
                    h.size_controller->evaluate(life, &scale);
                    quad.size = {quad.size.x * scale.x, quad.size.y * scale.y};
                }
                if (h.color_controller) {
                    Vector3 v;
                    h.color_controller->evaluate(life, &v);
                    quad_color = truncated_low_byte(v.x) << 16 | truncated_low_byte(v.y) << 8 |
                                 truncated_low_byte(v.z);
                }
                if (h.opacity_controller) {
                    float opacity = 0.0f;
                    h.opacity_controller->evaluate(life, &opacity);
                    alpha = truncated_low_byte(opacity);
                }
            }
            quad.uv_max = {quad.uv_min.x + quad_frame_size.x, quad.uv_min.y + quad_frame_size.y};
            quad.color = quad_color | (alpha << 24);
        }
        shown_ = shown;
    }

    void render(RenderDevice*) override {
        if (block_ >= 0) group_->draw_block(block_);
    }

    void stop() override { release_block(); }

private:
    void release_block() {
        if (block_ >= 0) group_->remove_block(block_);
        block_ = -1;
    }

    const HaloVisualizer& halo_;
    // The manager's, which outlive every instance; the block is ours from
    // start to stop.
    BillboardGroup* group_ = nullptr;
    std::int32_t block_ = -1;
    // Quads written so far this update.
    std::size_t shown_ = 0;
    // Particle i is assigned i, for every assigned.
    bool in_order_ = true;
    std::vector<float> angle_;
    std::vector<float> spin_;
    std::vector<Vector2> size_;
    std::vector<std::uint8_t> opacity_;
    std::vector<Vector2> uv_;
};

std::unique_ptr<VisualizerInstance> HaloVisualizer::create_instance(ParticleEffect::Instance& instance) const {
    return std::make_unique<Instance>(*this, instance);
}

// --- Unit spawners.

void UnitSpawnVisualizer::load(const XMLNode& element) {
    if (const XMLNode* data = child_named(element, interned<"data">())) {
        data->read_id(unit, interned<"unit">());
        float rate = 0.0f;
        if (data->read_float(rate, interned<"spawn_rate">())) spawn_interval = 1.0f / rate;
    }
}

class UnitSpawnVisualizer::Instance final : public VisualizerInstance {
public:
    Instance(const UnitSpawnVisualizer& spawner, ParticleEffect::Instance& instance)
        : VisualizerInstance(spawner, instance), spawner_(spawner), next_spawn_(assigned()) {}

    void start(const EffectSpawnParameters&, const EffectPoints&) override {
        std::fill(next_spawn_.begin(), next_spawn_.end(), 0.0f);
    }

    void update() override {
        const auto& spawn = effect_handlers().spawn_unit;
        const float t = instance_.time();
        for (std::size_t i = 0; i < assigned(); ++i) {
            const Particle& p = particle(i);
            if (!p.active(t) || !(t - p.start_time > next_spawn_[i])) continue;
            // A unit it spawned ran scripts that stopped the effect: no more.
            if (instance_.ended()) return;
            // A half turn about z, as the spawner always placed its units.
            if (spawn) spawn(spawner_.unit, p.world_position, GQuat{0.0f, 0.0f, 1.0f, 0.0f});
            next_spawn_[i] += spawner_.spawn_interval;
        }
    }

private:
    const UnitSpawnVisualizer& spawner_;
    std::vector<float> next_spawn_;
};

std::unique_ptr<VisualizerInstance> UnitSpawnVisualizer::create_instance(ParticleEffect::Instance& instance) const {
    return std::make_unique<Instance>(*this, instance);
}

}  // namespace kvr::EffectClasses
