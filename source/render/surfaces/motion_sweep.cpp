#include "render/surfaces/motion_sweep.h"

#include <algorithm>

#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/shader_parameter_source.h"
#include "render/texture.h"
#include "render/vertex_streams.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"

namespace kvr {

using script::interned;

namespace {

const RenderTemplate* render_template_named(script::idstring name) {
    const RenderSystem* system = RenderSystem::instance();
    return system != nullptr ? system->find_render_template(name) : nullptr;
}

}  // namespace

// Additive, depth-tested, never culled; the band's vertices are already in
// world space.
class MotionSweep::Parameters final : public ShaderParameterSource,
                                      public TransformSP,
                                      public ExponentialFogSP,
                                      public LinearFogSP,
                                      public RasterizerSP {
public:
    explicit Parameters(const MotionSweep& sweep) : sweep_(sweep) {}

    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return this; }
    ExponentialFogSP* exponential_fog_sp() override {
        const RenderingEnvironment* environment = RenderingEnvironment::instance();
        return environment != nullptr && environment->fog_enabled ? this : nullptr;
    }
    Texture* texture(std::int32_t channel) override { return channel == 0 ? sweep_.texture_ : nullptr; }

    std::int32_t cull_mode() override { return 0; }
    std::int32_t fill_mode() override { return 2; }
    std::int32_t depth_mode() override { return 1; }
    std::int32_t source_blend() override { return 4; }
    std::int32_t dest_blend() override { return 1; }
    std::int32_t argument(std::int32_t) override { return 0; }

    const Matrix4& world_matrix() override { return Matrix4::identity(); }
    const Matrix4& view_matrix() override {
        const Camera* camera = RenderingEnvironment::current_camera();
        return camera != nullptr ? camera->view_matrix() : Matrix4::identity();
    }
    const Matrix4& proj_matrix() override {
        const Camera* camera = RenderingEnvironment::current_camera();
        return camera != nullptr ? camera->projection_matrix() : Matrix4::identity();
    }

private:
    const MotionSweep& sweep_;
};

MotionSweep::MotionSweep() : parameters_(std::make_unique<Parameters>(*this)) {
    atom_.render_layer = render_layer;
    atom_.primitive_kind = primitive_triangle_strip;
    atom_.render_template = render_template_named(interned<"Gouraud">());
    atom_.parameters = parameters_.get();
    atom_.geometry.push_back(&geometry_);
    atom_.tag = interned<"MotionSweep">();
}

MotionSweep::~MotionSweep() = default;

void MotionSweep::set_texture(Texture* texture) {
    texture_ = texture;
    atom_.render_template = render_template_named(texture != nullptr ? interned<"Diffuse">() : interned<"Gouraud">());
}

void MotionSweep::set_render_template(script::idstring name) { atom_.render_template = render_template_named(name); }

void MotionSweep::apply_animation() {
    DynamicObject3D::apply_animation();
    now_ = TimerManager::instance().game.time();
    // A clock set back (a script's reset) would leave edges younger than
    // none and the band stuck until the clock came back to them: the
    // stroke starts again.
    if (!samples_.empty() && now_ < samples_.back().time) {
        samples_.clear();
        was_active_ = false;
    }
    if (active || was_active_) {
        const Matrix4& world = world_transform();
        Sample sample;
        sample.from = Vector3::transform(from_local, world);
        sample.to = Vector3::transform(to_local, world);
        if (!samples_.empty()) {
            const Sample& last = samples_.back();
            length_ += ((sample.from - last.from).length() + (sample.to - last.to).length()) / 2.0f;
        }
        sample.time = now_;
        sample.u = length_;
        sample.intensity = active && was_active_ ? 1.0f : 0.0f;
        samples_.push_back(sample);
    }
    // The oldest visible segment keeps an expired edge at its far end.
    while (samples_.size() > 1 && samples_[1].time + life < now_) samples_.pop_front();
    if (samples_.size() == 1 && now_ > samples_.front().time + life) samples_.clear();
    atom_.primitive_count = samples_.size() > 1 ? 2 * static_cast<std::int32_t>(samples_.size()) - 2 : 0;
    was_active_ = active;
}

void MotionSweep::render(RenderDevice* device) {
    if (!visibility() || atom_.primitive_count == 0 || device == nullptr || atom_.render_template == nullptr) return;
    const Camera* camera = RenderingEnvironment::current_camera();
    atom_.sort_depth = camera != nullptr ? Vector3::transform(world_position(), camera->view_matrix()).z : 0.0f;
    device->render_atom(atom_);
}

void MotionSweep::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout.push_back({StreamFormat::float3, StreamUsage::position});
    layout.push_back({StreamFormat::color, StreamUsage::color0});
    layout.push_back({StreamFormat::float2, StreamUsage::texcoord0});
    vertex_count = 2 * static_cast<std::int32_t>(samples_.size());
}

void MotionSweep::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    auto* out = static_cast<Vertex*>(destination);
    const std::int32_t end = std::min(first + count, 2 * static_cast<std::int32_t>(samples_.size()));
    const float opacity = static_cast<float>(color >> 24);
    const std::uint32_t rgb = color & 0xffffffu;
    for (std::int32_t i = std::max(first, 0) / 2; 2 * i < end; ++i) {
        const Sample& sample = samples_[static_cast<std::size_t>(i)];
        const float fade = life > 0.0f ? std::max((1.0f - (now_ - sample.time) / life) * sample.intensity, 0.0f) : 0.0f;
        const float u = (follow ? length_ - sample.u : sample.u) * u_scale;
        const std::uint32_t argb = (static_cast<std::uint32_t>(opacity * fade) << 24) | rgb;
        if (2 * i >= first) *out++ = {sample.from, argb, u, 0.0f};
        if (2 * i + 1 >= first && 2 * i + 1 < end) *out++ = {sample.to, argb, u, 1.0f};
    }
}

void MotionSweep::register_members(script::MemberSet& set) { RenderableObject3D::register_members(set); }

}  // namespace kvr
