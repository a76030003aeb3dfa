// The camera database: named camera descriptions read from the camera file,
// from which directors make controllers.
//
// Camera file: any root element; each child element "camera" is one
// description, of the kind its "type" attribute names ("target", "unit":
// the kinds registered in camera_handlers.h), stored under its "name"
// (interned; the empty name without one). The rest of the element is the
// description's own. Elements of another name, a type that no registered
// kind has, or no type, are skipped without an error. A later description
// of a stored name replaces the earlier one.
//
// There is one database in the process, made during static initialisation
// and reached through camera_database(); the application has it read the
// camera file its context names. Target cameras remember change_count and
// take their description again when it moved (a reload, or a parameter set
// through the database).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/cameras/camera_handlers.h"
#include "script/script_value.h"
#include "utility/text/idstring.h"

class CameraController;
struct CameraControllerContext;

namespace kvr {
class XMLNode;
}  // namespace kvr

class CameraDatabaseInterface {
public:
    using idstring = kvr::script::idstring;

    virtual ~CameraDatabaseInterface() = default;
    virtual void load(const std::string& path) = 0;
    virtual CameraController* create_controller(idstring name, const CameraControllerContext& context) = 0;
    virtual void reload(const std::string& path) = 0;
    virtual void set_parameter(idstring description, idstring controller, idstring parameter,
                               const kvr::script::ScriptValue& value) = 0;
    virtual std::int32_t change_count() = 0;
    virtual CameraControllerInfo* description(idstring name) = 0;
    virtual std::uint32_t description_kind(idstring name) = 0;
};

class CameraDatabase : public CameraDatabaseInterface {
public:
    // Reads its kinds from `handlers`, the process's table by default.
    explicit CameraDatabase(const CameraHandlers* handlers = nullptr);
    CameraDatabase(const CameraDatabase&) = delete;
    CameraDatabase& operator=(const CameraDatabase&) = delete;
    ~CameraDatabase() override;

    // Replaces every description by the file's. The XML reader's errors
    // reach the caller (descriptions stored before stay), and so do a
    // description's own: that one is not stored, the ones before it are.
    // A missing file leaves the database empty.
    void load(const std::string& path) override;
    // As load, with parse errors swallowed (a broken file leaves the
    // database empty), counting one change.
    void reload(const std::string& path) override;
    // A new controller of the named description, which the caller owns;
    // null for an unknown name or a kind no longer registered.
    CameraController* create_controller(idstring name, const CameraControllerContext& context) override;
    // Hands the value to the named controllers of a description whose kind
    // takes parameters and counts a change; anything else does nothing.
    void set_parameter(idstring description, idstring controller, idstring parameter,
                       const kvr::script::ScriptValue& value) override;
    std::int32_t change_count() override { return change_count_; }
    // Null, or 0, for an unknown name.
    CameraControllerInfo* description(idstring name) override;
    std::uint32_t description_kind(idstring name) override;

    // Reads the descriptions of a parsed root element as load does.
    void load(const kvr::XMLNode& root);
    // Deletes every description.
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint32_t kind = 0;
        std::unique_ptr<CameraControllerInfo> description;
    };

    const CameraHandlers& handlers() const;

    const CameraHandlers* handlers_;
    std::map<idstring, Entry> entries_;
    std::int32_t change_count_ = 0;
};

// The process's camera database; null only during static initialisation
// and teardown.
CameraDatabaseInterface* camera_database();
