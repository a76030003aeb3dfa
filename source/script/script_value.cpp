#include "script/script_value.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "script/interned_name.h"
#include "script/member_class.h"

namespace kvr::script {

// The void class object is constant-initialised and never destroyed, so a
// void value works in any static initialiser and after exit handlers ran.
struct detail::VoidClassHolder {
    union {
        ScriptClass object;
    };
    constexpr VoidClassHolder() : object(ScriptClass::VoidTag{}) {}
    ~VoidClassHolder() {}
};

namespace {
constinit detail::VoidClassHolder void_class_holder;

}  // namespace

constinit ScriptClass* detail::class_table[detail::max_script_classes] = {&void_class_holder.object};
constinit bool detail::class_counts[detail::max_script_classes] = {};

void throw_error(const std::string& message) { throw TSError(message); }

namespace {
// Every slot below it is taken; keeps start-up, which makes a class per bound
// member, linear.
std::uint32_t first_free_class = detail::first_unfixed_class_index;
}  // namespace

ScriptClass::ScriptClass(Counting counting) : index_(0) {
    for (std::uint32_t i = first_free_class; i < detail::max_script_classes; ++i) {
        if (!detail::class_table[i]) {
            detail::class_table[i] = this;
            detail::class_counts[i] = counting == Counting::references;
            index_ = i;
            first_free_class = i + 1;
            return;
        }
    }
    throw std::length_error("[Script] Too many script classes");
}

ScriptClass::ScriptClass(Counting counting, detail::FixedClassIndex index) : index_(0) {
    if (index >= detail::first_unfixed_class_index || detail::class_table[index])
        throw std::logic_error("[Script] Class index " + std::to_string(index) + " is taken");
    detail::class_table[index] = this;
    detail::class_counts[index] = counting == Counting::references;
    index_ = index;
}

ScriptClass::~ScriptClass() {
    if (index_ != 0) {
        detail::class_table[index_] = nullptr;
        detail::class_counts[index_] = false;
        if (index_ >= detail::first_unfixed_class_index && index_ < first_free_class) first_free_class = index_;
    }
}

void ScriptClass::add_ref(std::uint32_t) {}
void ScriptClass::release(std::uint32_t) {}
float ScriptClass::to_number(std::uint32_t) { return 0.0f; }
std::string ScriptClass::to_string(std::uint32_t) { return {}; }
bool ScriptClass::to_bool(std::uint32_t) { return false; }
idstring ScriptClass::to_id(std::uint32_t payload) { return idstring(to_string(payload)); }

void ScriptClass::assign(std::uint32_t payload, ScriptValue) {
    throw TSError("cant set this to a value (type: " + type_name(payload) + ")");
}

ScriptValue ScriptClass::call_method(std::uint32_t payload, idstring method, ArgumentList&) {
    const std::string type = type_name(payload);
    throw TSError("cannot find method " + method.text() + " in type " + type +
                  (type == "<destroyed c++class>" ? ": the object was deleted" : ""));
}

ScriptValue ScriptClass::call(std::uint32_t payload, ArgumentList&) {
    throw TSError("cant call this thing (type: " + type_name(payload) + ")");
}

ScriptValue ScriptClass::get_tag(std::uint32_t payload) {
    throw TSError(type_name(payload) + " cannot have tag");
}

void ScriptClass::set_tag(std::uint32_t payload, ScriptValue) {
    throw TSError(type_name(payload) + " cannot be tagged");
}

ScriptValue ScriptClass::get_member(std::uint32_t payload, idstring member, bool throw_if_missing) {
    if (member == interned<"type_string">()) return ScriptValue::from_string(type_name(payload));
    if (throw_if_missing) {
        throw MemberNotFoundError("cant find member: " + member.text() + " in type " + type_name(payload));
    }
    return {};
}

bool ScriptClass::has_member(std::uint32_t, idstring) { return false; }

void ScriptClass::throw_no_operator(std::uint32_t payload, const ScriptValue& right, const char* sign) {
    const std::string left = type_name(payload);
    const std::string other = right.type_name();
    const std::string_view deleted = "<destroyed c++class>";
    throw TSError("Operator " + left + sign + other + " does not exist!" +
                  (left == deleted || other == deleted ? ": the object was deleted" : ""));
}

ScriptValue ScriptClass::add(std::uint32_t payload, ScriptValue right) {
    throw_no_operator(payload, right, " + ");
}
ScriptValue ScriptClass::subtract(std::uint32_t payload, ScriptValue right) {
    throw_no_operator(payload, right, " - ");
}
ScriptValue ScriptClass::multiply(std::uint32_t payload, ScriptValue right) {
    throw_no_operator(payload, right, " * ");
}
ScriptValue ScriptClass::divide(std::uint32_t payload, ScriptValue right) {
    throw_no_operator(payload, right, " / ");
}
ScriptValue ScriptClass::modulo(std::uint32_t payload, ScriptValue right) {
    throw_no_operator(payload, right, " % ");
}

bool ScriptClass::default_less(std::uint32_t payload, const ScriptValue& right) {
    if (right.is(*this))
        return static_cast<std::int32_t>(payload) < static_cast<std::int32_t>(right.payload());
    return std::less<const ScriptClass*>()(this, &right.script_class());
}

bool ScriptClass::less(std::uint32_t payload, ScriptValue right) { return default_less(payload, right); }

std::string ScriptClass::type_name(std::uint32_t) { return "<void>"; }
ScriptValue ScriptClass::get_value(std::uint32_t payload) { return make_value(payload); }
void* ScriptClass::cast_to(std::uint32_t, std::uint32_t) { return nullptr; }
void ScriptClass::clear(std::uint32_t) {}

// Long chains of releases.

namespace {

// Deep enough that a freeing seldom waits, shallow enough that the frames of
// a chain of them stay small.
constexpr std::int32_t max_release_depth = 16;
std::int32_t release_depth = 0;
bool releasing_waiting = false;

std::vector<ScriptValue>& waiting_releases() {
    static std::vector<ScriptValue>* const values = new std::vector<ScriptValue>;
    return *values;
}

}  // namespace

ReleaseChain::ReleaseChain() noexcept { ++release_depth; }

ReleaseChain::~ReleaseChain() {
    if (--release_depth != 0 || releasing_waiting) return;
    std::vector<ScriptValue>& waiting = waiting_releases();
    releasing_waiting = true;
    // Each release may free a holder whose own freeing adds to the queue.
    while (!waiting.empty()) {
        const ScriptValue last = std::move(waiting.back());
        waiting.pop_back();
    }
    releasing_waiting = false;
}

bool ReleaseChain::too_deep() noexcept { return release_depth >= max_release_depth; }

void ReleaseChain::wait(ScriptValue value) { waiting_releases().push_back(std::move(value)); }

ScriptValue ScriptValue::call_without_arguments() const {
    ArgumentList none;
    return call(none);
}

ScriptValue ScriptValue::get_member(idstring member, bool throw_if_missing) const {
    if (member == interned<"extension">()) return make_tag_reference(*this);
    if (member == interned<"member">()) return make_member_reference();
    return script_class().get_member(payload_, member, throw_if_missing);
}

ScriptValue ScriptValue::equals(const ScriptValue& other) const {
    if (class_index_ == other.class_index_ && payload_ == other.payload_) return from_bool(true);
    if (less(other) || other.less(*this)) return from_bool(false);
    return from_bool(true);
}

}  // namespace kvr::script
