// What every start-up test's data folder holds before its own files: the
// context (scripts and XML read as text), the render settings' block and
// no render layers; and a scene file's bytes from the objects it holds.
//
// StartUpFolder is the start-up tests' fixture: that folder as the data
// directory, one test card as the only display, SDL's dummy video driver
// and a window of the card's size; levels and unit types go into the
// folder where the engine looks for them. The display source is the
// process's, so a test holds one StartUpFolder at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "render/d3d9/adapters.h"
#include "scene/object_database.h"
#include "support/data_tree.h"
#include "support/record_bytes.h"
#include "support/scoped_environment.h"
#include "utility/files/Archive.h"

namespace kvr::test {

inline void write_start_up_basics(DataTree& tree) {
    tree.write("Context.XML", "<context><compile scripts='false' xml='false'/></context>");
    tree.write("data/sb_templates/sb_render.xml", R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)");
    tree.write("data/settings/layers.xml", "<render_layers/>");
}

// The database takes the objects.
inline std::string scene_file_bytes(const std::vector<PersistentObject*>& objects) {
    ObjectDatabase database;
    for (PersistentObject* object : objects) database.add(object);
    Archive out = growable_archive();
    database.save_content(out);
    return bytes_of(out);
}

class StartUpFolder {
protected:
    explicit StartUpFolder(int width = 640, int height = 480) : window{"Torvan test", width, height} {
        wd3d::set_display_source([width, height](std::vector<platform::DisplayInfo>& displays) {
            displays.push_back({"Test card", "test", {{width, height, 60}}});
            return true;
        });
        write_start_up_basics(folder.tree);
    }
    ~StartUpFolder() { wd3d::set_display_source({}); }
    StartUpFolder(const StartUpFolder&) = delete;
    StartUpFolder& operator=(const StartUpFolder&) = delete;

    // The scene list with the world's scene, which levels load into.
    void write_world_scene() { folder.tree.write("data/settings/scenes.xml", "<scenes><world/></scenes>"); }
    // A level that scripts load as "/data/world/<name>.xml".
    void write_level(std::string_view name, std::string_view xml) {
        folder.tree.write("data/world/" + std::string(name) + ".xml", xml);
    }
    // A unit types file, read at start-up with every other one.
    void write_unit_types(std::string_view name, std::string_view xml) {
        folder.tree.write("data/units/u_" + std::string(name) + ".xml", xml);
    }

    DataFolder folder;
    ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    Win32Window window;
};

}  // namespace kvr::test
