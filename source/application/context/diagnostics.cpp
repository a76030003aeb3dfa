#include "application/context/diagnostics.h"

#include "utility/system/system_hardware.h"

namespace {

DiagnosticsSource& installed_source() {
    static DiagnosticsSource source;
    return source;
}

SoundDeviceLister& installed_lister() {
    static SoundDeviceLister lister;
    return lister;
}

// The first piece of a path and the rest after its '/'.
std::pair<std::string_view, std::string_view> split_first(std::string_view path) {
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return {path, {}};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

DiagnosticContainer& DiagnosticContainer::child(const std::string& name) {
    for (Child& each : children_) {
        if (each.name == name) return each.container;
    }
    children_.push_back({name, {}});
    return children_.back().container;
}

DiagnosticContainer& DiagnosticContainer::set(const std::string& name, Value value) {
    for (Property& each : properties_) {
        if (each.name == name) {
            each.value = std::move(value);
            return *this;
        }
    }
    properties_.push_back({name, std::move(value)});
    return *this;
}

const DiagnosticContainer* DiagnosticContainer::find_child(std::string_view name) const {
    for (const Child& each : children_) {
        if (each.name == name) return &each.container;
    }
    return nullptr;
}

const DiagnosticContainer* DiagnosticContainer::container(std::string_view path) const {
    const DiagnosticContainer* current = this;
    while (current != nullptr && !path.empty()) {
        const auto [first, rest] = split_first(path);
        current = current->find_child(first);
        path = rest;
    }
    return current;
}

const DiagnosticContainer::Value* DiagnosticContainer::property(std::string_view path) const {
    const std::size_t slash = path.rfind('/');
    const DiagnosticContainer* owner =
        slash == std::string_view::npos ? this : container(path.substr(0, slash));
    if (owner == nullptr) return nullptr;
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const Property& each : owner->properties_) {
        if (each.name == name) return &each.value;
    }
    return nullptr;
}

const std::uint32_t* DiagnosticContainer::number(std::string_view path) const {
    const Value* value = property(path);
    return value != nullptr ? std::get_if<std::uint32_t>(value) : nullptr;
}

const bool* DiagnosticContainer::flag(std::string_view path) const {
    const Value* value = property(path);
    return value != nullptr ? std::get_if<bool>(value) : nullptr;
}

const std::string* DiagnosticContainer::text(std::string_view path) const {
    const Value* value = property(path);
    return value != nullptr ? std::get_if<std::string>(value) : nullptr;
}

DiagnosticContainer read_diagnostics() {
    const DiagnosticsSource& source = installed_source();
    return source ? source() : machine_diagnostics();
}

void set_diagnostics_source(DiagnosticsSource source) { installed_source() = std::move(source); }

void set_sound_device_lister(SoundDeviceLister lister) { installed_lister() = std::move(lister); }

DiagnosticContainer machine_diagnostics() {
    DiagnosticContainer root;
    // The render device implements Direct3D 9.0c.
    root.child("DxDiag_SystemInfo")
        .set("dwDirectXVersionMajor", std::uint32_t{9})
        .set("dwDirectXVersionMinor", std::uint32_t{0})
        .set("szDirectXVersionLetter", std::string("c"));

    kvr::platform::GraphicsAdapterFacts adapter;
    if (kvr::platform::default_graphics_adapter(adapter)) {
        DiagnosticContainer& display = root.child("DxDiag_DisplayDevices").child("0");
        display.set("dwVendorId", adapter.vendor_id).set("dwDeviceId", adapter.device_id);
        if (adapter.video_memory_bytes > 0) {
            display.set("szDisplayMemoryEnglish", std::to_string(adapter.video_memory_bytes >> 20) + ".0 MB");
        }
    }

    if (const SoundDeviceLister& lister = installed_lister()) {
        DiagnosticContainer& devices = root.child("DxDiag_DirectSound").child("DxDiag_SoundDevices");
        const std::vector<SoundDeviceFacts> found = lister();
        for (std::size_t i = 0; i < found.size(); ++i) {
            const SoundDeviceFacts& device = found[i];
            devices.child(std::to_string(i))
                .set("bDefaultSoundPlayback", device.default_playback)
                .set("szDescription", device.description)
                .set("szHardwareID", device.hardware_id)
                .set("szProvider", device.provider)
                .set("szDriverName", device.driver_name)
                .set("szDriverVersion", device.driver_version);
        }
    }
    return root;
}
