#include "script/library_helper.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/member_set.h"
#include "script/object_handle_table.h"
#include "script/script_error.h"
#include "utility/text/near_name.h"

namespace kvr::script {

constinit ObjectHandleTableHolder detail::object_handle_table;

namespace {

constexpr const char* destroyed_name = "<destroyed c++class>";
// Said beside destroyed_name where a script meets a deleted object.
constexpr const char* deleted_note = "the object was deleted";

ObjectHandleTable& table() { return ObjectHandleTable::instance(); }
std::int32_t slot(std::uint32_t payload) { return static_cast<std::int32_t>(payload); }
LibraryHelper* object_of(std::uint32_t payload) { return table().object(slot(payload)); }

}  // namespace

std::int32_t ObjectHandleTable::allocate() {
    const std::int32_t handle = store_.allocate();
    store_.at(handle) = nullptr;
    return handle;
}

void ObjectHandleTable::unregister(std::int32_t handle, LibraryHelper* object) {
    if (ReleaseChain::too_deep()) {
        // Deep in a chain of freeings (script_value.h): the last value's
        // release waits, as a value of its own that counts again.
        store_.add_ref(handle);
        ReleaseChain::wait(
            ScriptValue::adopt(LibraryHelper::cpp_class(), static_cast<std::uint32_t>(handle)));
        return;
    }
    const ReleaseChain step;
    store_.at(handle) = nullptr;
    store_.release(handle);
    object->handle_ = -1;
    object->on_unregistered();
}

// The object.

LibraryHelper::LibraryHelper(const LibraryHelper& other) : Library(other), ScriptInterface(other) {}

LibraryHelper& LibraryHelper::operator=(const LibraryHelper& other) {
    if (this != &other) drop_handle();
    return *this;
}

LibraryHelper::~LibraryHelper() {
    retire();
    // Also when the end is still under way (its scripts deleted the object):
    // no value may keep naming freed memory.
    drop_handle();
}

void LibraryHelper::retire() {
    if (life_ != Life::alive) return;
    life_ = Life::retiring;
    // No safe point while an end runs: its caller may still hold the object.
    // The end completes also when on_retire throws (a "destroy" script's
    // error): the error passes on, and the object still ends, so that
    // freeing it later leaves no value naming it.
    struct Ending {
        LibraryHelper& object;
        std::int32_t& depth;
        Ending(LibraryHelper& ending, std::int32_t& counter) : object(ending), depth(counter) { ++depth; }
        ~Ending() {
            --depth;
            object.life_ = Life::retired;
            object.drop_handle();
        }
    } ending(*this, table().retiring_);
    on_retire();
}

void LibraryHelper::drop_handle() {
    if (handle_ == -1) return;
    ObjectHandleTable& handles = table();
    handles.store_.at(handle_) = nullptr;
    handles.store_.release(handle_);
    handle_ = -1;
}

void LibraryHelper::publish() {
    // A retired object never gets a handle again: values of it read void.
    if (handle_ != -1 || life_ == Life::retired) return;
    ObjectHandleTable& handles = table();
    const std::int32_t handle = handles.allocate();
    handles.store_.add_ref(handle);
    handles.store_.at(handle) = this;
    handle_ = handle;
    on_registered();
}

ScriptValue LibraryHelper::make_value() {
    publish();
    if (handle_ == -1) return {};
    return cpp_class().make_value(static_cast<std::uint32_t>(handle_));
}

// Retired objects wait here for the safe point.

void dispose(LibraryHelper* object) {
    if (object == nullptr) return;
    // Kept first, so that a failure to keep it cannot lose it half retired.
    table().pending_.push_back({object, {}});
    object->retire();
}

void at_safe_point(std::function<void()> action) { table().pending_.push_back({nullptr, std::move(action)}); }

void safe_point() noexcept {
    ObjectHandleTable& handles = table();
    if (handles.freeing_ || handles.retiring_ != 0 || handles.pending_.empty()) return;
    handles.freeing_ = true;
    // Taken off in batches: what the deletions dispose of meanwhile joins
    // the next batch.
    std::vector<ObjectHandleTable::Pending> batch;
    while (!handles.pending_.empty()) {
        batch.swap(handles.pending_);
        for (ObjectHandleTable::Pending& entry : batch) {
            if (entry.object != nullptr) {
                delete entry.object;
            } else if (entry.action) {
                entry.action();
            }
        }
        batch.clear();
    }
    handles.freeing_ = false;
}

ScriptValue ScriptValue::from_object(LibraryHelper* object) {
    return object ? object->make_value() : ScriptValue();
}

bool LibraryHelper::has_member(idstring member) { return member_set().factory(member) != nullptr; }

void LibraryHelper::member_names(std::vector<std::string>& names) {
    const MemberSet& members = member_set();
    for (std::size_t i = 0; i < members.size(); ++i) names.push_back(members.entry(i).id.text());
}

ScriptValue LibraryHelper::get_member(idstring member) {
    MemberFactory* const factory = member_set().factory(member);
    return factory ? factory->make_value(*this) : ScriptValue();
}

bool LibraryHelper::is_a(std::uint32_t) const { return false; }
void* LibraryHelper::cast_to(std::uint32_t) { return nullptr; }
void LibraryHelper::on_registered() {}
void LibraryHelper::on_unregistered() {}
bool LibraryHelper::less(const LibraryHelper& other) const {
    return std::less<const LibraryHelper*>()(this, &other);
}
ScriptValue LibraryHelper::call(ArgumentList&) { throw TSError("Can't call this thing " + description()); }
std::uint32_t LibraryHelper::class_id() const { return 0; }

// The class of values that refer to native objects.

LibraryHelper::CppClass& LibraryHelper::cpp_class() {
    static CppClass* const object = new CppClass;
    return *object;
}

void LibraryHelper::CppClass::add_ref(std::uint32_t payload) { table().add_ref(slot(payload)); }
void LibraryHelper::CppClass::release(std::uint32_t payload) { table().release(slot(payload)); }

float LibraryHelper::CppClass::to_number(std::uint32_t payload) { return object_of(payload) ? -1.0f : 0.0f; }

std::string LibraryHelper::CppClass::to_string(std::uint32_t payload) {
    return object_of(payload) ? type_name(payload) : std::string();
}

bool LibraryHelper::CppClass::to_bool(std::uint32_t payload) { return object_of(payload) != nullptr; }

ScriptValue LibraryHelper::CppClass::call(std::uint32_t payload, ArgumentList& arguments) {
    LibraryHelper* const object = object_of(payload);
    if (!object) throw TSError(std::string("Can't call this thing ") + destroyed_name + ": " + deleted_note);
    return object->call(arguments);
}

ScriptValue LibraryHelper::CppClass::get_tag(std::uint32_t payload) {
    LibraryHelper* const object = object_of(payload);
    if (!object) return ScriptClass::get_tag(payload);
    return object->tag_;
}

void LibraryHelper::CppClass::set_tag(std::uint32_t payload, ScriptValue value) {
    LibraryHelper* const object = object_of(payload);
    if (!object) return ScriptClass::set_tag(payload, std::move(value));
    object->tag_ = std::move(value);
}

ScriptValue LibraryHelper::CppClass::get_member(std::uint32_t payload, idstring member,
                                                bool throw_if_missing) {
    LibraryHelper* const object = object_of(payload);
    if (object != nullptr) {
        if (MemberFactory* const factory = object->member_set().factory(member)) {
            return factory->make_value(*object);
        }
    }
    try {
        return ScriptClass::get_member(payload, member, throw_if_missing);
    } catch (const MemberNotFoundError& error) {
        if (object == nullptr) throw MemberNotFoundError(error.what() + std::string(": ") + deleted_note);
        // A slip of the name: the error says which member was meant.
        const MemberSet& members = object->member_set();
        std::vector<std::string> names;
        names.reserve(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) names.push_back(members.entry(i).id.text());
        std::sort(names.begin(), names.end());
        const std::vector<std::string_view> candidates(names.begin(), names.end());
        const std::string hint = did_you_mean(member.text(), candidates);
        if (hint.empty()) throw;
        throw MemberNotFoundError(error.what() + hint);
    }
}

bool LibraryHelper::CppClass::less(std::uint32_t payload, ScriptValue right) {
    if (!right.is(*this)) return default_less(payload, right);
    if (payload == right.payload()) return false;
    const LibraryHelper* const left_object = object_of(payload);
    const LibraryHelper* const right_object = object_of(right.payload());
    if (left_object && right_object) return left_object->less(*right_object);
    return std::less<const LibraryHelper*>()(left_object, right_object);
}

bool is_deleted_object(const ScriptValue& value) {
    return value.is(LibraryHelper::cpp_class()) &&
           ObjectHandleTable::instance().object(static_cast<std::int32_t>(value.payload())) == nullptr;
}

std::string LibraryHelper::CppClass::type_name(std::uint32_t payload) {
    const LibraryHelper* const object = object_of(payload);
    return object ? object->description() : destroyed_name;
}

void* LibraryHelper::CppClass::cast_to(std::uint32_t payload, std::uint32_t class_id) {
    LibraryHelper* const object = object_of(payload);
    return object ? object->cast_to(class_id) : nullptr;
}

}  // namespace kvr::script
