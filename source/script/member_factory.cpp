#include "script/member_factory.h"

#include <algorithm>

namespace kvr::script {

ScriptValue TMFactoryBase::make_value(LibraryHelper& object) {
    object.publish();
    return ScriptClass::make_value(static_cast<std::uint32_t>(object.handle()));
}

void TMFactoryBase::check_arguments(const LibraryHelper* object, std::size_t needed,
                                    const ArgumentList& arguments, std::uint32_t handle, std::int32_t member,
                                    std::size_t given) {
    if (!object) throw TSError("Object already destroyed");
    if (arguments.size() >= needed) return;
    std::string text = "To few arguments to: " + type_name(handle);
    if (member >= 0) {
        // Which member, and how many it takes: the signature alone names
        // neither the member nor the defaults.
        std::string owner = object->description();
        if (owner.size() > 2 && owner.front() == '<' && owner.back() == '>')
            owner = owner.substr(1, owner.size() - 2);
        const std::size_t least = needed - std::min(needed, defaults_.size());
        std::string counts = std::to_string(needed);
        if (least + 1 == needed)
            counts = std::to_string(least) + " or " + counts;
        else if (least < needed)
            counts = std::to_string(least) + " to " + counts;
        text += " (" + owner + "." + idstring::from_id(member).text() + " takes " + counts +
                (needed == 1 ? " argument, " : " arguments, ") + std::to_string(given) + " given)";
    }
    throw TSError(text);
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

ScriptValue MethodFactory::call(std::uint32_t payload, ArgumentList& arguments) {
    LibraryHelper* const object = object_of(payload);
    const std::size_t needed = binding_.parameters;
    if (arguments.size() < needed && !defaults().empty()) {
        const ArgumentList padded = fill_defaults(arguments, needed);
        check_arguments(object, needed, padded, payload, id_, arguments.size());
        return binding_.thunk(binding_.method, object, padded, id_);
    }
    if (!object || arguments.size() < needed) [[unlikely]] {
        check_arguments(object, needed, arguments, payload, id_, arguments.size());
    }
    return binding_.thunk(binding_.method, object, arguments, id_);
}

std::string MethodFactory::signature() const {
    switch (binding_.shape) {
    case Shape::fixed:
        return detail::method_signature(binding_.words, binding_.parameters);
    case Shape::whole_list:
        return detail::general_signature(binding_.words[0]);
    case Shape::with_id:
        break;
    }
    return TMFactoryBase::signature();
}

ScriptValue PropertyFactory::get_value(std::uint32_t payload) {
    LibraryHelper* const object = object_of(payload);
    if (!object) return {};
    return binding_.get(binding_.getter, object, id_);
}

void PropertyFactory::assign(std::uint32_t payload, ScriptValue value) {
    if (!binding_.set) return ScriptClass::assign(payload, std::move(value));
    binding_.set(binding_.setter, &live_object(payload), id_, value);
}

std::string PropertyFactory::signature() const {
    return binding_.with_id ? TMFactoryBase::signature() : detail::property_signature(binding_.word);
}

void detail::add_method(MemberSet& set, std::string_view name, const MethodFactory::Binding& binding,
                        std::vector<ScriptValue> defaults) {
    const idstring id(name);
    auto factory = std::make_unique<MethodFactory>(binding, id.id());
    if (!defaults.empty()) factory->set_defaults(std::move(defaults));
    set.add_factory(id, std::move(factory));
}

void detail::add_property(MemberSet& set, std::string_view name, const PropertyFactory::Binding& binding) {
    const idstring id(name);
    set.add_factory(id, std::make_unique<PropertyFactory>(binding, id.id()));
}

std::string detail::method_signature(const std::string_view* words, std::size_t parameters) {
    std::string text = "<member(";
    for (std::size_t i = 1; i <= parameters; ++i) {
        if (i > 1) text += ", ";
        text += words[i];
    }
    text += ')';
    if (!words[0].empty()) {
        text += ':';
        text += words[0];
    }
    return text + ">";
}

std::string detail::general_signature(std::string_view result) {
    const std::string_view words[] = {result, "..."};
    return method_signature(words, 1);
}

std::string detail::property_signature(std::string_view word) {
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
