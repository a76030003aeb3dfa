// The render system: the current render device, the door to the render
// templates, the five global debug-line objects, and the names of the
// images found missing in this run (each is warned about once).
//
// The application makes the one RenderSystem at start-up, gives it the
// render device it creates, and deletes it near the end. Resource calls of
// producers, textures, lights and atoms go through it: each is passed to the
// device operation of the same name, and nothing happens while the render
// system holds no device. It owns the five debug-line objects, which it
// also publishes in `debug_lines` (line_object_3d.h).
//
// It does not own the device. A second live render system is a programming
// error and ends the process. Main thread only. Nothing here throws beyond
// what the device's operations throw.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"

namespace kvr {

class GeometryProducer;
class IndexProducer;
class Light;
class LineObject3D;
class RenderDevice;
class RenderTemplate;
class Texture;
struct RenderAtom;

class RenderSystem : public Singleton<RenderSystem> {
public:
    static constexpr int debug_line_count = 5;

    explicit RenderSystem(const std::string& name);
    ~RenderSystem();

    const std::string& name() const { return name_; }

    // The current device (not owned), or null.
    RenderDevice* device() const { return device_; }
    void set_device(RenderDevice* device) { device_ = device; }
    // The device of the render system when both exist, else null.
    static RenderDevice* current_device();

    void acquire_texture(Texture* texture);
    void acquire_geometry_producer(GeometryProducer* producer);
    void acquire_index_producer(IndexProducer* producer);
    void acquire_light(Light* light);
    void release_texture(Texture* texture);
    void release_geometry_producer(GeometryProducer* producer);
    void release_index_producer(IndexProducer* producer);
    void release_light(Light* light);
    void release_atom(RenderAtom* atom);
    // Asked for by the render-method library after templates change.
    void bind_custom_render_methods();

    // The loaded render template of that name, or null.
    const RenderTemplate* find_render_template(script::idstring name) const;
    // Changes whenever render templates are loaded or unloaded.
    std::uint32_t template_version() const;

    // One of the five debug-line objects, 0-4.
    LineObject3D& debug_lines(int index) { return *debug_lines_[static_cast<std::size_t>(index)]; }

    // True the first time the image name (any case) is reported missing.
    bool first_missing_image(const std::string& name);

private:
    std::string name_;
    std::set<std::string> missing_images_;
    RenderDevice* device_ = nullptr;
    std::array<std::unique_ptr<LineObject3D>, debug_line_count> debug_lines_;
};

}  // namespace kvr
