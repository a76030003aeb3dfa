// Any bytes as the camera file, read by the camera database through the
// virtual file system (load, then reload), with two kinds of description
// registered: one that reads its element's attributes and one whose
// controllers are made and stepped by a director. The database either takes
// the data or raises its component's error; nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

struct ReadInfo : CameraControllerInfo {
    kvr::Vector3 position;
    std::string name;
    void load(const kvr::XMLNode& element) override {
        element.read_vector3(position, idstring("position"));
        element.read_string(name, idstring("name"));
    }
};

class StillController : public CameraController {
public:
    StillController(const CameraControllerContext& context, const ReadInfo& info)
        : CameraController(context), at_(info.position) {}
    std::string type() const override { return "still"; }
    void update() override { position() = at_; }

private:
    kvr::Vector3 at_;
};

CameraHandlers& kinds() {
    static CameraHandlers* const table = [] {
        auto* made = new CameraHandlers;
        for (const char* word : {"target", "unit"}) {
            CameraKind kind;
            kind.kind = word[0] == 't' ? 0x876d1a7bu : 0x8fd5104bu;
            kind.make_description = [] { return std::make_unique<ReadInfo>(); };
            kind.make_controller = [](const CameraControllerContext& context, const CameraControllerInfo& info) {
                return new StillController(context, static_cast<const ReadInfo&>(info));
            };
            made->kinds[idstring(word)] = kind;
        }
        return made;
    }();
    return *table;
}

}  // namespace

namespace fuzz::camera_database {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    mounted<CameraFiles>().bytes.assign(reinterpret_cast<const char*>(data), size);
    CameraDatabase database(&kinds());
    try {
        database.load(camera_file);
    } catch (const kvr::ErrorWithCStack&) {
        return 0;
    }
    Director director;
    for (const char* name : {"", "a", "target", "unit"}) {
        if (CameraController* made = database.create_controller(idstring(name), {&director})) {
            director.set_camera(made);
            director.update_camera();
            delete made;
        }
        director.release_camera();
    }
    database.reload(camera_file);
    return 0;
}

}  // namespace fuzz::camera_database
