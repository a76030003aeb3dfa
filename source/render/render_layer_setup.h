// The application's render-layer set-up: the render layers and named render
// targets read from the layers file (docs/render_layers.md), installed in
// the render device, and the table of post-processing effects.
//
// load resets the device's layers to the defaults, then installs the file's
// layers (a file without layers keeps the defaults) and a table of named
// targets: the device's own surfaces under "back_buffer", "depth_buffer" and
// "back_buffer_copy", then the file's targets.
//
// Ownership: the set-up owns the targets it made and the device is handed
// them by pointer; destroying the set-up takes them out of the device first.
// It does not own the device, which must outlive it.
//
// Failures: a file that cannot be read or holds a bad layer or target throws
// kvr::ErrorWithCStack "[RenderLayerSetup] ..."; nothing of it is applied
// and the device keeps what it had.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/render_device.h"
#include "render/render_layer.h"
#include "utility/text/idstring.h"

namespace kvr {

class PostProcessingEffect;
class SimpleRenderTarget;
class XMLNode;

// The post-processing effects by name. Post processors are not built yet,
// so the table holds none.
class PostProcessorTable {
public:
    // The effect of that name, or null.
    PostProcessingEffect* find(script::idstring) const { return nullptr; }
};

// A layers file as read, before anything is applied.
struct RenderLayerFile {
    struct Target {
        script::idstring name;
        std::int32_t format = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    std::vector<Target> targets;
    std::vector<RenderLayer> layers;
};

// Reads a layers document; throws "[RenderLayerSetup] ..." for one that
// does not hold together (names the file and the element's line).
RenderLayerFile parse_render_layers(const XMLNode& root, const std::string& file);

class RenderLayerSetup {
public:
    static constexpr const char* back_buffer_name = "back_buffer";
    static constexpr const char* depth_buffer_name = "depth_buffer";
    static constexpr const char* back_buffer_copy_name = "back_buffer_copy";
    // Bounds of a target's width and height.
    static constexpr std::int32_t max_target_size = 8192;

    explicit RenderLayerSetup(RenderDevice* device);
    RenderLayerSetup(const RenderLayerSetup&) = delete;
    RenderLayerSetup& operator=(const RenderLayerSetup&) = delete;
    ~RenderLayerSetup();

    // Reads the layers file through the virtual file system and installs it.
    void load(const std::string& file);

    // Adds the device's three surfaces, then every named target of the
    // set-up, to the table (a name already there is replaced).
    void add_device_targets(RenderTargetMap& targets) const;
    // The set-up's target of that name, or null.
    SimpleRenderTarget* find_target(script::idstring name) const;
    // The layers last installed.
    const std::vector<RenderLayer>& layers() const { return layers_; }
    PostProcessorTable& post_processors() { return post_processors_; }

private:
    void drop_targets();

    RenderDevice* device_;
    std::vector<std::unique_ptr<SimpleRenderTarget>> targets_;
    std::vector<RenderLayer> layers_;
    PostProcessorTable post_processors_;
};

}  // namespace kvr
