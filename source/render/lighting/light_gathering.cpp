// What the radiosity generator does with gathered light: storing a patch's
// result, folding super-sampled light, development into 8-bit lightmaps and
// the energy files that carry one model's gathered light between the copies
// of a distributed bake.
//
// Energy files are opened on the disk itself, not through the mounted data
// folder: the copies of a bake share a folder outside it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "render/lighting/radiosity_generator.h"
#include "render/lighting/texture_generator.h"
#include "render/line_object_3d.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "render/render_method_library.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/files/file_writer.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

float texel_float(const Image& image, std::size_t index) {
    float value = 0.0f;
    std::memcpy(&value, image.bytes.data() + index * sizeof(float), sizeof value);
    return value;
}

std::size_t texel_count(const Image& image) {
    return static_cast<std::size_t>(std::max(image.format.width, 0)) *
           static_cast<std::size_t>(std::max(image.format.height, 0));
}

bool is_four_float(const Image& image) {
    return image.format.code == format_a32b32g32r32f &&
           image.bytes.size() >= texel_count(image) * 4 * sizeof(float);
}

// The energy file for reading, or null when it is missing or refused.
std::unique_ptr<Archive> open_energy_file(const std::string& path) {
    try {
        auto* store = new FileDataStore(path, FileCreation::open_existing, file_read);
        const auto size = static_cast<std::int64_t>(store->size());
        return std::make_unique<Archive>(path, store, 0, size, false);
    } catch (const DiskError&) {
        return nullptr;
    }
}

}  // namespace

void fold_image(const Image& source, Image& destination) {
    const std::int32_t width = destination.format.width;
    const std::int32_t height = destination.format.height;
    if (!is_four_float(source) || !is_four_float(destination) || source.format.width != 2 * width ||
        source.format.height != 2 * height)
        return;
    const auto at = [&](std::int32_t x, std::int32_t y, std::int32_t channel) {
        return texel_float(source, (static_cast<std::size_t>(y) * static_cast<std::size_t>(2 * width) +
                                    static_cast<std::size_t>(x)) *
                                           4 +
                                       static_cast<std::size_t>(channel));
    };
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            for (std::int32_t channel = 0; channel < 4; ++channel) {
                const float sum = at(2 * x, 2 * y, channel) + at(2 * x + 1, 2 * y, channel) +
                                  at(2 * x, 2 * y + 1, channel) + at(2 * x + 1, 2 * y + 1, channel);
                const float value = 0.25f * sum;
                const std::size_t index = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                           static_cast<std::size_t>(x)) *
                                              4 +
                                          static_cast<std::size_t>(channel);
                std::memcpy(destination.bytes.data() + index * sizeof(float), &value, sizeof value);
            }
        }
    }
}

void read_energy_file(Archive& file, Image& image) {
    const std::uint64_t count = texel_count(image) * 4 * sizeof(float);
    // Checked before anything is read, so a short file changes nothing.
    require_bytes(file, count, 1);
    std::vector<std::uint8_t> texels(count);
    read_bytes(file, texels.data(), count);
    // Gathered light is a finite number: one that is not (a damaged file)
    // would spread through the fold and the development.
    for (std::uint64_t at = 0; at < count; at += sizeof(float)) {
        float value;
        std::memcpy(&value, texels.data() + at, sizeof value);
        if (!std::isfinite(value))
            throw ErrorWithCStack("[RadiosityGenerator] " + file.name() + ": texel " +
                                  std::to_string(at / (4 * sizeof(float))) + " holds no finite number");
    }
    image.bytes.resize(std::max<std::size_t>(image.bytes.size(), count));
    std::memcpy(image.bytes.data(), texels.data(), count);
}

RadiosityGenerator::ModelState::ModelState(Model& overridden)
    : model(overridden),
      saved_visible(overridden.visibility()),
      saved_never_culled(overridden.always_render()) {
    groups.reserve(model.group_count());
    for (std::size_t group = 0; group < model.group_count(); ++group)
        groups.push_back(model.shader_parameters(group).template_override);
}

RadiosityGenerator::ModelState::~ModelState() {
    model.set_always_render(saved_never_culled);
    model.set_visibility(saved_visible);
    for (std::size_t group = 0; group < groups.size() && group < model.group_count(); ++group)
        model.shader_parameters(group).template_override = groups[group];
    model.resolve_render_templates();
    for (CustomSP* source : added_sources) model.remove_custom_sp(source, script::idstring());
}

void RadiosityGenerator::ModelState::set_template(script::idstring name) {
    template_entry = RenderMethodLibrary::instance().find(name);
    model.set_render_template(name, script::idstring());
}

void RadiosityGenerator::ModelState::add_source(CustomSP* source) {
    added_sources.push_back(source);
    model.add_custom_sp(source, script::idstring());
}

void RadiosityGenerator::override_models(bool emitters_glow) {
    using script::interned;
    for (const auto& record : models_) {
        Model* const model = record->model.get();
        if (model == nullptr) continue;
        auto& state = *model_states_.emplace_back(std::make_unique<ModelState>(*model));
        model->set_always_render(true);
        if (emitters_glow && record->emission > 0.0f) {
            state.set_template(render_templates_[interned<"emitter">()]);
        } else {
            state.ignore_materials = ignore_materials_;
            state.set_template(render_templates_[record->alpha_masked ? interned<"reciever_alpha_masked">()
                                                                      : interned<"reciever">()]);
        }
        // Registered records always have a lightmap image.
        model->set_visibility(record->lightmap_image != nullptr);
        state.add_source(&record->shader_parameters);
    }
    for (const auto& record : underlays_) {
        Model* const model = record->model.get();
        if (model == nullptr) continue;
        auto& state = *underlay_states_.emplace_back(std::make_unique<ModelState>(*model));
        model->set_visibility(true);
        state.set_template(record->template_name.empty() ? render_templates_[interned<"emitter">()]
                                                         : record->template_name);
        state.add_source(&record->shader_parameters);
    }
}

void RadiosityGenerator::render_patch(std::int32_t first, std::int32_t end, std::int32_t bounce) {
    if (first == end) return;
    // A range outside the list would address patches that do not exist.
    if (first < 0 || end < first || end > num_patches() || device_ == nullptr) return;
    if (bounce != last_bounce_) {
        for (const auto& record : models_) {
            ++record->excident_texture.version;
            device_->acquire_texture(&record->excident_texture);
        }
        last_bounce_ = bounce;
    }
    const bool culling = device_->culling_disabled();
    const bool immediate = device_->immediate_mode();
    const bool callbacks = device_->layer_callbacks_disabled();
    const std::uint32_t clear_color = device_->clear_color();
    device_->set_culling_disabled(true);
    device_->set_immediate_mode(true);
    device_->set_layer_callbacks_disabled(true);
    device_->set_clear_color(0);
    // Undone however the call ends.
    struct Restore {
        RadiosityGenerator& generator;
        bool culling, immediate, callbacks;
        std::uint32_t clear_color;
        ~Restore() {
            RenderDevice& device = *generator.device_;
            device.set_render_target(0, nullptr);
            generator.model_states_.clear();
            generator.underlay_states_.clear();
            device.set_immediate_mode(immediate);
            device.set_clear_color(clear_color);
            device.set_layer_callbacks_disabled(callbacks);
            device.set_culling_disabled(culling);
        }
    } restore{*this, culling, immediate, callbacks, clear_color};
    override_models(bounce == 0);

    const auto finish = [&](std::int32_t index) {
        float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        device_->read_render_target(&average_target_, colour);
        store_result(patches_[static_cast<std::size_t>(index)], colour);
    };
    std::vector<StaticModel*> met;
    for (std::int32_t i = first; i < end; ++i) {
        const Patch& patch = patches_[static_cast<std::size_t>(i)];
        if (i > first) {
            device_->begin_scene();
            accumulate(renderer_ ? renderer_->render_target() : nullptr, 1.0f, 1.0f);
            device_->end_scene();
        }
        if (patch.model != nullptr && (met.empty() || met.back() != patch.model)) met.push_back(patch.model);
        if (debug_show_sample_points_ && debug_lines[0] != nullptr)
            debug_lines[0]->add_hemisphere(patch.position, 10.0f, patch.normal, 0xFFFF0000u, 20, 2);
        RadiosityCustomSP::patch_normal = patch.normal;
        if (renderer_) renderer_->render(device_, patch);
        // The previous patch's average, fetched while this one is drawn.
        if (i > first) {
            device_->begin_scene();
            finish(i - 1);
            device_->end_scene();
        }
    }
    device_->begin_scene();
    accumulate(renderer_ ? renderer_->render_target() : nullptr, 1.0f, 1.0f);
    finish(end - 1);
    device_->end_scene();
    device_->set_depth_stencil_target(nullptr);
    if (show_progress_) develop_models(met, std::string());
    lightmap_texture_ = nullptr;
    // The range that reaches the last patch folds the super-sampled light
    // of the models it met into their lightmaps. An end of the count itself
    // counts too: scripts pass ranges that end past their last patch, and
    // only an end of count - 1 would leave a whole-list bake unfolded.
    if (!distributed_mode_ && super_sample_mode_ && (end == num_patches() || end == num_patches() - 1)) {
        for (StaticModel* record : met) {
            if (record->gather_image != record->lightmap_image)
                fold_image(*record->gather_image, *record->lightmap_image);
        }
    }
}

SimpleRenderTarget* RadiosityGenerator::accumulate(Texture* source, float width, float height) {
    tg::TextureEffectInstanceInterface* const accumulator = effect(script::interned<"accumulator">());
    if (accumulator == nullptr || device_ == nullptr) return nullptr;
    tg::TextureEffectInstanceInterface* const handles[] = {accumulator};
    accumulator->setup.default_source = source;
    for (const auto& target : reduction_chain_) {
        accumulator->setup.default_destination = target.get();
        texture_generator_->render(device_, handles);
        if (static_cast<float>(target->format().width) == width ||
            static_cast<float>(target->format().height) == height)
            return target.get();
        accumulator->setup.default_source = target.get();
    }
    accumulator->setup.default_destination = &average_target_;
    texture_generator_->render(device_, handles);
    return &average_target_;
}

void RadiosityGenerator::store_result(const Patch& patch, const float (&colour)[4]) {
    if (patch.model == nullptr || patch.model->gather_image == nullptr) return;
    Image& image = *patch.model->gather_image;
    const auto column = static_cast<std::int32_t>(patch.u);
    const auto row = static_cast<std::int32_t>(patch.v);
    if (!is_four_float(image) || column < 0 || row < 0 || column >= image.format.width ||
        row >= image.format.height)
        return;
    const std::size_t texel = static_cast<std::size_t>(row) * static_cast<std::size_t>(image.format.width) +
                              static_cast<std::size_t>(column);
    for (std::size_t channel = 0; channel < 4; ++channel) {
        const float value = colour[channel] * patch.weight;
        std::memcpy(image.bytes.data() + (texel * 4 + channel) * sizeof(float), &value, sizeof value);
    }
}

std::string RadiosityGenerator::energy_file_name(const StaticModel& record, const std::string& folder) const {
    return folder + std::to_string(record.index) + "_" + record.name.text() + "_energy.raw";
}

void RadiosityGenerator::save_intermediate_model(std::int32_t index, const std::string& folder) {
    if (index < 0 || index >= num_models()) return;
    StaticModel& record = *models_[static_cast<std::size_t>(index)];
    const std::string path = energy_file_name(record, folder);
    const Image& image = *record.gather_image;
    const auto write = [&image](Archive& file) {
        const std::uint64_t count = std::min<std::uint64_t>(texel_count(image) * 4 * sizeof(float), image.bytes.size());
        // Written in steps a store write can take.
        constexpr std::uint64_t step = 1u << 30;
        for (std::uint64_t done = 0; done < count; done += step)
            file.checked_write(image.bytes.data() + done, static_cast<std::uint32_t>(std::min(step, count - done)));
    };
    std::string failure;
    // The reader skips a file that is not there; the old one, if any, stays whole.
    if (!write_host_file_whole(path, write, failure))
        script::warn("RadiosityGenerator", "save_intermediate_model: the energy file is not saved: " + failure);
    if (distributed_mode_ && super_sample_mode_ && record.gather_image != record.lightmap_image) {
        free_image(record.gather_image);
        record.gather_image = record.lightmap_image;
        record.incident_producer.set_image(record.gather_image);
    }
}

void RadiosityGenerator::load_intermediate_path(const std::string& folder) {
    for (const auto& record : models_) {
        const std::unique_ptr<Archive> file = open_energy_file(energy_file_name(*record, folder));
        if (!file) continue;
        Image& lightmap = *record->lightmap_image;
        if (super_sample_mode_) {
            Image doubled =
                make_raw_image(format_a32b32g32r32f, 2 * lightmap.format.width, 2 * lightmap.format.height);
            read_energy_file(*file, doubled);
            fold_image(doubled, lightmap);
        } else {
            read_energy_file(*file, lightmap);
        }
        ++record->excident_texture.version;
        if (device_ != nullptr) device_->acquire_texture(&record->excident_texture);
    }
}

void RadiosityGenerator::develop_lightmaps(const std::string& folder) {
    std::vector<StaticModel*> records;
    records.reserve(models_.size());
    for (const auto& record : models_) records.push_back(record.get());
    develop_models(records, folder);
}

void RadiosityGenerator::develop_models(const std::vector<StaticModel*>& records, const std::string& folder) {
    const bool culling_disabled = device_ != nullptr && device_->culling_disabled();
    if (device_ != nullptr) device_->set_culling_disabled(true);
    try {
        for (StaticModel* record : records) {
            bool temporary = false;
            if (super_sample_mode_ && record->gather_image == record->lightmap_image && !folder.empty()) {
                record->gather_image =
                    new_image(format_a32b32g32r32f, 2 * record->lightmap_image->format.width,
                              2 * record->lightmap_image->format.height);
                record->incident_producer.set_image(record->gather_image);
                const std::unique_ptr<Archive> file = open_energy_file(energy_file_name(*record, folder));
                // Without its file the record is left out; the new image
                // stays its gather image.
                if (!file) continue;
                temporary = true;
                try {
                    read_energy_file(*file, *record->gather_image);
                } catch (...) {
                    free_image(record->gather_image);
                    record->gather_image = record->lightmap_image;
                    record->incident_producer.set_image(record->gather_image);
                    throw;
                }
                ++record->incident_texture.version;
                if (device_ != nullptr) device_->acquire_texture(&record->incident_texture);
            }
            ++record->incident_texture.version;
            develop_model(*record);
            if (device_ != nullptr) device_->release_texture(&record->incident_texture);
            if (temporary) {
                free_image(record->gather_image);
                record->gather_image = record->lightmap_image;
                record->incident_producer.set_image(record->gather_image);
            }
        }
    } catch (...) {
        if (device_ != nullptr) device_->set_culling_disabled(culling_disabled);
        throw;
    }
    if (device_ != nullptr) device_->set_culling_disabled(culling_disabled);
}

void RadiosityGenerator::develop_model(StaticModel& record) {
    if (device_ == nullptr || record.developed_image == nullptr) return;
    device_->begin_scene();
    tg::TextureEffectInstanceInterface* const developer = effect(script::interned<"lightmap_developer">());
    if (developer == nullptr) {
        device_->end_scene();
        return;
    }
    SimpleRenderTarget target(script::idstring(), format_a8r8g8b8, record.developed_image->format.width,
                              record.developed_image->format.height);
    developer->setup.default_source = &record.incident_texture;
    developer->setup.default_destination = &target;
    tg::TextureEffectInstanceInterface* const handles[] = {developer};
    texture_generator_->render(device_, handles);
    read_back(*record.developed_image, target);
    ++record.debug_lightmap_texture.version;
    // The target dies here: the effect must not keep pointing at it.
    developer->setup.default_destination = nullptr;
    device_->end_scene();
}

}  // namespace kvr
