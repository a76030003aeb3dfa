// Any bytes as the camera file, read by the camera database through the
// virtual file system (load, then reload), with the engine's target and unit
// descriptions; the controllers made from them are stepped by a director.
// The database either takes the data or raises its component's error;
// nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "application/start_up.h"
#include "game/cameras/camera_database.h"
#include "game/cameras/camera_handlers.h"
#include "game/cameras/director.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"

#include "input_file_system.h"

namespace {

using kvr::script::idstring;

constexpr const char* camera_file = "cameras.xml";

struct CameraFiles : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == camera_file; }
};

// The engine's own kinds: target cameras with their controller chains and
// unit cameras.
const CameraHandlers& kinds() {
    static const CameraHandlers& table = []() -> const CameraHandlers& {
        kvr::start_up<kvr::StartUpLibrary::game_cameras>();
        return camera_handlers();
    }();
    return table;
}

}  // namespace

namespace fuzz::camera_database {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    mounted<CameraFiles>().bytes.assign(reinterpret_cast<const char*>(data), size);
    CameraDatabase database(&kinds());
    Director director;
    try {
        database.load(camera_file);
    } catch (const kvr::ErrorWithCStack&) {
        return 0;
    }
    for (const char* name : {"", "a", "target", "unit"}) {
        if (CameraController* made = database.create_controller(idstring(name), {&director})) {
            director.set_camera(made);
            made->input(0.5f, -0.5f, false);
            made->update();
            made->cut();
            made->update();
            director.update_camera();
            delete made;
        }
        director.release_camera();
    }
    try {
        database.reload(camera_file);
    } catch (const kvr::ErrorWithCStack&) {
    }
    return 0;
}

}  // namespace fuzz::camera_database
