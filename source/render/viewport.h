// Viewports: the units through which a frame is drawn.
//
// A ViewPort holds a list of renderables (scenes, the world, the GUI) and
// draws them with its camera. A viewport may stand in another's list: the
// parent then draws it first, as a child, with the root viewport's list and
// its own camera. A SimpleViewPort occupies a fractional rectangle of the
// device viewport that is current when it renders (its parent's rectangle
// for a child) and holds a camera.
//
// Callers make a viewport a root with set_parent(nullptr) (which empties
// the list), add what it draws and call render. A viewport that is being
// drawn is never drawn again, as a child of itself or of its children or
// from inside its drawing (what a scene draws may run a script that draws
// viewports), and no more than max_drawing_depth viewports draw inside one
// another: render draws nothing then, and callers that can refuse ask
// can_draw first. So lists that name several viewports, or each other,
// end; the parent walk to the root stops at a repeated viewport.
//
// Ownership: a viewport owns only its list's storage; renderables, parent
// and camera are not owned. Main thread only. Nothing here throws of its
// own; a renderable's exception passes, with the rendering environment and
// the device viewport put back on the way out.
#pragma once

#include <cstdint>
#include <vector>

#include "render/renderable.h"
#include "script/class.h"

namespace kvr {

class Camera;

class ViewPort : public Class<ViewPort, Renderable> {
public:
    static constexpr std::uint32_t class_id = 0x1be11944;

    // Viewports drawing inside one another at most.
    static constexpr std::int32_t max_drawing_depth = 8;

    ViewPort() = default;
    ViewPort(const ViewPort&) = delete;
    ViewPort& operator=(const ViewPort&) = delete;
    ~ViewPort() override = default;

    // Child viewports first, then, with the environment's camera and
    // viewport set to this one's, every entry that is no viewport. Nothing
    // while this viewport draws already or max_drawing_depth others do.
    void render(RenderDevice* device) override;
    // Whether render would draw: this viewport is not drawing and fewer
    // than max_drawing_depth viewports are.
    bool can_draw() const { return !rendering_ && drawing_depth_ < max_drawing_depth; }
    bool drawing() const { return rendering_; }
    // The viewports drawing now, each inside the one before.
    static std::int32_t drawing_depth() { return drawing_depth_; }
    // Appends; no check for duplicates or null.
    virtual void add_renderable(Renderable* renderable) { renderables_.push_back(renderable); }
    // Stores the parent (null: a root) and empties the list.
    virtual void set_parent(ViewPort* parent);
    virtual Camera* camera() = 0;

    const std::vector<Renderable*>& renderables() const { return renderables_; }
    ViewPort* parent() const { return parent_; }

private:
    // The viewport at the top of the parent chain.
    ViewPort* root();

    std::vector<Renderable*> renderables_;
    ViewPort* parent_ = nullptr;
    // Set while this viewport draws; such a viewport is not drawn again.
    bool rendering_ = false;
    // Main thread only, as all drawing.
    inline static std::int32_t drawing_depth_ = 0;
};

class SimpleViewPort : public Class<SimpleViewPort, ViewPort> {
public:
    static constexpr std::uint32_t class_id = 0x30f04264;

    // Narrows the device viewport to the rectangle, draws as a ViewPort and
    // puts the device viewport back (also when an exception passes). A
    // device that reports no current viewport counts as the whole target.
    void render(RenderDevice* device) override;
    Camera* camera() override { return camera_; }

    // Fractions of the current device viewport.
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;

protected:
    Camera* camera_ = nullptr;
};

}  // namespace kvr
