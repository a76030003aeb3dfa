// What the cameras get from the libraries that register after them: the
// kinds of controller that camera descriptions make (target and unit
// cameras register theirs), whether the application is paused, and the
// application's debug settings block. Those libraries fill the table when
// they register (script/registry.h); the cameras read the process's,
// camera_handlers(), and never name them.
//
// An empty entry means none: no kinds (every "camera" element is skipped),
// never paused, no debug settings (nothing drawn). The table is a value, so
// a test can keep a copy and put it back. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "script/script_value.h"
#include "utility/text/idstring.h"

class CameraController;
struct CameraControllerContext;

namespace kvr {
class StatsBlock;
class XMLNode;
}  // namespace kvr

// A camera description of the camera file, which a controller of its kind
// is made from.
class CameraControllerInfo {
public:
    virtual ~CameraControllerInfo() = default;
    // Reads the description from its "camera" element.
    virtual void load(const kvr::XMLNode& element) = 0;
};

// One kind of camera description and the controllers made from it.
struct CameraKind {
    using idstring = kvr::script::idstring;

    // The script class id of the controllers made; stored with each
    // description.
    std::uint32_t kind = 0;
    std::function<std::unique_ptr<CameraControllerInfo>()> make_description;
    // A new controller, which the caller owns.
    std::function<CameraController*(const CameraControllerContext& context, const CameraControllerInfo& description)>
        make_controller;
    // Gives the value to the parameter of the description's controllers of
    // that name; empty for kinds that take none.
    std::function<void(CameraControllerInfo& description, idstring controller, idstring parameter,
                       const kvr::script::ScriptValue& value)>
        set_controller_parameter;
};

class CameraHandlers {
public:
    using idstring = kvr::script::idstring;

    // By the "type" word of the "camera" elements ("target", "unit").
    std::map<idstring, CameraKind> kinds;
    // The kind whose controllers have that class id; null when none.
    const CameraKind* kind_of(std::uint32_t kind) const;

    std::function<bool()> application_paused;
    // The application's debug settings (the "global" stats block); null
    // while there is none.
    std::function<const kvr::StatsBlock*()> debug_settings;
};

// The table of the process's registry.
CameraHandlers& camera_handlers();
