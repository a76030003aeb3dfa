#include "gui/framework/gui_types.h"

#include "gui/elements/gui_bitmap.h"
#include "gui/elements/gui_button.h"
#include "gui/elements/gui_layout.h"
#include "gui/elements/gui_line.h"
#include "gui/elements/gui_model.h"
#include "gui/elements/gui_sprite.h"
#include "gui/elements/gui_table.h"
#include "gui/elements/gui_text.h"
#include "gui/elements/gui_unit.h"
#include "gui/elements/gui_video.h"
#include "gui/framework/gui_object.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_subsystem.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/screen_bitmap.h"
#include "gui/framework/workspace.h"
#include "gui/framework/workspace_bitmap.h"
#include "gui/framework/workspace_shapes.h"
#include "gui/framework/workspace_text.h"
#include "gui/reels/gui_trigger.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"

namespace kvr {

void register_gui_types(Registry& registry) {
    registry.add_class<Workspace>();
    registry.add_class<WorkspaceObject>();
    registry.add_class<EmptyWorkspaceObject>();
    registry.add_class<AlignWorkspaceObject>();
    registry.add_class<WorkspaceBitmap>();
    registry.add_class<WorkspaceRect>();
    registry.add_class<WorkspaceText>();
    registry.add_class<WorkspacePolyline>();
    registry.add_class<WorkspaceVideo>();
    registry.add_class<gui::Object2D>();
    registry.add_class<gui::Object>();
    registry.add_class<gui::Bitmap>();
    registry.add_class<gui::Rect>();
    registry.add_class<gui::Text>();
    registry.add_class<gui::Trigger>();
    registry.add_class<gui::Button>();
    registry.add_class<gui::Line>();
    registry.add_class<gui::Polyline>();
    registry.add_class<gui::Sprite>();
    registry.add_class<gui::Video>();
    registry.add_class<gui::Layout>();
    registry.add_class<gui::Table>();
    registry.add_class<gui::Model>();
    registry.add_class<gui::Unit>();
    registry.add_class<gui::Workspace>();
    registry.add_class<gui::Movie>();
    registry.add_class<gui::Gui>();
    registry.handlers<SceneHandlers>().create_gui = [](SceneManager& scene) -> std::unique_ptr<SceneGui> {
        return std::make_unique<gui::Gui>(&scene);
    };
    tg::lighting_handlers().screen_bitmap = [] { return std::make_unique<GuiScreenBitmap>(); };
    registry.add_subsystem<GuiSubsystem>({Stage::gui_movies}, {Phase::unload_gui});
}

}  // namespace kvr
