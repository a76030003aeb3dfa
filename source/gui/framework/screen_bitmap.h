// The screen bitmap that the lighting library shows textures on (the
// radiosity debug view): a workspace over the whole screen with one bitmap
// of its size. Main thread only.
#pragma once

#include <memory>

#include "gui/framework/workspace.h"
#include "gui/framework/workspace_bitmap.h"
#include "render/lighting/lighting_handlers.h"

namespace kvr {

class GuiScreenBitmap final : public tg::ScreenBitmap {
public:
    GuiScreenBitmap();

    void show(Texture* texture) override {
        shown_ = texture;
        bitmap_.set_texture(texture);
    }
    Texture* shown() const override { return shown_; }
    void render(RenderDevice* device) override;

    WorkspaceBitmap& bitmap() { return bitmap_; }

private:
    // The bitmap, the later member, leaves the workspace first.
    Workspace screen_;
    WorkspaceBitmap bitmap_{{1.0f, 1.0f}};
    Texture* shown_ = nullptr;
};

}  // namespace kvr
