#include "render/lighting/lightmap_manager.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "render/lighting/radiosity_generator.h"
#include "render/model/model.h"
#include "render/search_path.h"
#include "render/texture_scope.h"
#include "script/interned_name.h"
#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "script/script_error.h"
#include "script/script_warning.h"

namespace kvr {

using script::idstring;
using script::interned;

void LightmapManager::Lightmap::CustomSP::declare_variables(CustomSPTable& table) {
    table.insert(interned<"lightmap_texture">(), custom_kind::texture, -1);
    table.insert(interned<"lightmap_scale">(), custom_kind::vector, -1);
    table.insert(interned<"lightmap_offset">(), custom_kind::vector, -1);
}

const Vector3& LightmapManager::Lightmap::CustomSP::vector_value(idstring name) {
    if (name == interned<"lightmap_scale">())
        answer = {record.uv_scale.x, record.uv_scale.y, 0.0f};
    else if (name == interned<"lightmap_offset">())
        answer = {record.uv_offset.x, record.uv_offset.y, 0.0f};
    else
        answer = Vector3();
    return answer;
}

Texture* LightmapManager::Lightmap::CustomSP::texture_value(idstring name) {
    return name == interned<"lightmap_texture">() ? record.texture : nullptr;
}

Model* LightmapManager::Lightmap::live_model() const { return script::native_or_null<Model>(model); }

std::string LightmapManager::Lightmap::name() const {
    return std::to_string(index) + "_" + model_name.text();
}

LightmapManager::LightmapManager(RadiosityGenerator& generator) : radiosity_generator_(generator) {
    // A script may reset the generator itself: the records must not keep
    // the lightmaps that go with it.
    radiosity_generator_.set_reset_listener([this] {
        for (const auto& record : lightmaps_) {
            if (radiosity_generator_.owns_lightmap(record->texture)) record->texture = nullptr;
        }
    });
}

LightmapManager::~LightmapManager() {
    radiosity_generator_.set_reset_listener(nullptr);
    hard_reset();
}

void LightmapManager::add_model(const script::ArgumentList& arguments) {
    // Eight, or all eleven: a broken optional group registers nothing. Other
    // counts the binding says (its table's Arity).
    if (arguments.size() == 9 || arguments.size() == 10) {
        script::warn("LightmapManager",
                     "add_model: restricted, excluded and included are given together or not "
                     "at all, and " +
                         std::to_string(arguments.size() - 8) + " of them are given; nothing is registered");
        return;
    }
    if (arguments.size() != 8 && arguments.size() != 11) return;
    Model* const model = script::native_or_null<Model>(arguments[1]);
    if (model == nullptr) return;
    const float width = arguments[3].to_number();
    const float height = arguments[4].to_number();
    // Written so that NaN fails too.
    if (!(width >= 0.0f && width <= max_lightmap_side && height >= 0.0f && height <= max_lightmap_side)) {
        char size[64];
        std::snprintf(size, sizeof size, "%g x %g", static_cast<double>(width), static_cast<double>(height));
        script::throw_error("[LightmapManager] add_model: the lightmap of " + model->name().text() + " is " +
                            size + " texels; each side must be 0 to 2048");
    }
    // The uv set picks the texture coordinates among the vertex streams:
    // past the last set it would pick another kind of stream.
    const float uv_set = arguments[2].to_number();
    if (!(uv_set > -2.0f && uv_set < static_cast<float>(uv_sets))) {
        char given[32];
        std::snprintf(given, sizeof given, "%g", static_cast<double>(uv_set));
        script::throw_error("[LightmapManager] add_model: the uv set of " + model->name().text() + " is " +
                            given + "; it must be -1 to " + std::to_string(uv_sets - 1));
    }
    // Light that is no finite number would spread through every lightmap
    // the model's light reaches.
    const float reflectance = arguments[5].to_number();
    const float emission = arguments[6].to_number();
    if (!std::isfinite(reflectance) || !std::isfinite(emission)) {
        char given[64];
        std::snprintf(given, sizeof given, "%g and %g", static_cast<double>(reflectance),
                      static_cast<double>(emission));
        script::throw_error("[LightmapManager] add_model: the reflectance and emission of " +
                            model->name().text() + " are " + given + "; each must be a finite number");
    }
    // A NaN index throws here, as any script number used as an integer.
    const std::int32_t index = script::number_to_int32(arguments[0].to_number());
    auto record = std::make_unique<Lightmap>();
    record->index = index;
    record->model = arguments[1];
    record->uv_set = static_cast<std::int32_t>(uv_set);
    record->width = width;
    record->height = height;
    record->reflectance = reflectance;
    record->emission = emission;
    record->alpha_masked = arguments[7].to_bool();
    if (arguments.size() > 8) {
        record->restricted = arguments[8].to_bool();
        record->excluded_models = arguments[9].to_id();
        record->included_models = arguments[10].to_id();
    }
    model->add_custom_sp(&record->shader_parameters, idstring());
    record->model_name = model->name();
    lightmaps_.push_back(std::move(record));
}

void LightmapManager::add_underlay_model(const script::ArgumentList& arguments) {
    if (arguments.size() < 2) return;
    Model* const model = script::native_or_null<Model>(arguments[0]);
    if (model == nullptr) return;
    const float emission = arguments[1].to_number();
    if (!std::isfinite(emission)) {
        char given[32];
        std::snprintf(given, sizeof given, "%g", static_cast<double>(emission));
        script::throw_error("[LightmapManager] add_underlay_model: the emission of " + model->name().text() +
                            " is " + given + "; it must be a finite number");
    }
    const idstring template_name = arguments.size() >= 3 ? arguments[2].to_id() : idstring();
    radiosity_generator_.add_underlay_model(model, emission, template_name);
}

bool LightmapManager::allocate_lightmaps(bool setup) {
    radiosity_generator_.hard_reset();
    reset();
    for (const auto& record : lightmaps_) {
        Texture* const texture = radiosity_generator_.add_lightmap_model(
            record->live_model(), record->index, record->emission, record->reflectance, record->uv_set,
            static_cast<std::int32_t>(record->width), static_cast<std::int32_t>(record->height),
            record->alpha_masked, setup, record->restricted, record->excluded_models,
            record->included_models);
        if (texture == nullptr) return false;
        record->texture = texture;
        record->uv_scale = {1.0f, 1.0f};
        record->uv_offset = {0.0f, 0.0f};
    }
    return true;
}

void LightmapManager::reset() {
    texture_scope_.reset();
    search_path_.reset();
    for (const auto& record : lightmaps_) record->texture = nullptr;
}

void LightmapManager::hard_reset() {
    reset();
    for (const auto& record : lightmaps_) {
        if (Model* model = record->live_model())
            model->remove_custom_sp(&record->shader_parameters, idstring());
    }
    lightmaps_.clear();
}

}  // namespace kvr
