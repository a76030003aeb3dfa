#include "gui/framework/screen_bitmap.h"

namespace kvr {

GuiScreenBitmap::GuiScreenBitmap() {
    screen_.set_screen(0.0f, 0.0f, 1.0f, 1.0f);
    bitmap_.set_parent(&screen_);
}

void GuiScreenBitmap::render(RenderDevice* device) {
    screen_.apply_animation_recursive();
    bitmap_.render(device);
}

}  // namespace kvr
