// What the system information learns about the machine: a tree of named
// containers holding named properties (numbers, flags and texts), laid out
// as the DirectX diagnostic report that the game was made for:
//
//   DxDiag_SystemInfo                  dwDirectXVersionMajor, dwDirectXVersionMinor
//                                      (numbers), szDirectXVersionLetter (text)
//   DxDiag_DisplayDevices/0            szDisplayMemoryEnglish ("256.0 MB"),
//                                      dwVendorId, dwDeviceId (PCI ids, numbers)
//   DxDiag_DirectSound/DxDiag_SoundDevices/<n>
//                                      bDefaultSoundPlayback (flag), szDescription,
//                                      szHardwareID, szProvider, szDriverName,
//                                      szDriverVersion (texts)
//
// machine_diagnostics assembles it from this machine: the graphics API
// version is that of the render device (the memory device implements
// Direct3D 9.0c); the default graphics adapter's PCI ids and memory come from
// the platform (left out when it cannot tell); the sound devices are those
// the sound subsystem's lister reports, none until one is installed. Tests
// and tools install a source of their own.
//
// Paths separate container names with '/'. Lookups never fail: a missing
// container or property answers null. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class DiagnosticContainer {
public:
    using Value = std::variant<std::uint32_t, bool, std::string>;
    struct Child;
    struct Property {
        std::string name;
        Value value;
    };

    // The child of that name, appended when there is none.
    DiagnosticContainer& child(const std::string& name);
    // Sets a property, appending it when new.
    DiagnosticContainer& set(const std::string& name, Value value);

    // The container at a path below this one (this one for the empty path).
    const DiagnosticContainer* container(std::string_view path) const;
    // The property named by the last piece of the path, in the container the
    // other pieces name.
    const Value* property(std::string_view path) const;
    // The same, when it holds that type.
    const std::uint32_t* number(std::string_view path) const;
    const bool* flag(std::string_view path) const;
    const std::string* text(std::string_view path) const;

    const std::vector<Child>& children() const { return children_; }
    const std::vector<Property>& properties() const { return properties_; }

private:
    const DiagnosticContainer* find_child(std::string_view name) const;

    std::vector<Child> children_;
    std::vector<Property> properties_;
};

struct DiagnosticContainer::Child {
    std::string name;
    DiagnosticContainer container;
};

// One sound playback device as the sound subsystem knows it.
struct SoundDeviceFacts {
    bool default_playback = false;
    std::string description;
    std::string hardware_id;
    std::string provider;
    std::string driver_name;
    std::string driver_version;
};

using DiagnosticsSource = std::function<DiagnosticContainer()>;
using SoundDeviceLister = std::function<std::vector<SoundDeviceFacts>()>;

// The tree of the installed source.
DiagnosticContainer read_diagnostics();
// Installs a source; an empty function brings back machine_diagnostics.
void set_diagnostics_source(DiagnosticsSource source);
// This machine's tree (see above).
DiagnosticContainer machine_diagnostics();
// The sound subsystem installs its device list here; empty: no devices.
void set_sound_device_lister(SoundDeviceLister lister);
