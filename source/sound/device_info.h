// The sound settings: which OpenAL renderers the machine offers, the limits
// and quality levels declared for them, and the player's choice of
// renderer, EAX and quality. Scripts see it as the global library
// "SoundSettings" ("<DeviceInfo>", class id 0x8A74F6C5) to fill an options
// screen; the application asks it whether sound is switched off (the
// renderer "nil") before it creates a sound device.
//
// load_settings enumerates the OpenAL renderers (probing each: versions,
// IMA4 formats, EAX extensions, how many sources it gives), reads the
// renderer part of the sound settings file ("devices", "quality_settings",
// "settings", "soundcard_hacks"), applies the workarounds that match the
// machine's sound card, and chooses automatically when the file names no
// usable renderer. Lookups fall back as the OpenAL device expects: an
// unknown renderer is the default renderer's record (a fresh probe of the
// default device when that is not listed either), an unknown device entry
// the "custom" entry or 0 to 32 voices without EAX, an unknown quality 0 to
// 32 voices. OpenAL Soft offers no EAX: its renderers report version 0, so
// EAX is never chosen. Nothing writes the settings back.
//
// Made on first use of instance() and kept until the process ends. Nothing
// here fails: an unreadable settings file keeps the settings as they were
// (a line on standard error says why), a renderer that cannot be opened is
// recorded with no voices. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/objects/singleton.h"

namespace kvr {
class XMLNode;
class XMLParser;
namespace script {
class ScriptVector;
}
}  // namespace kvr

namespace openal {

using kvr::script::idstring;

// One renderer as the enumeration found it.
struct RendererInfo {
    enum Kind : std::int32_t { software = 0, hardware = 1, custom = 2 };
    idstring name;
    std::int32_t kind = software;
    // Sources that could be made on it, at most 128.
    std::int32_t voices = 0;
    // 0-4: the highest EAX extension it reports, real or emulated.
    std::int32_t eax_version = 0;
    std::int32_t eax_emulated_version = 0;
    std::int32_t alc_major = 0;
    std::int32_t alc_minor = 0;
    // The renderer's AL_FORMAT_MONO_IMA4 and AL_FORMAT_STEREO_IMA4; 0 when
    // it lacks them.
    std::int32_t mono_ima4_format = 0;
    std::int32_t stereo_ima4_format = 0;
};

// The limits the settings file declares for one renderer.
struct DeviceSettings {
    idstring name;
    std::int32_t min_voices = 0;
    std::int32_t max_voices = 32;
    bool require_eax = false;
};

struct QualitySetting {
    idstring name;
    std::int32_t min_voices = 0;
    std::int32_t max_voices = 32;
};

// What the OpenAL device starts with.
struct DeviceParameters {
    idstring renderer;
    std::int32_t voices = 0;
    bool eax = false;
    std::int32_t mono_ima4_format = 0;
    std::int32_t stereo_ima4_format = 0;
};

// The machine's sound card as the system information describes it; the
// settings file's workarounds are matched against it. Empty when unknown.
struct SoundCard {
    std::string description;
    std::string hardware_id;
    std::string driver_name;
    std::string driver_version;
};

class DeviceInfo : public kvr::AutoCreatedSingleton<DeviceInfo, kvr::EmptySingeltonTagStruct>,
                   public kvr::Class<DeviceInfo> {
public:
    static constexpr std::uint32_t class_id = 0x8A74F6C5;
    static constexpr std::string_view script_name = "DeviceInfo";

    static void register_members(kvr::script::MemberSet& set);

    using kvr::AutoCreatedSingleton<DeviceInfo, kvr::EmptySingeltonTagStruct>::instance;

    // Enumerates the renderers, then reads the settings file at the path
    // (nothing more when the path is empty or the file cannot be read).
    // Probing opens every device, so only the first call probes; later
    // calls start again from the list it found.
    void load_settings(const std::string& path, const SoundCard& card = {});
    // Loads the sound settings file at the path (not empty) into the
    // document, for either reader of it; false when it cannot be read: a
    // missing file is "[Sound] No sound settings file <path>; ...", an
    // unreadable or broken one "[Sound] Cannot read the sound settings
    // <path>: <why>; ..." on standard error, unless it was the last thing
    // said of the file (both readers read it at start-up).
    bool load_settings_file(kvr::XMLParser& document, const std::string& path);
    // Rebuilds `renderers` from what OpenAL offers.
    void enumerate_renderers();
    // Opens the renderer (the empty name: the default device) and measures
    // it; zeros when it cannot be opened.
    static RendererInfo probe(idstring name, std::int32_t kind);
    // The kind a renderer's name gives it.
    static std::int32_t kind_of(idstring name);
    // Drops, clamps and strips EAX from renderers as the workarounds say.
    void apply_soundcard_hacks();
    DeviceParameters device_parameters() const;

    // The renderer "nil": sound is switched off.
    bool sound_disabled() const;
    // Whether the name can be chosen: "nil", "custom" while a custom
    // renderer is listed, or a listed renderer.
    bool acceptable(idstring renderer) const;
    RendererInfo renderer_info(idstring renderer) const;
    DeviceSettings device_settings_of(idstring renderer) const;
    QualitySetting quality_setting(idstring quality) const;

    // Script members.
    // New vectors of names, owned by the receiver.
    kvr::script::ScriptVector* renderer_names() const;
    kvr::script::ScriptVector* quality_names() const;
    bool enabled(idstring renderer) const;
    bool supports_quality(idstring renderer, idstring quality) const;
    bool supports_eax(idstring renderer) const;
    std::int32_t eax_version(idstring renderer) const { return renderer_info(renderer).eax_version; }
    std::int32_t eax_emulated_version(idstring renderer) const {
        return renderer_info(renderer).eax_emulated_version;
    }
    bool get_settings_eax() const { return settings_eax; }
    idstring get_settings_renderer() const { return settings_renderer; }
    idstring get_settings_quality() const { return settings_quality; }
    // Stored unchecked; the next sound device starts with them.
    void set_settings(idstring renderer, bool eax, idstring quality);
    // Chooses the renderer, quality and EAX from what the machine offers.
    void autodetect_settings();

    idstring default_renderer;
    std::vector<DeviceSettings> device_settings;
    std::vector<RendererInfo> renderers;
    std::vector<QualitySetting> qualities;
    idstring settings_renderer;
    bool settings_eax = false;
    idstring settings_quality;
    bool disable_custom_device = false;
    bool disable_custom_device_eax = false;
    bool disable_hardware_device = false;
    bool disable_hardware_device_eax = false;
    std::int32_t clamp_custom_voices = 10000;
    std::int32_t clamp_hardware_voices = 10000;

protected:
    friend class kvr::AutoCreatedSingleton<DeviceInfo, kvr::EmptySingeltonTagStruct>;
    DeviceInfo() = default;

private:
    void read_entries(const kvr::XMLNode& element, bool devices);
    void read_settings_element(const kvr::XMLNode& element);
    void read_soundcard_hacks(const kvr::XMLNode& element, const SoundCard& card);
    const RendererInfo* find_renderer(idstring name) const;
    // Acceptable, enough voices, and EAX when the device entry asks for it.
    bool qualifies(idstring renderer) const;

    // The last problem with the settings file that was said.
    std::string settings_problem_said_;
    // What the first load_settings probed, before any workaround changed it.
    bool probed_ = false;
    idstring probed_default_;
    std::vector<RendererInfo> probed_renderers_;
};

}  // namespace openal
