// What the texture generator's scene passes get from above: the scene that
// holds the world's lights, shadow light and culling manager. The world's
// library fills it when it registers (Registry::handlers); without it the
// shadow mapper and the deferred-shading pass draw nothing. Main thread
// only.
#pragma once

#include <functional>

class SceneManager;

namespace tg {

struct LightingHandlers {
    // The world's scene, or null while there is none.
    std::function<SceneManager*()> world_scene;
};

// The table of the process's registry.
LightingHandlers& lighting_handlers();

}  // namespace tg
