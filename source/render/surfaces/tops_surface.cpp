#include "render/surfaces/tops_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "render/general_image_parser.h"
#include "render/geometry_accessor.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "script/member_binding.h"
#include "script/member_set.h"
#include "script/script_warning.h"
#include "utility/text/number_reader.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::interned;

namespace {

constexpr float tops_two_pi = 6.2831855f;
constexpr float tops_draw_range = 32767.0f;

// The C runtime's generator: the same seed, the same layout.
class TopsRandom {
public:
    explicit TopsRandom(std::int32_t seed) : state_(static_cast<std::uint32_t>(seed)) {}
    std::uint32_t draw() {
        state_ = state_ * 214013u + 2531011u;
        return (state_ >> 16) & 0x7fffu;
    }

private:
    std::uint32_t state_;
};

// Exactly N finite numbers apart by white space; anything else is said with
// the file and line and leaves `out` as it was.
template <std::size_t N>
bool read_top_floats(const XMLNode& element, script::idstring name, float (&out)[N]) {
    const std::string* text = element.find_parameter(name, nullptr);
    if (text == nullptr) return false;
    float read[N] = {};
    std::size_t count = 0;
    if (read_float_list(*text, read, N, count) != NumberFault::none || count != N) {
        script::warn(
            "TopsSurface",
            name.text() + "=\"" + *text + "\" is not " + std::to_string(N) + " finite numbers; it is ignored",
            element.location_text());
        return false;
    }
    std::copy(read, read + N, out);
    return true;
}

Vector3 read_top_position(const StreamView& view, std::uint32_t i) {
    const auto* p = reinterpret_cast<const float*>(view.element(i));
    return {p[0], p[1], p[2]};
}

// Red, green and blue in 0 to 1 of a (blue, green, red, -) vertex colour;
// white without a colour stream.
Vector3 read_top_colour(const StreamView& view, std::uint32_t i) {
    if (view.format != StreamFormat::color || i >= view.count) return {1.0f, 1.0f, 1.0f};
    const std::uint8_t* c = view.element(i);
    return {c[2] / 255.0f, c[1] / 255.0f, c[0] / 255.0f};
}

std::uint32_t pack_top_colour(const Vector3& c) {
    const auto channel = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return 0xff000000u | channel(c.x) << 16 | channel(c.y) << 8 | channel(c.z);
}

}  // namespace

void TopsSurface::register_members(script::MemberSet& set) {
    set.add({"speed_scale", "how fast the tops sway (1: as the data says)"}, &TopsSurface::speed_scale,
            &TopsSurface::set_speed_scale);
}

void TopsSurface::set_speed_scale(float scale) {
    if (!std::isfinite(scale)) {
        script::warn("TopsSurface", "speed_scale: " + std::to_string(scale) +
                                        " is not a finite number; the tops keep their speed");
        return;
    }
    speed_scale_ = scale;
}

TopsSurface::TopsSurface(Model& model) : Class(1), model_(&model) {
    if (const AnimationClock* clock = AnimationClock::default_clock()) clock_ = *clock;
    set_parent(&model);
}

TopsSurface::~TopsSurface() {
    texture = nullptr;
    texture_.reset();
    image_parser_.reset();
}

void TopsSurface::load(const XMLNode& element) {
    element.read_int(tops_count_, interned<"num_tops">());
    // The group draws no more quads than that: more would only cost memory.
    tops_count_ = std::clamp(tops_count_, 0, max_quads);
    float periods[3];
    if (read_top_floats(element, interned<"speed">(), periods)) {
        // A period so short that its frequency passes a float sways at the
        // largest one.
        const auto frequency = [](float period) {
            constexpr double largest = std::numeric_limits<float>::max();
            return period != 0.0f ? static_cast<float>(std::clamp(1.0 / period, -largest, largest)) : 0.0f;
        };
        frequencies_ = {frequency(periods[0]), frequency(periods[1]), frequency(periods[2])};
    }
    element.read_int(seed_, interned<"seed">());
    script::idstring template_name;
    if (element.read_id(template_name, interned<"render_template">())) {
        const RenderSystem* system = RenderSystem::instance();
        atom().render_template = system != nullptr ? system->find_render_template(template_name) : nullptr;
    }
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() == interned<"tops">()) {
            for (auto top = child.children_begin(XMLNode::element); top != child.children_end(); ++top) {
                if ((*top)->name_id() != interned<"top">()) continue;
                // Size and amplitude carry over from the type before.
                TopType type = types_.empty() ? TopType{} : types_.back();
                float pair[2] = {0.0f, 0.0f};
                read_top_floats(**top, interned<"ul">(), pair);
                type.upper_left = {pair[0], pair[1]};
                pair[0] = pair[1] = 0.0f;
                read_top_floats(**top, interned<"lr">(), pair);
                type.lower_right = {pair[0], pair[1]};
                float direction[3] = {0.0f, 0.0f, 0.0f};
                read_top_floats(**top, interned<"direction">(), direction);
                type.direction = Vector3(direction[0], direction[1], direction[2]).normalized();
                read_finite_float(**top, type.size, interned<"size">(), "TopsSurface");
                read_finite_float(**top, type.amplitude, interned<"amplitude">(), "TopsSurface");
                types_.push_back(type);
            }
        } else if (child.name_id() == interned<"texture">()) {
            const std::string* file = child.find_parameter(interned<"file">(), nullptr);
            if (file == nullptr) continue;
            texture = nullptr;
            texture_.reset();
            image_parser_ = std::make_unique<GeneralImageParser>(*file);
            texture_ = std::make_unique<SimpleTexture>(image_parser_.get());
            texture = texture_.get();
        }
    }
    place();
}

void TopsSurface::place() {
    tops_.clear();
    quads.clear();
    RenderDevice* device = RenderSystem::current_device();
    if (tops_count_ == 0 || types_.empty() || device == nullptr || model_->atoms().empty() ||
        model_->atoms().front().geometry.empty())
        return;
    const IndexedRenderAtom& atom = model_->atoms().front();
    const GeometryAccessorRef geometry(device->geometry_accessor(atom.geometry.front(), atom.indices));
    if (!geometry || !geometry->provide_stream(StreamUsage::position)) return;
    geometry->provide_stream(StreamUsage::color0);
    const VertexStreams* streams = geometry->streams();
    const IndexRecord* indices = geometry->indices();
    if (streams == nullptr || indices == nullptr || indices->indices == nullptr) return;
    const StreamView positions = streams->find(StreamUsage::position);
    const StreamView colours = streams->find(StreamUsage::color0);
    const std::uint32_t triangles = indices->index_count / 3;
    if (positions.format != StreamFormat::float3 || triangles == 0) return;
    // A triangle that names a vertex past the mesh would read outside it.
    if (!std::all_of(indices->indices, indices->indices + triangles * 3,
                     [&](std::uint16_t i) { return i < positions.count; }))
        return;

    const Matrix4& world = model_->world_transform();
    TopsRandom random(seed_);
    tops_.reserve(static_cast<std::size_t>(tops_count_));
    quads.resize(static_cast<std::size_t>(tops_count_));
    for (std::int32_t i = 0; i < tops_count_; ++i) {
        Top top;
        top.type = static_cast<std::int32_t>(random.draw() % static_cast<std::uint32_t>(types_.size()));
        const std::uint32_t triangle = random.draw() % triangles;
        const float a = static_cast<float>(random.draw()) / tops_draw_range;
        const float b = static_cast<float>(random.draw()) / tops_draw_range;
        Vector3 corner[3];
        Vector3 colour[3];
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t vertex = indices->indices[triangle * 3 + static_cast<std::uint32_t>(k)];
            corner[k] = Vector3::transform(read_top_position(positions, vertex), world);
            colour[k] = read_top_colour(colours, vertex);
        }
        // Not spread evenly: the tops gather towards the first corner.
        top.base = corner[0] + ((corner[1] + (corner[2] - corner[1]) * b) - corner[0]) * a;
        const Vector3 tint = colour[0] + ((colour[1] + (colour[2] - colour[1]) * b) - colour[0]) * a;
        const TopType& type = types_[static_cast<std::size_t>(top.type)];
        BillboardQuad& quad = quads[static_cast<std::size_t>(i)];
        quad.position = top.base;
        quad.uv_min = type.upper_left;
        quad.uv_max = type.lower_right;
        quad.size = {type.size, type.size};
        quad.color = pack_top_colour(tint);
        for (int k = 0; k < 3; ++k) {
            const float phase = static_cast<float>(random.draw()) * (tops_two_pi / tops_draw_range);
            top.sines[k] = std::sin(phase);
            top.cosines[k] = std::cos(phase);
        }
        float raw[3];
        for (float& r : raw) r = static_cast<float>(random.draw()) / tops_draw_range;
        const float sum = raw[0] + raw[1] + raw[2];
        for (int k = 0; k < 3; ++k) top.weights[k] = sum > 0.0f ? raw[k] / sum : 1.0f / 3.0f;
        tops_.push_back(top);
    }
}

void TopsSurface::sway(float t) {
    float sines[3];
    float cosines[3];
    for (int k = 0; k < 3; ++k) {
        const float frequency = k == 0 ? frequencies_.x : k == 1 ? frequencies_.y : frequencies_.z;
        // In doubles: a huge finite speed overflows a float's angle, and the
        // sine of infinity is NaN.
        const double angle = static_cast<double>(t) * frequency * speed_scale_ * tops_two_pi;
        sines[k] = static_cast<float>(std::sin(angle));
        cosines[k] = static_cast<float>(std::cos(angle));
    }
    for (std::size_t j = 0; j < tops_.size(); ++j) {
        const Top& top = tops_[j];
        float n = 0.0f;
        // sin(angle + phase), from the angle's and the phase's sines.
        for (int k = 0; k < 3; ++k) n += top.weights[k] * (cosines[k] * top.sines[k] + sines[k] * top.cosines[k]);
        const TopType& type = types_[static_cast<std::size_t>(top.type)];
        quads[j].position = top.base + type.direction * (n * type.amplitude);
    }
}

void TopsSurface::render(RenderDevice* device) {
    if (!visibility()) return;
    if (const RenderingEnvironment* environment = RenderingEnvironment::instance();
        environment != nullptr && environment->camera != nullptr) {
        const Vector3 centre = model_->world_position();
        const float radius = model_->bounding_volume().radius;
        for (const Frustum::Plane& plane : environment->camera->frustum().planes) {
            if (Vector3::dot(centre - plane.point, plane.normal) < -radius) return;
        }
    }
    sway(clock_.time());
    BillboardGroup::render(device);
}

}  // namespace kvr
