#include "script/variant.h"

#include "script/library_helper.h"
#include "script/number_classes.h"
#include "script/string_class.h"
#include "script/vector_classes.h"

namespace kvr::script {

Variant::Variant(const ArgumentList& arguments, std::size_t index) {
    if (index < arguments.size()) assign(arguments[index]);
}

void Variant::assign(const ScriptValue& value) {
    ScriptClass& cls = value.script_class();
    if (&cls == &ClassString::instance()) {
        kind = kind_string;
        text_ = value.to_string();
    } else if (&cls == &ClassNumber::instance()) {
        kind = kind_number;
        number_ = value.to_number();
    } else if (&cls == &ClassBoolean::instance()) {
        kind = kind_boolean;
        boolean_ = value.to_bool();
    } else if (&cls == &ClassVector3::instance()) {
        kind = kind_vector;
        vector_ = value.to_vector3();
    } else if (&cls == &ClassQuaternion::instance()) {
        kind = kind_rotation;
        rotation_ = value.to_rotation();
    } else if (&cls == &LibraryHelper::cpp_class() && !value.to_bool()) {
        kind = kind_void;
    } else {
        kind = kind_value;
        value_ = value;
    }
}

namespace {

const char* kind_text(std::int32_t kind) {
    switch (kind) {
        case Variant::kind_string:
            return "a text";
        case Variant::kind_number:
            return "a number";
        case Variant::kind_boolean:
            return "a boolean";
        case Variant::kind_vector:
            return "a vector";
        case Variant::kind_rotation:
            return "a rotation";
        case Variant::kind_value:
            return "an object";
        default:
            return "void (an argument left out, or a deleted object)";
    }
}

}  // namespace

void Variant::expect_type(std::int32_t k) const {
    if (kind != k) {
        std::string wanted = kind_text(k);
        wanted.front() = static_cast<char>(wanted.front() - 'a' + 'A');
        throw TSError("Unexpected type in variant call. " + wanted + " is wanted, not " + kind_text(kind));
    }
}

const std::string& Variant::as_string() const {
    expect_type(kind_string);
    return text_;
}

idstring Variant::as_name() const {
    expect_type(kind_string);
    return idstring(text_);
}

float Variant::as_number() const {
    expect_type(kind_number);
    return number_;
}

std::int32_t Variant::as_integer() const {
    expect_type(kind_number);
    return number_to_int32(number_);
}

bool Variant::as_boolean() const {
    expect_type(kind_boolean);
    return boolean_;
}

const Vector3& Variant::as_vector() const {
    expect_type(kind_vector);
    return vector_;
}

const GQuat& Variant::as_rotation() const {
    expect_type(kind_rotation);
    return rotation_;
}

const ScriptValue& Variant::as_value() const {
    expect_type(kind_value);
    return value_;
}

}  // namespace kvr::script
