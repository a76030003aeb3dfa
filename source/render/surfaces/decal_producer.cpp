#include "render/surfaces/decal_producer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "animation/animation_clock.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/surfaces/decal_model_builder.h"
#include "render/surfaces/fog_sources.h"
#include "render/vertex_streams.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/math/color.h"
#include "utility/text/number_reader.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

void DecalAppearance::load(const DecalProjector& projector, const XMLNode& element) {
    nominal_area = projector.size.x * projector.size.y;
    Color rgb;
    if (element.read_color_attribute(rgb, interned<"color">())) {
        color = (color & 0xff000000u) | (rgb.to_argb() & 0x00ffffffu);
    }
    float alpha = 1.0f;
    read_finite_float(element, alpha, interned<"alpha">(), "Decals");
    // Clamped: an alpha outside 0 to 1 has no byte to give.
    const auto alpha_byte = static_cast<std::uint32_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
    color = (color & 0x00ffffffu) | alpha_byte << 24;
    read_finite_float(element, sustain, interned<"sustain">(), "Decals");
    read_finite_float(element, release, interned<"release">(), "Decals");
    if (element.read_id(effect, interned<"effect">())) {
        model_mode = true;
        effect_element = std::make_shared<const XMLNode>(element);
    }

    if (const std::string* rect = element.find_parameter(interned<"uv_rect">(), nullptr)) {
        float values[4] = {};
        std::size_t count = 0;
        if (read_float_list(*rect, values, 4, count) == NumberFault::none && count == 4) {
            uv_rect_offset = {values[0], values[1], 0.0f};
            uv_rect_scale = {values[2], values[3], 1.0f};
        } else {
            script::warn("Decals",
                         "uv_rect=\"" + *rect + "\" is not 4 finite numbers; the whole texture is used",
                         element.location_text());
            uv_rect_offset = {0.0f, 0.0f, 0.0f};
            uv_rect_scale = {1.0f, 1.0f, 1.0f};
        }
    }

    for (auto child = element.children_begin(XMLNode::element); child != element.children_end(); ++child) {
        if (child->name_id() != interned<"uv_animation">()) continue;
        auto* animation = new DecalUVAnimation;
        SharedPtr<DecalUVAnimation> shared(animation);
        animation->load(**child, static_cast<float>((color >> 16) & 0xff) / 255.0f,
                        static_cast<float>((color >> 8) & 0xff) / 255.0f, static_cast<float>(color & 0xff) / 255.0f,
                        static_cast<float>(color >> 24) / 255.0f);
        uv_animation = shared;
    }
}

namespace {

const RenderTemplate* render_template_named(idstring name) {
    const RenderSystem* system = RenderSystem::instance();
    return system != nullptr ? system->find_render_template(name) : nullptr;
}

// Where the vertex writer puts one vertex: position, colour and the first
// texture pair, then (shader templates only) normal, v and u directions.
struct PlainDecalVertex {
    Vector3 position;
    std::uint32_t color;
    float u;
    float v;
};
static_assert(sizeof(PlainDecalVertex) == 24);

struct ShaderDecalVertex {
    PlainDecalVertex plain;
    Vector3 normal;
    Vector3 v_direction;
    Vector3 u_direction;
};
static_assert(sizeof(ShaderDecalVertex) == 60);

// The direction that texture coordinate c grows along, from the edges
// e1, e2 and their coordinate differences.
void texture_directions(const Vector3& e1, const Vector3& e2, float du1, float dv1, float du2, float dv2, Vector3& u,
                        Vector3& v) {
    const float det = du1 * dv2 - du2 * dv1;
    if (det != 0.0f) {
        u = (e1 * dv2 - e2 * dv1) / det;
        v = (e2 * du1 - e1 * du2) / det;
    } else {
        v = du1 != 0.0f ? e1 / du1 : du2 != 0.0f ? e2 / du2 : Vector3{};
        u = dv1 != 0.0f ? e1 / dv1 : dv2 != 0.0f ? e2 / dv2 : Vector3{};
    }
    u.normalize();
    v.normalize();
}

}  // namespace

const std::array<const char*, DecalProducer::channel_count>& DecalProducer::channel_names() {
    static const std::array<const char*, channel_count> names = {
        "diffuse_texture",   "diffuse_texture_2", "self_illumination_texture", "opacity_texture",
        "bump_normal_texture", "distorsion_texture", "reflection_texture",      "ambient_texture",
        "specular_texture",  "glossiness_texture", "specular_level_texture",   "filter_color_texture",
        "refraction_texture", "displacement_texture"};
    return names;
}

// World-space vertices, drawn over the scene: no culling, depth tested but
// not written, alpha blended.
class DecalProducer::Parameters final : public ShaderParameterSource,
                                        public TransformSP,
                                        public RasterizerSPConfigurable,
                                        public FogSPRenderingEnvironment {
public:
    explicit Parameters(const DecalProducer& producer) : producer_(producer) {
        states.cull_mode = 0;
        states.fill_mode = 2;
        states.depth_mode = 1;
        states.source_blend = 4;
        states.dest_blend = 5;
    }
    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return this; }
    LinearFogSP* linear_fog_sp() override { return linear_fog_if_on(); }
    ExponentialFogSP* exponential_fog_sp() override { return exponential_fog_if_on(); }
    Texture* texture(std::int32_t channel) override { return producer_.texture(channel); }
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
    const DecalProducer& producer_;
};

DecalProducer::ModelEntry::ModelEntry() = default;
DecalProducer::ModelEntry::ModelEntry(ModelEntry&&) noexcept = default;
DecalProducer::ModelEntry& DecalProducer::ModelEntry::operator=(ModelEntry&&) noexcept = default;
DecalProducer::ModelEntry::~ModelEntry() {
    // The effect runs over the model: it goes first.
    effect.reset();
    builder.reset();
}

DecalProducer::EffectFactory& DecalProducer::effect_factory() {
    static EffectFactory factory;
    return factory;
}

DecalProducer::DecalProducer(std::int32_t soft_limit, std::int32_t limit, std::int32_t memory_limit,
                             float min_distance)
    : parameters_(std::make_unique<Parameters>(*this)),
      // A negative soft limit would release more records than there are.
      soft_limit_(std::max(soft_limit, 0)),
      limit_(limit),
      memory_limit_(memory_limit),
      min_distance_(min_distance) {
    atom_.render_layer = render_layer;
    atom_.sort_depth = 0.0f;
    atom_.primitive_kind = primitive_triangle_list;
    atom_.render_template = render_template_named(interned<"Sprite">());
    atom_.parameters = parameters_.get();
    atom_.geometry.push_back(&geometry_);
    atom_.tag = interned<"DecalProducer">();
}

DecalProducer::~DecalProducer() = default;

void DecalProducer::set_texture(std::int32_t channel, Texture* texture) {
    if (channel >= 0 && channel < channel_count) textures_[static_cast<std::size_t>(channel)] = texture;
}

Texture* DecalProducer::texture(std::int32_t channel) const {
    return channel >= 0 && channel < channel_count ? textures_[static_cast<std::size_t>(channel)] : nullptr;
}

void DecalProducer::set_render_template(const std::string& name) {
    template_name_ = idstring(name);
    // Looked up again at the next draw, whatever the version.
    template_version_ = ~0u;
}

float DecalProducer::now() const { return clock()->time(); }

float DecalProducer::follow_clock() {
    const float time = now();
    if (time < clock_seen_) {
        const float back = clock_seen_ - time;
        for (Record& record : records_) {
            record.fade_start -= back;
            record.end_time -= back;
        }
        for (ModelEntry& entry : models_) {
            entry.fade_start -= back;
            entry.end_time -= back;
        }
    }
    clock_seen_ = time;
    return time;
}

bool DecalProducer::may_place(const Vector3& position) const {
    const float limit = min_distance_ * min_distance_;
    return std::none_of(records_.begin(), records_.end(),
                        [&](const Record& record) { return (record.position - position).length_squared() < limit; });
}

std::int32_t DecalProducer::begin_decal(Object3D* attach, const DecalAppearance& appearance, const Vector3& position) {
    const float time = follow_clock();
    open_ = true;
    model_mode_ = appearance.model_mode;
    triangles_at_begin_ = triangle_total_;
    if (model_mode_) {
        appearance_ = appearance;
        ModelEntry& entry = models_.emplace_back();
        entry.builder = std::make_unique<DecalModelBuilder>(*this, appearance.color);
        entry.fade_start = time + appearance.sustain;
        entry.end_time = time + appearance.sustain + appearance.release;
        entry.attach = attach;
        entry.textured = appearance.textured;
        entry.serial = ++model_serial_;
        return triangles_at_begin_;
    }
    Record& record = records_.emplace_back();
    record.fade_start = time + appearance.sustain;
    record.end_time = time + appearance.sustain + appearance.release;
    record.color = appearance.color;
    record.attach = attach;
    record.position = position;
    record.uv_rect_offset = appearance.uv_rect_offset;
    record.uv_rect_scale = appearance.uv_rect_scale;
    record.uv_rect_on = !(appearance.uv_rect_offset == Vector3{} && appearance.uv_rect_scale == Vector3{1, 1, 1});
    if (appearance.uv_animation) {
        record.animation = appearance.uv_animation;
        record.uv_animation = std::make_unique<DecalUVAnimationPlayer>(*record.animation);
    }
    return triangles_at_begin_;
}

void DecalProducer::collect(TexturedTriangle triangle) {
    // Triangles reach only the open decal; a closed one never grows again.
    if (!open_) return;
    if (model_mode_) {
        models_.back().builder->collect(triangle);
        return;
    }
    records_.back().triangles.push_back(triangle);
    ++triangle_total_;
}

void DecalProducer::cancel_decal() {
    if (!open_) return;
    open_ = false;
    if (model_mode_) {
        models_.pop_back();
        return;
    }
    triangle_total_ -= static_cast<std::int32_t>(records_.back().triangles.size());
    records_.pop_back();
}

std::int32_t DecalProducer::end_decal() {
    if (!open_) return 0;
    open_ = false;
    if (model_mode_) {
        ModelEntry& entry = models_.back();
        if (entry.builder->triangle_count() == 0) {
            models_.pop_back();
            return 0;
        }
        Model* model = entry.builder->build();
        if (entry.attach != nullptr) model->set_parent(entry.attach);
        if (effect_factory()) {
            // A projector of no (or negative) area spawns nothing rather than
            // at an infinite or negative rate.
            const float nominal = appearance_.nominal_area;
            entry.effect = effect_factory()(*model, appearance_, nominal > 0.0f ? entry.builder->area() / nominal : 0.0f);
        }
        return 0;
    }
    if (records_.back().triangles.empty()) records_.pop_back();
    return triangle_total_ - triangles_at_begin_;
}

void DecalProducer::drop_oldest_record() {
    triangle_total_ -= static_cast<std::int32_t>(records_.front().triangles.size());
    records_.pop_front();
}

void DecalProducer::remove_attached(const Object3D* object) {
    // An open decal stays: its placement is still running.
    const auto open_end = open_ ? std::prev(records_.end()) : records_.end();
    const auto kept = std::stable_partition(records_.begin(), open_end,
                                            [object](const Record& record) { return record.attach != object; });
    for (auto record = kept; record != open_end; ++record) {
        triangle_total_ -= static_cast<std::int32_t>(record->triangles.size());
    }
    records_.erase(kept, open_end);
    const auto models_end = open_ && model_mode_ ? std::prev(models_.end()) : models_.end();
    const auto kept_models = std::stable_partition(
        models_.begin(), models_end, [object](const ModelEntry& entry) { return entry.attach != object; });
    std::move(kept_models, models_end, std::back_inserter(ended_models_));
    models_.erase(kept_models, models_end);
}

void DecalProducer::clear() {
    records_.clear();
    std::move(models_.begin(), models_.end(), std::back_inserter(ended_models_));
    models_.clear();
    open_ = false;
    triangle_total_ = 0;
    atom_.primitive_count = 0;
}

void DecalProducer::apply_animation() {
    ended_models_.clear();
    DynamicObject3D::apply_animation();
    const float time = follow_clock();
    has_decals_ = false;
    while (static_cast<std::int32_t>(records_.size()) > std::max(limit_, 0)) drop_oldest_record();

    const std::int32_t over_soft = static_cast<std::int32_t>(records_.size()) - soft_limit_;
    for (std::int32_t i = 0; i < over_soft; ++i) {
        Record& record = records_[static_cast<std::size_t>(i)];
        if (time < record.fade_start) {
            record.end_time = time + (record.end_time - record.fade_start);
            record.fade_start = time;
        }
    }

    std::int64_t cost = 0;
    for (auto record = records_.begin(); record != records_.end();) {
        has_decals_ = true;
        if (record->uv_animation != nullptr) record->uv_animation->advance();
        if (record->end_time > time) {
            if (record->fade_start < time) {
                const float left = (record->end_time - time) / (record->end_time - record->fade_start);
                record->fade = static_cast<std::int32_t>(std::lround(256.0f * left)) * 65536;
            }
            cost += static_cast<std::int64_t>(record->triangles.size()) * record_triangle_cost;
            ++record;
        } else {
            triangle_total_ -= static_cast<std::int32_t>(record->triangles.size());
            record = records_.erase(record);
        }
    }
    while (cost > memory_limit_ && !records_.empty()) {
        cost -= static_cast<std::int64_t>(records_.front().triangles.size()) * record_triangle_cost;
        drop_oldest_record();
    }

    while (static_cast<std::int32_t>(models_.size()) > soft_limit_) models_.pop_front();
    std::int64_t model_cost = 0;
    for (auto entry = models_.begin(); entry != models_.end();) {
        has_decals_ = true;
        if (entry->builder->model() != nullptr) entry->builder->model()->apply_animation();
        if (entry->effect != nullptr) entry->effect->update();
        if (time <= entry->end_time) {
            model_cost += static_cast<std::int64_t>(entry->builder->triangle_count()) * model_triangle_cost;
            ++entry;
        } else {
            entry = models_.erase(entry);
        }
    }
    while (model_cost > memory_limit_ && !models_.empty()) {
        model_cost -= static_cast<std::int64_t>(models_.front().builder->triangle_count()) * model_triangle_cost;
        models_.pop_front();
    }
    atom_.primitive_count = triangle_total_;
}

bool DecalProducer::shader_layout() const {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    return atom_.render_template != nullptr && environment != nullptr &&
           atom_.render_template->is_tangent_space(environment->technique);
}

void DecalProducer::render(RenderDevice* device) {
    const RenderSystem* system = RenderSystem::instance();
    if (!template_name_.empty() && system != nullptr && system->template_version() != template_version_) {
        if (const RenderTemplate* found = system->find_render_template(template_name_)) atom_.render_template = found;
        template_version_ = system->template_version();
    }
    atom_.primitive_count = triangle_total_;
    if (atom_.primitive_count > 0 && device != nullptr && atom_.render_template != nullptr) device->render_atom(atom_);
    // An effect's spawn may make a unit whose scripts clear or place decals
    // (the producer stays: its type goes only at the decals' stop). After
    // each draw the walk finds its place again by serial; decals placed
    // meanwhile wait for the next drawing.
    if (models_.empty()) return;
    const std::uint64_t last = models_.back().serial;
    std::size_t i = 0;
    while (i < models_.size() && models_[i].serial <= last) {
        ModelEntry& entry = models_[i];
        const std::uint64_t drawn = entry.serial;
        if (entry.textured && entry.builder->model() != nullptr) entry.builder->model()->render(device);
        if (entry.effect != nullptr) entry.effect->render(device);
        if (i < models_.size() && models_[i].serial == drawn) {
            ++i;
        } else {
            i = static_cast<std::size_t>(
                std::partition_point(models_.begin(), models_.end(),
                                     [drawn](const ModelEntry& next) { return next.serial <= drawn; }) -
                models_.begin());
        }
    }
}

void DecalProducer::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout.push_back({StreamFormat::float3, StreamUsage::position});
    layout.push_back({StreamFormat::color, StreamUsage::color0});
    layout.push_back({StreamFormat::float2, StreamUsage::texcoord0});
    if (shader_layout()) {
        layout.push_back({StreamFormat::float3, StreamUsage::normal});
        layout.push_back({StreamFormat::float3, StreamUsage::binormal});
        layout.push_back({StreamFormat::float3, StreamUsage::tangent});
    }
    vertex_count = 3 * triangle_total_;
    // A draw queued for the end of the scene meets the decals as they are
    // then (a drawn effect's unit may have removed some): it draws as many
    // triangles as it is given vertices for.
    atom_.primitive_count = triangle_total_;
}

void DecalProducer::write_vertices(void* destination, std::int32_t /*first*/, std::int32_t count) {
    const bool with_directions = shader_layout();
    auto* out = static_cast<unsigned char*>(destination);
    const std::size_t stride = with_directions ? sizeof(ShaderDecalVertex) : sizeof(PlainDecalVertex);
    std::int32_t written = 0;
    for (const Record& record : records_) {
        const std::uint32_t alpha = static_cast<std::uint32_t>(
            (static_cast<std::uint64_t>(record.color >> 24) * static_cast<std::uint64_t>(record.fade)) >> 24);
        const std::uint32_t argb = (record.color & 0x00ffffffu) | alpha << 24;
        for (const TexturedTriangle& triangle : record.triangles) {
            if (written + 3 > count) return;
            ShaderDecalVertex vertex[3];
            for (int i = 0; i < 3; ++i) {
                const TexturedVertex& source = triangle.vertex[i];
                PlainDecalVertex& plain = vertex[i].plain;
                plain.position = record.attach != nullptr
                                     ? Vector3::transform(source.position, record.attach->world_transform())
                                     : source.position;
                plain.color = argb;
                if (record.uv_animation != nullptr) {
                    const auto& m = record.uv_animation->matrix.m;
                    plain.u = source.u * m[0][0] + source.v * m[1][0] + source.w * m[2][0] + m[3][0];
                    plain.v = source.u * m[0][1] + source.v * m[1][1] + source.w * m[2][1] + m[3][1];
                } else if (record.uv_rect_on) {
                    plain.u = record.uv_rect_offset.x + source.u * record.uv_rect_scale.x;
                    plain.v = record.uv_rect_offset.y + source.v * record.uv_rect_scale.y;
                } else {
                    plain.u = source.u;
                    plain.v = source.v;
                }
            }
            if (with_directions) {
                const Vector3 e1 = vertex[1].plain.position - vertex[0].plain.position;
                const Vector3 e2 = vertex[2].plain.position - vertex[0].plain.position;
                const Vector3 normal = Vector3::cross(e1, e2).normalized();
                Vector3 u_direction;
                Vector3 v_direction;
                texture_directions(e1, e2, vertex[1].plain.u - vertex[0].plain.u, vertex[1].plain.v - vertex[0].plain.v,
                                   vertex[2].plain.u - vertex[0].plain.u, vertex[2].plain.v - vertex[0].plain.v,
                                   u_direction, v_direction);
                for (ShaderDecalVertex& v : vertex) {
                    v.normal = normal;
                    v.v_direction = v_direction;
                    v.u_direction = u_direction;
                }
            }
            for (const ShaderDecalVertex& v : vertex) {
                if (with_directions) {
                    std::memcpy(out, &v, sizeof(ShaderDecalVertex));
                } else {
                    std::memcpy(out, &v.plain, sizeof(PlainDecalVertex));
                }
                out += stride;
            }
            written += 3;
        }
    }
}

}  // namespace kvr
