// What the texture generator's scene passes get from above: the scene that
// holds the world's lights, shadow light and culling manager (the world's
// library fills it when it registers; without it the shadow mapper and the
// deferred-shading pass draw nothing), and the screen bitmap that the
// radiosity debug view shows its texture on (the GUI's library fills it;
// without it the view draws nothing). Main thread only.
#pragma once

#include <functional>
#include <memory>

class SceneManager;

namespace kvr {
class RenderDevice;
class Texture;
}  // namespace kvr

namespace tg {

// A bitmap over the whole screen that shows one texture.
class ScreenBitmap {
public:
    virtual ~ScreenBitmap() = default;
    // Null shows none.
    virtual void show(kvr::Texture* texture) = 0;
    virtual kvr::Texture* shown() const = 0;
    // Places the bitmap and hands it to the device.
    virtual void render(kvr::RenderDevice* device) = 0;
};

struct LightingHandlers {
    // The world's scene, or null while there is none.
    std::function<SceneManager*()> world_scene;
    // A new screen bitmap.
    std::function<std::unique_ptr<ScreenBitmap>()> screen_bitmap;
};

// The table of the process's registry.
LightingHandlers& lighting_handlers();

}  // namespace tg
