#include "application/context/system_info.h"

#include <cctype>
#include <limits>

#include "application/context/card_database.h"
#include "application/context/context_settings.h"
#include "application/context/diagnostics.h"
#include "utility/text/ascii.h"
#include "utility/text/utf8.h"

namespace {

constexpr std::int32_t assumed_video_memory = 256;
constexpr int sound_devices_searched = 10;

}  // namespace

std::uint32_t pack_dx_version(std::uint32_t major, std::uint32_t minor, char32_t letter) {
    std::uint32_t number = ((major * 256) + minor) * 256;
    if (letter >= U'a' && letter <= U'z') number += static_cast<std::uint32_t>(letter - U'a' + 1);
    return number;
}

std::string dx_version_text(std::uint32_t major, std::uint32_t minor, char32_t letter) {
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    if (letter != 0) {
        char bytes[4];
        text.append(bytes, kvr::encode_utf8(static_cast<std::int32_t>(letter), bytes));
    }
    return text;
}

std::int32_t display_memory_mib(const std::string& text, std::int32_t start) {
    // As "%d" reads: blanks, a sign, then at least one digit.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size() || std::isdigit(static_cast<unsigned char>(text[i])) == 0) return start;
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), largest);
    }
    if (negative || value <= 1) return 1;
    std::int64_t power = 1;
    while (power < value) power *= 2;
    return static_cast<std::int32_t>(std::min(power, largest));
}

SystemInfo::SystemInfo() {
    const std::int32_t forced = ContextSettings::instance().force_video_mem();
    video_memory_ = forced > 0 ? forced : assumed_video_memory;
    gather(read_diagnostics());
}

SystemInfo::~SystemInfo() = default;

void SystemInfo::gather(const DiagnosticContainer& diagnostics) {
    const std::uint32_t* major = diagnostics.number("DxDiag_SystemInfo/dwDirectXVersionMajor");
    const std::uint32_t* minor = diagnostics.number("DxDiag_SystemInfo/dwDirectXVersionMinor");
    if (major == nullptr || minor == nullptr) return;
    char32_t letter = 0;
    if (const std::string* text = diagnostics.text("DxDiag_SystemInfo/szDirectXVersionLetter");
        text != nullptr && !text->empty()) {
        std::int32_t code_point = 0;
        kvr::decode_utf8(text->data(), text->data() + text->size(), code_point);
        letter = static_cast<char32_t>(code_point < 128 ? kvr::ascii_lower(static_cast<char>(code_point)) : code_point);
    }
    dx_version_number_ = pack_dx_version(*major, *minor, letter);
    dx_version_ = dx_version_text(*major, *minor, letter);

    if (const std::string* memory = diagnostics.text("DxDiag_DisplayDevices/0/szDisplayMemoryEnglish")) {
        video_memory_ = display_memory_mib(*memory, video_memory_);
    }

    const DiagnosticContainer* devices = diagnostics.container("DxDiag_DirectSound/DxDiag_SoundDevices");
    if (devices == nullptr) return;
    for (int i = 0; i < sound_devices_searched; ++i) {
        const DiagnosticContainer* device = devices->container(std::to_string(i));
        const bool* is_default = device != nullptr ? device->flag("bDefaultSoundPlayback") : nullptr;
        if (is_default == nullptr) return;
        if (!*is_default) continue;
        const auto read = [device](const char* name, std::string& field) {
            if (const std::string* text = device->text(name)) field = *text;
        };
        read("szDescription", sound_device_description_);
        read("szHardwareID", sound_device_hardware_id_);
        read("szProvider", sound_device_provider_);
        read("szDriverName", sound_device_driver_name_);
        read("szDriverVersion", sound_device_driver_version_);
        return;
    }
}

std::int32_t SystemInfo::system_memory() const { return ContextSettings::instance().memory_mb(); }

std::int32_t SystemInfo::gpu_power() {
    if (gpu_power_ == -1) classify_gpu();
    return gpu_power_;
}

void SystemInfo::classify_gpu() {
    gpu_power_ = 0;
    const DiagnosticContainer diagnostics = read_diagnostics();
    const std::uint32_t* vendor = diagnostics.number("DxDiag_DisplayDevices/0/dwVendorId");
    const std::uint32_t* device = diagnostics.number("DxDiag_DisplayDevices/0/dwDeviceId");
    if (vendor == nullptr || device == nullptr) return;
    const char* file = card_database_file(*vendor);
    if (file == nullptr) return;
    CardDatabase database;
    database.load(file);
    const int found = database.find_class(*device);
    if (found != -1) gpu_power_ = found;
}

void SystemInfo::dir_dxdiag(const std::string& path) { (void)path; }
