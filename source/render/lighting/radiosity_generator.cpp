#include "render/lighting/radiosity_generator.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "render/lighting/lighting_handlers.h"
#include "render/lighting/texture_generator.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "script/script_error.h"
#include "script/script_warning.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

// Interned pieces of a "|"-separated list, empty pieces dropped.
void append_names(idstring list, std::vector<idstring>& names) {
    if (list.empty()) return;
    const std::string text = list.text();
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('|', start), text.size());
        if (end > start) names.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The transforms of the model's whole hierarchy, so its world matrix is
// current.
void update_hierarchy(Model& model) {
    Object3D* top = &model;
    while (top->parent() != nullptr) top = top->parent();
    top->apply_animation_recursive();
}

void raise(Texture& texture) { ++texture.version; }

}  // namespace

Image make_raw_image(std::int32_t format_code, std::int32_t width, std::int32_t height) {
    Image image;
    image.format = TextureFormat{format_code, width, height};
    image.bytes.assign(static_cast<std::size_t>(std::max<std::int64_t>(image.format.byte_size(), 0)), 0);
    return image;
}

const Image* RadiosityGenerator::ExcidentProducer::image() const {
    const Image* source = ImageReferenceProducer::image();
    if (source == nullptr) return nullptr;
    scaled_ = *source;
    const std::size_t floats = scaled_.bytes.size() / sizeof(float);
    for (std::size_t i = 0; i < floats; ++i) {
        float value = 0.0f;
        std::memcpy(&value, scaled_.bytes.data() + i * sizeof(float), sizeof value);
        value *= record_.reflectance;
        std::memcpy(scaled_.bytes.data() + i * sizeof(float), &value, sizeof value);
    }
    return &scaled_;
}

void RadiosityGenerator::RadiosityCustomSP::declare_variables(CustomSPTable& table) {
    table.insert(interned<"reflectance">(), custom_kind::float_value, -1);
    table.insert(interned<"emission">(), custom_kind::float_value, -1);
    table.insert(interned<"near_plane">(), custom_kind::float_value, -1);
    table.insert(interned<"far_plane">(), custom_kind::float_value, -1);
    table.insert(interned<"excident_texture">(), custom_kind::texture, -1);
    table.insert(interned<"incident_texture">(), custom_kind::texture, -1);
    table.insert(interned<"debug_lightmap_texture">(), custom_kind::texture, -1);
    table.insert(interned<"clip_scale">(), custom_kind::vector, -1);
    table.insert(interned<"clip_offset">(), custom_kind::vector, -1);
    table.insert(interned<"patch_normal">(), custom_kind::vector, -1);
}

float RadiosityGenerator::RadiosityCustomSP::float_value(idstring name) {
    if (name == interned<"reflectance">()) return record.reflectance;
    if (name == interned<"emission">()) return record.emission;
    if (current_camera != nullptr && name == interned<"near_plane">()) return current_camera->near_range();
    if (current_camera != nullptr && name == interned<"far_plane">()) return current_camera->far_range();
    return CustomSP::float_value(name);
}

const Vector3& RadiosityGenerator::RadiosityCustomSP::vector_value(idstring name) {
    if (name == interned<"clip_scale">()) return clip_scale;
    if (name == interned<"clip_offset">()) return clip_offset;
    if (name == interned<"patch_normal">()) return patch_normal;
    return CustomSP::vector_value(name);
}

Texture* RadiosityGenerator::RadiosityCustomSP::texture_value(idstring name) {
    if (name == interned<"excident_texture">()) return &record.excident_texture;
    if (name == interned<"incident_texture">()) return &record.incident_texture;
    if (name == interned<"debug_lightmap_texture">()) return &record.debug_lightmap_texture;
    return nullptr;
}

RadiosityGenerator::StaticModel::StaticModel(Model* lightmapped)
    : model(lightmapped), name(lightmapped != nullptr ? lightmapped->name() : idstring()) {}

RadiosityGenerator::StaticModel::~StaticModel() = default;

void RadiosityGenerator::Renderer::create_targets(std::int32_t resolution) {
    make_targets(static_cast<std::int32_t>(static_cast<float>(resolution) * scale_x),
                 static_cast<std::int32_t>(static_cast<float>(resolution) * scale_y));
}

void RadiosityGenerator::Renderer::make_targets(std::int32_t width, std::int32_t height) {
    color_target = std::make_unique<SimpleRenderTarget>(idstring(), format_a32b32g32r32f, width, height);
    depth_target = std::make_unique<SimpleRenderTarget>(idstring(), format_depth_stencil, width, height);
    color_target->disable_clear = true;
    depth_target->disable_clear = true;
}

RadiosityGenerator::RadiosityGenerator(RenderDevice* device, bool distributed)
    : device_(device),
      average_target_(idstring(), format_a32b32g32r32f, 1, 1),
      texture_generator_(tg::TextureGenerator::create()),
      distributed_mode_(distributed) {
    average_target_.disable_clear = true;
    if (tg::lighting_handlers().screen_bitmap) debug_bitmap_ = tg::lighting_handlers().screen_bitmap();
    set_render_resolution(256);
    for (const idstring& role : {interned<"emitter">(), interned<"reciever">(),
                                 interned<"reciever_alpha_masked">(), interned<"lightmap_visualization">(),
                                 interned<"sky_ambient_cube">(), interned<"lightmap_ambient_cube">()}) {
        render_templates_[role] = role;
    }
}

RadiosityGenerator::~RadiosityGenerator() {
    hard_reset();
    // The instances go with the generator.
    effects_.clear();
}

Image* RadiosityGenerator::new_image(std::int32_t format_code, std::int32_t width, std::int32_t height) {
    images_.push_back(make_raw_image(format_code, width, height));
    return &images_.back();
}

void RadiosityGenerator::free_image(Image* image) {
    if (image == nullptr) return;
    images_.remove_if([image](const Image& kept) { return &kept == image; });
}

UpdatableTexture* RadiosityGenerator::add_lightmap_model(Model* model, std::int32_t index, float emission,
                                                         float reflectance, std::int32_t uv_set,
                                                         std::int32_t width, std::int32_t height,
                                                         bool alpha_masked, bool setup, bool restricted,
                                                         idstring excluded_models, idstring included_models) {
    if (uv_set == -1 || model == nullptr) return nullptr;
    update_hierarchy(*model);
    auto record = std::make_unique<StaticModel>(model);
    record->index = index;
    record->emission = emission;
    record->reflectance = reflectance;
    record->uv_set = uv_set;
    record->alpha_masked = alpha_masked;
    append_names(excluded_models, record->excluded_models);
    append_names(included_models, record->included_models);
    if (restricted) restricted_models_.push_back(model->name());
    if (!setup_static_model(*record, width, height, setup)) {
        free_image(record->lightmap_image);
        free_image(record->developed_image);
        if (record->gather_image != record->lightmap_image) free_image(record->gather_image);
        return nullptr;
    }
    models_.push_back(std::move(record));
    return &models_.back()->debug_lightmap_texture;
}

bool RadiosityGenerator::setup_static_model(StaticModel& record, std::int32_t width, std::int32_t height,
                                            bool setup) {
    record.lightmap_image = new_image(format_a32b32g32r32f, width, height);
    record.gather_image = record.lightmap_image;
    record.excident_producer.set_image(record.lightmap_image);
    record.incident_producer.set_image(record.gather_image);
    raise(record.excident_texture);
    raise(record.incident_texture);
    const std::int32_t factor = super_sample_mode_ ? 2 : 1;
    record.developed_image = new_image(format_a8r8g8b8, width * factor, height * factor);
    record.developed_producer.set_image(record.developed_image);
    raise(record.debug_lightmap_texture);
    if (!setup) return true;
    if (super_sample_mode_) {
        record.gather_image = new_image(format_a32b32g32r32f, width * 2, height * 2);
        record.incident_producer.set_image(record.gather_image);
    }
    return find_patch_locations(record, record.gather_image->format.width,
                                record.gather_image->format.height);
}

void RadiosityGenerator::add_underlay_model(Model* model, float emission, idstring template_name) {
    if (model == nullptr) return;
    update_hierarchy(*model);
    auto record = std::make_unique<StaticModel>(model);
    record->emission = emission;
    record->template_name = template_name;
    underlays_.push_back(std::move(record));
}

void RadiosityGenerator::hard_reset() {
    if (reset_listener_) reset_listener_();
    last_bounce_ = 0;
    patches_.clear();
    for (const auto& record : models_) {
        // Super-sampled gather images too, so repeated bakes do not pile
        // them up.
        if (record->gather_image != record->lightmap_image) free_image(record->gather_image);
        free_image(record->lightmap_image);
        free_image(record->developed_image);
    }
    models_.clear();
    underlays_.clear();
    restricted_models_.clear();
}

bool RadiosityGenerator::owns_lightmap(const Texture* texture) const {
    return std::any_of(models_.begin(), models_.end(),
                       [texture](const auto& record) { return &record->debug_lightmap_texture == texture; });
}

bool RadiosityGenerator::read_back(Image& image, Texture& texture) {
    if (auto* target = texture.as_render_target()) {
        if (device_ == nullptr || image.format != target->format()) return false;
        image.bytes.resize(static_cast<std::size_t>(image.format.byte_size()));
        return device_->read_render_target(target, image.bytes.data());
    }
    // Our devices upload a texture's level 0 from its producer as it is, so
    // the producer's image is what the device holds.
    texture.prepare();
    const ImageProducer* producer = nullptr;
    // An updatable texture is a simple one.
    if (auto* simple = kind_cast<SimpleTexture>(texture.archived_object())) producer = simple->producer();
    const Image* source = producer != nullptr ? producer->image() : nullptr;
    if (source == nullptr || source->format != image.format) return false;
    const std::uint64_t bytes = source->level_size(0);
    if (bytes > source->bytes.size()) return false;
    image.bytes.assign(source->bytes.begin(), source->bytes.begin() + static_cast<std::ptrdiff_t>(bytes));
    return true;
}

void RadiosityGenerator::set_renderer(idstring name) {
    if (renderer_ && debug_texture_ == renderer_->render_target()) show_debug_texture(nullptr);
    renderer_.reset();
    if (name == interned<"hemisphere">())
        renderer_ = std::make_unique<HemisphereRenderer>(*this);
    else if (name == interned<"hemicube">())
        renderer_ = std::make_unique<HemicubeRenderer>(*this);
    else if (name == interned<"cubemap">())
        renderer_ = std::make_unique<CubemapRenderer>(*this);
    set_render_resolution(render_resolution_);
}

void RadiosityGenerator::set_render_resolution(std::int32_t resolution) {
    // The side comes from a script; the targets are made at up to twice it.
    if (resolution < 0 || resolution > max_render_resolution)
        script::throw_error("[RadiosityGenerator] set_render_resolution: " + std::to_string(resolution) +
                            " texels; the side must be 0 to " + std::to_string(max_render_resolution));
    render_resolution_ = resolution;
    if (!renderer_) return;
    // The debug view must not show a target that goes here.
    if (debug_texture_ == renderer_->render_target()) show_debug_texture(nullptr);
    for (const auto& target : reduction_chain_) {
        if (debug_texture_ == target.get()) show_debug_texture(nullptr);
    }
    renderer_->create_targets(resolution);
    reduction_chain_.clear();
    std::int32_t width = static_cast<std::int32_t>(static_cast<float>(resolution) * renderer_->scale_x) >> 1;
    std::int32_t height = static_cast<std::int32_t>(static_cast<float>(resolution) * renderer_->scale_y) >> 1;
    while (width > 1 && height > 1) {
        auto target = std::make_unique<SimpleRenderTarget>(idstring(), format_a32b32g32r32f, width, height);
        target->disable_clear = true;
        reduction_chain_.push_back(std::move(target));
        width >>= 1;
        height >>= 1;
    }
}

void RadiosityGenerator::load_texture_generator(idstring file) {
    XMLParser parser;
    // Without its effects a bake would gather nothing: the script hears of it.
    if (!parser.load_file(file.text()))
        script::throw_error("[RadiosityGenerator] load_texture_generator: " + file.text() +
                            " cannot be read");
    const XMLReadCheck check("RadiosityGenerator");
    texture_generator_->load(parser.root);
    check.report(parser.root);
}

tg::TextureEffectInstanceInterface* RadiosityGenerator::set_effect(idstring role, idstring effect) {
    const auto bound = effects_.find(role);
    if (bound != effects_.end() && bound->second != nullptr)
        texture_generator_->destroy_effect_instance(bound->second);
    const tg::EffectInstanceSetup setup;
    tg::TextureEffectInstanceInterface* made = texture_generator_->create_effect_instance(effect, &setup);
    effects_[role] = made;
    if (made == nullptr)
        script::say_not_found("RadiosityGenerator", "set_effect", "effect", effect.text(),
                              "the texture generator", texture_generator_->effect_names(),
                              "the role \"" + role.text() + "\" has none, and the answer is void");
    return made;
}

tg::TextureEffectInstanceInterface* RadiosityGenerator::effect(idstring role) const {
    const auto found = effects_.find(role);
    return found != effects_.end() ? found->second : nullptr;
}

}  // namespace kvr
