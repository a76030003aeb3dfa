#include "script/member_factory.h"

#include <algorithm>
#include <string>

#include "script/script_warning.h"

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
        const std::size_t least = needed - std::min(needed, defaults_.size());
        std::string counts = std::to_string(needed);
        if (least + 1 == needed)
            counts = std::to_string(least) + " or " + counts;
        else if (least < needed)
            counts = std::to_string(least) + " to " + counts;
        text += " (" + detail::member_title(object, member) + " takes " + counts +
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

namespace {

// Whether the text names the member already (its own refusals often do).
bool names_member(const std::string& text, std::int32_t member) {
    return member < 0 || text.find(idstring::from_id(member).text()) != std::string::npos;
}

}  // namespace

ScriptValue MethodFactory::call(std::uint32_t payload, ArgumentList& arguments) {
    LibraryHelper* const object = object_of(payload);
    const std::size_t needed = binding_.parameters;
    try {
        if (arguments.size() < needed && !defaults().empty()) {
            const ArgumentList padded = fill_defaults(arguments, needed);
            check_arguments(object, needed, padded, payload, id_, arguments.size());
            return binding_.thunk(binding_.method, object, padded, id_);
        }
        if (!object || arguments.size() < needed) [[unlikely]] {
            check_arguments(object, needed, arguments, payload, id_, arguments.size());
        }
        if (arguments.size() > needed && binding_.shape == Shape::fixed) [[unlikely]]
            say_extra_arguments(object, arguments.size());
        return binding_.thunk(binding_.method, object, arguments, id_);
    } catch (const MemberNotFoundError&) {
        throw;
    } catch (const TSError& error) {
        // Said once, where the member is called: an error of a member it
        // calls in turn already names that one. An id-bound member's id is
        // its own, no name.
        if (binding_.shape == Shape::with_id || names_member(error.what(), id_) || object == nullptr) throw;
        throw TSError(std::string(error.what()) + " (in " + detail::member_title(object, id_) + ")");
    }
}

void MethodFactory::say_extra_arguments(const LibraryHelper* object, std::size_t given) const {
    // Only a script's call is a user's mistake; native callers pass what
    // they have.
    const std::string where = calling_position();
    if (where.empty() || object == nullptr) return;
    const std::size_t needed = binding_.parameters;
    const std::size_t least = needed - std::min(needed, defaults().size());
    std::string counts = std::to_string(needed);
    if (least + 1 == needed)
        counts = std::to_string(least) + " or " + counts;
    else if (least < needed)
        counts = std::to_string(least) + " to " + counts;
    const std::size_t extra = given - needed;
    warn_once("Script",
              detail::member_title(object, id_) + " takes " + counts +
                  (needed == 1 ? " argument, " : " arguments, ") + std::to_string(given) +
                  " given; the last " + std::to_string(extra) + (extra == 1 ? " is" : " are") + " not used",
              where);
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
    LibraryHelper& object = live_object(payload);
    try {
        binding_.set(binding_.setter, &object, id_, value);
    } catch (const MemberNotFoundError&) {
        throw;
    } catch (const TSError& error) {
        // A setter that converts the value itself: its refusal is named too
        // (an id property's id is its own, no name).
        if (binding_.with_id || names_member(error.what(), id_)) throw;
        throw TSError(std::string(error.what()) + " (assigned to " + detail::member_title(&object, id_) +
                      ")");
    }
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
    if (is_deleted_object(value)) text += ": the object was deleted";
    throw TSError(text);
}

std::string detail::member_title(const LibraryHelper* object, std::int32_t member) {
    std::string owner = object != nullptr ? object->description() : std::string();
    if (owner.size() > 2 && owner.front() == '<' && owner.back() == '>')
        owner = owner.substr(1, owner.size() - 2);
    if (member < 0) return owner;
    return owner + "." + idstring::from_id(member).text();
}

void detail::argument_error(const TSError& error, const LibraryHelper* object, std::int32_t member,
                            std::int32_t index, std::string_view kind) {
    std::string text = error.what();
    // An assignment to a member of no name: nothing to add.
    if (index < 0 && member < 0) throw TSError(text);
    const char first = kind.empty() ? 'x' : kind.front();
    const bool vowel = first == 'a' || first == 'e' || first == 'i' || first == 'o' || first == 'u' ||
                       first == 'A' || first == 'E' || first == 'I' || first == 'O' || first == 'U';
    const std::string wanted = std::string(vowel ? "an " : "a ") + std::string(kind);
    if (index < 0) {
        text += " (assigned to " + member_title(object, member) + ", " + wanted + ")";
    } else {
        const std::string title = member_title(object, member);
        text += " (" + (title.empty() ? std::string() : title + ": ") + "argument " +
                std::to_string(index + 1) + ", " + wanted + ")";
    }
    throw TSError(text);
}

}  // namespace kvr::script
