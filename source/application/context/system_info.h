// What the game learns about the machine it runs on.
//
// SystemInfo is made once by the application's initialisation, which stops
// when the graphics API version is below 9.0c ("Requires DirectX 9.0c or
// later to run."), and registered as the global script library
// "SystemInfo"; the render-settings autodetection reads the video memory
// and the card class. Every fact but the card class is read once, in the
// constructor, from the diagnostics (diagnostics.h); the card class is
// computed on the first "gpu_power" request (card_database.h).
//
// The facts: the graphics API version as a number ((major * 256 + minor) *
// 256 plus the letter's place in the alphabet, a = 1 ... z = 26) and as a
// text ("9.0c"), both 0 and empty when the diagnostics do not tell it; the
// display memory in MiB, from the diagnostics' text ("128.0 MB") rounded up
// to a power of two, else the context settings' force_video_mem when
// positive, else 256; the five texts of the default sound playback device
// (the first of devices 0 to 9 that says it is the default), empty when
// there is none.
//
// Needs the context settings (context_settings.h) to exist. Nothing here
// raises an error. One instance at a time (a second stops the program).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/class.h"
#include "utility/objects/singleton.h"

class DiagnosticContainer;

class SystemInfo : public kvr::Class<SystemInfo>, public kvr::Singleton<SystemInfo> {
public:
    static constexpr std::uint32_t class_id = 0x747dbff7;
    static constexpr std::string_view script_name = "SystemInfo";
    // 9.0c.
    static constexpr std::uint32_t required_dx_version = 0x00090003;

    static void register_members(kvr::script::MemberSet& set);

    SystemInfo();
    ~SystemInfo() override;

    std::uint32_t dx_version_number() const { return dx_version_number_; }
    const std::string& dx_version() const { return dx_version_; }
    bool valid_dx_version() const { return dx_version_number_ >= required_dx_version; }
    // Physical memory in MiB, as the context settings hold it.
    std::int32_t system_memory() const;
    std::int32_t video_memory() const { return video_memory_; }
    // The card class; computed on the first call.
    std::int32_t gpu_power();
    // Computes the card class: 0 when the adapter, its maker's file or the
    // card in it is unknown.
    void classify_gpu();
    const std::string& sound_device_description() const { return sound_device_description_; }
    const std::string& sound_device_hardware_id() const { return sound_device_hardware_id_; }
    const std::string& sound_device_provider() const { return sound_device_provider_; }
    const std::string& sound_device_driver_name() const { return sound_device_driver_name_; }
    const std::string& sound_device_driver_version() const { return sound_device_driver_version_; }
    // Kept for the scripts that call it: the listing it made was never
    // shown, so it does nothing.
    void dir_dxdiag(const std::string& path);

private:
    void gather(const DiagnosticContainer& diagnostics);

    std::uint32_t dx_version_number_ = 0;
    std::string dx_version_;
    std::int32_t video_memory_ = 0;
    std::int32_t gpu_power_ = -1;
    std::string sound_device_description_;
    std::string sound_device_hardware_id_;
    std::string sound_device_provider_;
    std::string sound_device_driver_name_;
    std::string sound_device_driver_version_;
};

// The version number of major.minor and a letter (0 for none): letters a to
// z add 1 to 26, others nothing.
std::uint32_t pack_dx_version(std::uint32_t major, std::uint32_t minor, char32_t letter);
// "9.0c": the numbers in decimal and the letter, when there is one.
std::string dx_version_text(std::uint32_t major, std::uint32_t minor, char32_t letter);
// The MiB of a display-memory text: its leading decimal number raised to 1
// at least and else to the next power of two (63 gives 64, 128 stays);
// start when the text does not begin with a number.
std::int32_t display_memory_mib(const std::string& text, std::int32_t start);
