#include "script/member_factory.h"

namespace kvr::script {

ScriptValue TMFactoryBase::make_value(LibraryHelper& object) {
    object.publish();
    return ScriptClass::make_value(static_cast<std::uint32_t>(object.handle()));
}

void TMFactoryBase::check_arguments(const LibraryHelper* object, std::size_t needed,
                                    const ArgumentList& arguments, std::uint32_t handle) {
    if (!object) throw TSError("Object already destroyed");
    if (arguments.size() < needed) throw TSError("To few arguments to: " + type_name(handle));
}

ArgumentList TMFactoryBase::fill_defaults(const ArgumentList& arguments, std::size_t needed) const {
    ArgumentList filled = arguments;
    const std::size_t count = defaults_.size();
    if (filled.size() < needed && filled.size() + count >= needed) {
        const std::size_t missing = needed - filled.size();
        filled.insert(filled.end(), defaults_.end() - static_cast<std::ptrdiff_t>(missing), defaults_.end());
    }
    return filled;
}

float TMFactoryBase::to_number(std::uint32_t payload) { return object_of(payload) ? -1.0f : 0.0f; }

std::string TMFactoryBase::to_string(std::uint32_t payload) {
    return object_of(payload) ? type_name(payload) : std::string();
}

bool TMFactoryBase::to_bool(std::uint32_t payload) { return object_of(payload) != nullptr; }

std::string TMFactoryBase::type_name(std::uint32_t payload) {
    const LibraryHelper* const object = object_of(payload);
    return (object ? object->description() : std::string("<destroyed c++ class>")) + "." + signature();
}

LibraryHelper& TMPropertyBase::live_object(std::uint32_t payload) {
    LibraryHelper* const object = object_of(payload);
    if (!object) throw TSError("Object already destroyed");
    return *object;
}

ScriptValue TMPropertyBase::call(std::uint32_t payload, ArgumentList& arguments) {
    return get_value(payload).call(arguments);
}

ScriptValue TMPropertyBase::get_member(std::uint32_t payload, idstring member, bool throw_if_missing) {
    return get_value(payload).get_member(member, throw_if_missing);
}

std::string detail::method_signature(const std::vector<std::string>& words, const std::string& result) {
    std::string text = "<member(";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) text += ", ";
        text += words[i];
    }
    text += ')';
    if (!result.empty()) text += ":" + result;
    return text + ">";
}

std::string detail::property_signature(const std::string& word) {
    std::string text(1, '<');
    text += word;
    text += " property>";
    return text;
}

void detail::throw_not_of_type(std::string_view class_name, const ScriptValue& value) {
    std::string text = "Value is not of type <";
    text += class_name;
    text += "> it is of type ";
    text += value.type_name();
    throw TSError(text);
}

}  // namespace kvr::script
