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
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/render_device.h"
#include "render/render_layer.h"
#include "render/renderable.h"
#include "utility/text/idstring.h"

namespace kvr {

namespace script {
class LibraryHelper;
}  // namespace script

class SimpleRenderTarget;
class XMLNode;

// A post processor as the application and the scene configuration see
// it: a switch that scenes turn on and off around their viewports (told to
// its subscribers, event 0) and the effect it draws, by name.
class PostProcessingEffect : public EventPublisher {
public:
    virtual ~PostProcessingEffect() = default;

    // Replaces the current effect with a new instance of the named one;
    // answers its script handle, null (and no effect) for an unknown name.
    virtual script::LibraryHelper* set_effect(script::idstring effect) = 0;
    // The current instance's script handle, or null.
    virtual script::LibraryHelper* effect() const = 0;
    virtual script::idstring effect_name() const = 0;
    // The names set_effect finds, for messages; none when it cannot tell.
    virtual std::vector<std::string_view> effect_names() const { return {}; }
    // Reads its file again and makes the current effect anew.
    virtual void reload() = 0;

    bool active = true;
};

// The post processors by name; it owns none of them, and an owner takes
// its entry out before it goes.
class PostProcessorTable {
public:
    // The effect of that name, or null.
    PostProcessingEffect* find(script::idstring name) const;
    // A name already there is replaced.
    void add(script::idstring name, PostProcessingEffect* effect) { entries_[name] = effect; }
    void remove(const PostProcessingEffect* effect);
    const std::map<script::idstring, PostProcessingEffect*>& entries() const { return entries_; }

private:
    std::map<script::idstring, PostProcessingEffect*> entries_;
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
    const PostProcessorTable& post_processors() const { return post_processors_; }
    // Adds the callback to the layers of that name (the last layer when
    // the name is empty) and installs the layers in the device again;
    // false when no layer has the name.
    bool add_layer_callback(script::idstring layer, RenderLayerCallback* callback);
    void remove_layer_callback(RenderLayerCallback* callback);

private:
    void drop_targets();

    RenderDevice* device_;
    std::vector<std::unique_ptr<SimpleRenderTarget>> targets_;
    std::vector<RenderLayer> layers_;
    PostProcessorTable post_processors_;
};

}  // namespace kvr
