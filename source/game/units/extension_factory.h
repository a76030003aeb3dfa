// The unit database's extension-description factory: makes a description
// for an extension element by the element's name, and holds the factory
// script whose top-level functions "init", "create_descriptor" and "destroy"
// it calls at load, for each script-class description, and at shutdown.
//
// Creators: "controller" (UED_UnitController) and "script_class"
// (UED_ScriptExtension); other names make nothing (null). A name registered
// twice keeps its first creator.
//
// Failures: a missing factory script is no error (create_descriptor then
// answers void). A script error inside "init", "create_descriptor" or
// "destroy" raises script::ScriptRTE::Error with "source(line):
// message" to the caller; a factory script that does not compile raises the
// runtime's compile error. Main thread only; the script runtime must outlive
// the factory.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "script/language/script_rte.h"
#include "script/script_value.h"

namespace kvr {

class UE_Description;
class XMLNode;

class UED_Factory {
public:
    using idstring = script::idstring;
    // A new description for the element; the caller owns it.
    using Creator = std::function<UE_Description*(const XMLNode& element, UED_Factory& factory)>;

    UED_Factory();
    UED_Factory(const UED_Factory&) = delete;
    UED_Factory& operator=(const UED_Factory&) = delete;
    // Calls the factory script's "destroy", then releases it.
    ~UED_Factory();

    void register_creator(idstring element_name, Creator creator);
    void register_standard_creators();
    // Null when no creator has the name.
    UE_Description* create(idstring element_name, const XMLNode& element);

    // Loads "<data folder><name>" (".tsf", else ".txe") through the runtime
    // and calls its "init"; without either file the factory keeps no script.
    // A script loaded before is released first.
    void load_script_class(script::ScriptRTE& runtime, const std::string& name,
                           const std::string& data_folder = "\\data\\");
    // The factory script's "create_descriptor" with the value; void when no
    // script is loaded.
    script::ScriptValue create_descriptor(const script::ScriptValue& value);
    bool has_script() const { return script_ != nullptr; }
    // Null when none is loaded.
    script::ScriptRTE::LoadedScript* script() const { return script_; }
    // Script-class descriptions named "editor" are made only in editor
    // mode (the application's).
    bool editor_mode() const { return editor_mode_; }
    void set_editor_mode(bool on) { editor_mode_ = on; }

private:
    void release_script();

    std::map<idstring, Creator> creators_;
    script::ScriptRTE* runtime_ = nullptr;
    script::ScriptRTE::LoadedScript* script_ = nullptr;
    script::ArgumentList arguments_;
    bool editor_mode_ = false;
};

}  // namespace kvr
