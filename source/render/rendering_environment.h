// The rendering environment: the one global record of what is being drawn
// now (camera, viewport, target, settings, technique, shadow light, fog,
// ambient light).
//
// The application makes one at start-up; it registers itself as the global
// environment, and its destructor clears that pointer when it points to it.
// Renderables and the device read it while drawing; code that draws a nested
// view (a viewport into a texture, a shadow map) saves the record, changes
// it and restores it afterwards.
//
// The pointers are not owned: cameras, viewports, targets, stats blocks,
// lights and light sets belong to their subsystems, and whoever installs one
// takes it out before destroying it. Main thread only. Nothing here throws.
#pragma once

#include <cstdint>

#include "utility/math/color.h"
#include "utility/text/idstring.h"

namespace kvr {

class Camera;
class Light;
class LightSet;
class OccluderManager;
class SimpleRenderTarget;
class StatsBlock;
class ViewPort;

// The record that save and restore copy as a whole.
struct RenderingState {
    Camera* camera = nullptr;
    ViewPort* viewport = nullptr;
    // Null: the back buffer.
    SimpleRenderTarget* render_target = nullptr;
    StatsBlock* render_settings = nullptr;
    StatsBlock* render_caps = nullptr;
    // The light whose shadows are drawn; null for none.
    Light* shadow_light = nullptr;
    // Horizontal and vertical view scales (wide-screen and letterbox modes).
    float view_scale_x = 1.0f;
    float view_scale_y = 1.0f;
    // Index into the render-method library's techniques; -1 for none.
    std::int32_t technique = 0;
    bool fog_enabled = false;
    Color fog_color;
    float fog_density = 0.0f;
    float fog_start = 0.0f;
    float fog_end = 0.0f;
    Color ambient;
    LightSet* light_set = nullptr;
    // The occlusion volumes of the view; null when nobody published any.
    OccluderManager* occluder_manager = nullptr;

    friend bool operator==(const RenderingState&, const RenderingState&) = default;
};

class RenderingEnvironment : public RenderingState {
public:
    RenderingEnvironment();
    RenderingEnvironment(const RenderingEnvironment&) = delete;
    RenderingEnvironment& operator=(const RenderingEnvironment&) = delete;
    ~RenderingEnvironment();

    // The global environment, or null before start-up and after shut-down.
    static RenderingEnvironment* instance();
    // The global environment's camera; null without an environment or camera.
    static Camera* current_camera();

    RenderingState save() const { return *this; }
    void restore(const RenderingState& state) { static_cast<RenderingState&>(*this) = state; }

    void set_viewport(ViewPort* current) { viewport = current; }
    // Selects the technique of that name; -1 when the render-method library
    // has none of that name.
    void set_technique(script::idstring name);
};

}  // namespace kvr
