#include "game/units/extension_factory.h"

#include <utility>

#include "game/units/controller_extension.h"
#include "game/units/script_extension.h"
#include "script/interned_name.h"
#include "utility/files/virtual_file_system.h"
#include "xml/xml_node.h"

using kvr::script::ArgumentList;
using kvr::script::interned;
using kvr::script::ScriptValue;

namespace kvr {

namespace {

UE_Description* create_controller_description(const XMLNode& element, UED_Factory&) {
    return new UED_UnitController(element);
}

UE_Description* create_script_class_description(const XMLNode& element, UED_Factory& factory) {
    return new UED_ScriptExtension(element, factory);
}

}  // namespace

UED_Factory::UED_Factory() = default;

UED_Factory::~UED_Factory() {
    if (script_ != nullptr) {
        // The script goes whether or not its "destroy" fails.
        struct Release {
            UED_Factory& factory;
            ~Release() { factory.release_script(); }
        } release{*this};
        script_->call(interned<"destroy">());
    }
    creators_.clear();
}

void UED_Factory::register_creator(idstring element_name, Creator creator) {
    creators_.emplace(element_name, std::move(creator));
}

void UED_Factory::register_standard_creators() {
    register_creator(interned<"controller">(), &create_controller_description);
    register_creator(interned<"script_class">(), &create_script_class_description);
}

UE_Description* UED_Factory::create(idstring element_name, const XMLNode& element) {
    const auto found = creators_.find(element_name);
    return found == creators_.end() ? nullptr : found->second(element, *this);
}

void UED_Factory::load_script_class(script::ScriptRTE& runtime, const std::string& name,
                                    const std::string& data_folder) {
    const std::string base = data_folder + name;
    VirtualFileSystem& files = VirtualFileSystem::instance();
    const bool present = files.exists(base + ".tsf") || files.exists(base + ".txe");
    release_script();
    if (!present) return;
    runtime_ = &runtime;
    script_ = runtime.load_script(base, nullptr);
    script_->call(interned<"init">());
}

ScriptValue UED_Factory::create_descriptor(const ScriptValue& value) {
    if (script_ == nullptr) return {};
    arguments_.clear();
    arguments_.push_back(value);
    struct Empty {
        ArgumentList& list;
        ~Empty() { list.clear(); }
    } empty_after{arguments_};
    return script_->call_with(interned<"create_descriptor">(), arguments_);
}

void UED_Factory::release_script() {
    if (script_ != nullptr && runtime_ != nullptr) runtime_->release_script(script_);
    script_ = nullptr;
}

}  // namespace kvr
