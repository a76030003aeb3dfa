// Renderer enumeration and probing: the part of the sound settings that asks
// OpenAL what the machine offers.
#include <AL/al.h>
#include <AL/alc.h>

#include <cstring>
#include <memory>
#include <vector>

#include "script/interned_name.h"
#include "sound/device_info.h"
#include "sound/voice.h"

namespace openal {

using kvr::script::interned;

namespace {

constexpr std::int32_t max_probed_voices = 128;

std::int32_t highest_eax(const char* const (&names)[4]) {
    for (int i = 0; i < 4; ++i) {
        if (alIsExtensionPresent(names[i]) == AL_TRUE) return 4 - i;
    }
    return 0;
}

}  // namespace

std::int32_t DeviceInfo::kind_of(idstring name) {
    if (name == interned<"Generic Hardware">()) return RendererInfo::hardware;
    if (name == interned<"Generic Software">()) return RendererInfo::software;
    return RendererInfo::custom;
}

RendererInfo DeviceInfo::probe(idstring name, std::int32_t kind) {
    RendererInfo info;
    info.name = name;
    info.kind = kind;
    ALCdevice* device = alcOpenDevice(name.empty() ? nullptr : name.text().c_str());
    if (device == nullptr) return info;
    ALCint version = 0;
    alcGetIntegerv(device, ALC_MAJOR_VERSION, 1, &version);
    info.alc_major = version;
    alcGetIntegerv(device, ALC_MINOR_VERSION, 1, &version);
    info.alc_minor = version;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr) {
        alcCloseDevice(device);
        return info;
    }
    ALCcontext* previous = alcGetCurrentContext();
    alcMakeContextCurrent(context);
    alGetError();
    alcGetError(device);
    info.mono_ima4_format = alGetEnumValue("AL_FORMAT_MONO_IMA4");
    info.stereo_ima4_format = alGetEnumValue("AL_FORMAT_STEREO_IMA4");
    info.eax_version = highest_eax({"EAX4.0", "EAX3.0", "EAX2.0", "EAX1.0"});
    info.eax_emulated_version =
        highest_eax({"EAX4.0Emulated", "EAX3.0Emulated", "EAX2.0Emulated", "EAX1.0Emulated"});
    {
        std::vector<std::unique_ptr<Voice>> voices;
        while (static_cast<std::int32_t>(voices.size()) < max_probed_voices) {
            auto voice = std::make_unique<Voice>();
            if (!voice->valid()) break;
            voices.push_back(std::move(voice));
        }
        info.voices = static_cast<std::int32_t>(voices.size());
    }
    // A running device's context stays current for it.
    alcMakeContextCurrent(previous);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return info;
}

void DeviceInfo::enumerate_renderers() {
    renderers.clear();
    const char* default_name = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    default_renderer = idstring(default_name != nullptr ? default_name : "");
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") != ALC_TRUE) {
        renderers.push_back(probe(interned<"Generic Hardware">(), RendererInfo::hardware));
        renderers.push_back(probe(interned<"Generic Software">(), RendererInfo::software));
        return;
    }
    const char* names = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    if (names == nullptr) return;
    // The first name counts even when it is empty.
    bool first = true;
    while (first || *names != '\0') {
        first = false;
        const idstring name(names);
        names += std::strlen(names) + 1;
        RendererInfo info = probe(name, kind_of(name));
        if (info.mono_ima4_format != 0 && info.stereo_ima4_format != 0) renderers.push_back(info);
    }
}

}  // namespace openal
