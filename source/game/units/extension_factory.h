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
// "destroy" raises kvr::script::ScriptRTE::Error with "source(line):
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
class XMLNode;
}  // namespace kvr

class UE_Description;

class UED_Factory {
public:
    using idstring = kvr::script::idstring;
    // A new description for the element; the caller owns it.
    using Creator = std::function<UE_Description*(const kvr::XMLNode& element, UED_Factory& factory)>;

    UED_Factory();
    UED_Factory(const UED_Factory&) = delete;
    UED_Factory& operator=(const UED_Factory&) = delete;
    // Calls the factory script's "destroy", then releases it.
    ~UED_Factory();

    void register_creator(idstring element_name, Creator creator);
    void register_standard_creators();
    // Null when no creator has the name.
    UE_Description* create(idstring element_name, const kvr::XMLNode& element);

    // Loads "<data folder><name>" (".tsf", else ".txe") through the runtime
    // and calls its "init"; without either file the factory keeps no script.
    // A script loaded before is released first.
    void load_script_class(kvr::script::ScriptRTE& runtime, const std::string& name,
                           const std::string& data_folder = "\\data\\");
    // The factory script's "create_descriptor" with the value; void when no
    // script is loaded.
    kvr::script::ScriptValue create_descriptor(const kvr::script::ScriptValue& value);
    bool has_script() const { return script_ != nullptr; }

private:
    void release_script();

    std::map<idstring, Creator> creators_;
    kvr::script::ScriptRTE* runtime_ = nullptr;
    kvr::script::ScriptRTE::LoadedScript* script_ = nullptr;
    kvr::script::ArgumentList arguments_;
};
