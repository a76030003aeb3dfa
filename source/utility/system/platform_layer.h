// The engine's end of an interface that the platform implements.
//
// An engine library names what it needs of the system as an abstract layer
// with an install point (system_file.h's FileLayer and install_file_layer,
// ...). A role library of platform/ implements the layer and installs it at
// start-up (platform/<role>/install_<role>.h, or platform::install() for
// every role), so no engine library links a platform library or names one
// of its symbols. A call into a layer that nobody installed throws
// std::logic_error "[Platform] No <layer> installed".
//
// Programs install before any other thread runs (first thing in main); a
// test may install a layer of its own and put back the one it replaced.
#pragma once

#include <atomic>

namespace kvr::platform {

// Throws std::logic_error "[Platform] No <name> installed".
[[noreturn]] void throw_not_installed(const char* name);

// The installed layer of one interface; null until one is installed.
template <class Layer>
class InstalledLayer {
public:
    explicit constexpr InstalledLayer(const char* name) : name_(name) {}
    InstalledLayer(const InstalledLayer&) = delete;
    InstalledLayer& operator=(const InstalledLayer&) = delete;

    // Installs the layer (null: none) and answers the one it replaces.
    Layer* install(Layer* layer) noexcept { return layer_.exchange(layer, std::memory_order_acq_rel); }
    // Throws std::logic_error when none is installed.
    Layer& get() const {
        Layer* layer = layer_.load(std::memory_order_acquire);
        if (layer == nullptr) throw_not_installed(name_);
        return *layer;
    }
    Layer* operator->() const { return &get(); }
    // The installed layer, or null.
    Layer* find() const noexcept { return layer_.load(std::memory_order_acquire); }

private:
    std::atomic<Layer*> layer_{nullptr};
    const char* name_;
};

}  // namespace kvr::platform
