// Unit extensions: named pieces of behaviour that every unit of a type gets.
//
// A unit type keeps one UE_Description per extension element of its
// definition ("controller", "script_class"; extension_factory.h makes them
// by element name). When a unit is spawned, the factory asks each valid
// description for the unit's UnitExtension, in creation passes 0 to 7, and
// files it at the description's position in the type's list; the unit owns
// its extensions and destroys them in destruction passes 0 to 7.
//
// Scripts reach an extension through its unit: a description answering
// is_property gives the unit's type a property of member_name (value,
// assign), one answering is_method a method of that name (call); see the
// type member tables (unit_type_members.cpp).
//
// Ownership: the type record owns its descriptions, which outlive every
// extension they made; the unit owns its extensions. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_value.h"

namespace kvr {

class RenderDevice;
class UE_UnitController;
class Unit;
class UnitExtension;
class XMLNode;

class UE_Description {
public:
    using idstring = script::idstring;

    UE_Description() = default;
    UE_Description(const UE_Description&) = delete;
    UE_Description& operator=(const UE_Description&) = delete;
    virtual ~UE_Description() = default;

    // Run by the unit preloader for each description of the type.
    virtual void preload() {}
    // The pass (0..7) in which the factory creates the extension and the
    // one in which the unit's destructor destroys it.
    virtual std::uint8_t creation_pass() const { return 0; }
    virtual std::uint8_t destruction_pass() const { return 0; }
    // A new extension for the unit, or null (the unit then has an empty
    // entry at this description's position).
    virtual UnitExtension* create_extension(Unit* unit) = 0;
    virtual bool valid() const { return valid_; }
    // Checked before is_method.
    virtual bool is_method() const { return false; }
    virtual bool is_property() const { return false; }
    // The name under which units expose the extension.
    virtual idstring member_name() const { return {}; }
    virtual void set_valid(bool valid) { valid_ = valid; }
    // Report a problem with the description's element; they change nothing
    // (the text goes to the log, the validity alone decides).
    virtual void warning_in_xml(const XMLNode& node, const std::string& text);
    virtual void error_in_xml(const XMLNode& node, const std::string& text);

    // A letter or '_' first, then letters, digits or '_'; not empty.
    static bool is_valid_name(idstring name);

private:
    bool valid_ = false;
};

class UnitExtension {
public:
    UnitExtension(Unit* unit, UE_Description* description) : unit_(unit), description_(description) {}
    UnitExtension(const UnitExtension&) = delete;
    UnitExtension& operator=(const UnitExtension&) = delete;
    virtual ~UnitExtension() = default;

    // The property form (is_property) reads and writes these.
    virtual script::ScriptValue value() { return {}; }
    virtual void assign(const script::ScriptValue& value) { (void)value; }
    // The method form (is_method); save games call it with no arguments and
    // use the answer's "save" and "load" members.
    virtual script::ScriptValue call(script::ArgumentList& arguments) {
        (void)arguments;
        return {};
    }
    // Every frame update of the unit while its extension-update flag is set.
    virtual void update() {}
    // The unit's extension-update flag is the OR of this over its extensions.
    virtual bool wants_update() const { return true; }
    // For a unit drawn outside the scene (shown in the GUI).
    virtual bool renders() const { return false; }
    virtual void render(RenderDevice& device) { (void)device; }
    // The extension as the unit's controller binding, or null for any other.
    virtual UE_UnitController* unit_controller() { return nullptr; }

    Unit* unit() const { return unit_; }
    UE_Description* description() const { return description_; }

private:
    Unit* unit_;
    UE_Description* description_;
};

}  // namespace kvr
