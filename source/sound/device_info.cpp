#include "sound/device_info.h"

#include <algorithm>

#include "script/interned_name.h"
#include "script/libraries/script_vector.h"

namespace openal {

using kvr::script::interned;

namespace {

bool has_eax4(const RendererInfo& info) { return info.eax_version > 3 || info.eax_emulated_version > 3; }

}  // namespace

const RendererInfo* DeviceInfo::find_renderer(idstring name) const {
    if (name == interned<"custom">()) {
        for (const RendererInfo& info : renderers) {
            if (info.kind == RendererInfo::custom) return &info;
        }
        return nullptr;
    }
    for (const RendererInfo& info : renderers) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

bool DeviceInfo::sound_disabled() const { return settings_renderer == interned<"nil">(); }

bool DeviceInfo::acceptable(idstring renderer) const {
    return renderer == interned<"nil">() || find_renderer(renderer) != nullptr;
}

RendererInfo DeviceInfo::renderer_info(idstring renderer) const {
    RendererInfo none;
    if (renderer == interned<"nil">()) {
        none.name = renderer;
        return none;
    }
    if (const RendererInfo* info = find_renderer(renderer)) return *info;
    if (const RendererInfo* info = find_renderer(default_renderer)) return *info;
    return probe(default_renderer, RendererInfo::software);
}

DeviceSettings DeviceInfo::device_settings_of(idstring renderer) const {
    for (idstring name : {renderer, interned<"custom">()}) {
        for (const DeviceSettings& entry : device_settings) {
            if (entry.name == name) return entry;
        }
    }
    return {};
}

QualitySetting DeviceInfo::quality_setting(idstring quality) const {
    for (const QualitySetting& entry : qualities) {
        if (entry.name == quality) return entry;
    }
    return {};
}

kvr::script::ScriptVector* DeviceInfo::renderer_names() const {
    auto* names = new kvr::script::ScriptVector(true);
    for (const RendererInfo& info : renderers) names->push_back(kvr::script::ScriptValue::from_idstring(info.name));
    return names;
}

kvr::script::ScriptVector* DeviceInfo::quality_names() const {
    auto* names = new kvr::script::ScriptVector(true);
    for (const QualitySetting& entry : qualities) {
        names->push_back(kvr::script::ScriptValue::from_idstring(entry.name));
    }
    return names;
}

bool DeviceInfo::enabled(idstring renderer) const {
    return renderer_info(renderer).voices >= device_settings_of(renderer).min_voices;
}

bool DeviceInfo::supports_quality(idstring renderer, idstring quality) const {
    const std::int32_t needed = quality_setting(quality).min_voices;
    return device_settings_of(renderer).max_voices >= needed && renderer_info(renderer).voices >= needed;
}

bool DeviceInfo::supports_eax(idstring renderer) const { return has_eax4(renderer_info(renderer)); }

void DeviceInfo::set_settings(idstring renderer, bool eax, idstring quality) {
    settings_renderer = renderer;
    settings_eax = eax;
    settings_quality = quality;
}

bool DeviceInfo::qualifies(idstring renderer) const {
    if (!acceptable(renderer)) return false;
    const RendererInfo info = renderer_info(renderer);
    const DeviceSettings limits = device_settings_of(renderer);
    return info.voices >= limits.min_voices && (has_eax4(info) || !limits.require_eax);
}

DeviceParameters DeviceInfo::device_parameters() const {
    const RendererInfo info = renderer_info(settings_renderer);
    DeviceParameters parameters;
    parameters.renderer = info.name;
    parameters.voices =
        std::min(quality_setting(settings_quality).max_voices, device_settings_of(settings_renderer).max_voices);
    parameters.eax = settings_eax && has_eax4(info);
    parameters.mono_ima4_format = info.mono_ima4_format;
    parameters.stereo_ima4_format = info.stereo_ima4_format;
    return parameters;
}

void DeviceInfo::autodetect_settings() {
    settings_renderer = idstring();
    idstring chosen = interned<"Generic Software">();
    if (qualifies(default_renderer)) {
        chosen = default_renderer;
    } else if (qualifies(interned<"Generic Hardware">())) {
        chosen = interned<"Generic Hardware">();
    }
    if (!acceptable(chosen)) {
        chosen = interned<"nil">();
        settings_quality = idstring();
        settings_eax = false;
    }
    settings_renderer = chosen;
    const RendererInfo info = renderer_info(chosen);
    const std::int32_t voices = std::min(info.voices, device_settings_of(chosen).max_voices);
    for (const QualitySetting& entry : qualities) {
        if (entry.min_voices <= voices) settings_quality = entry.name;
    }
    settings_eax = has_eax4(info);
}

}  // namespace openal
