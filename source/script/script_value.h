// Script values and script classes.
//
// Every value that scripts handle, and every value native code exchanges
// with them, is a ScriptValue: 8 bytes, a 32-bit class handle and a 32-bit
// payload. The class (a ScriptClass object) gives the value all of its
// behaviour through virtual operations called with the payload; what the
// payload means is the class's business (a float's bits, 0 or 1, an index
// into the class's ValueStore, an object handle). A new kind of value is a
// new ScriptClass subclass.
//
// Class objects: each concrete class has one object for the process, made
// on first use and never destroyed, so values held by static objects stay
// valid at exit. A class object registers itself in the process-wide class
// table on construction; a value holds its index there. The base class is
// itself the class of the empty value, void: (void class, 0), which is what
// a default-made value is.
//
// References: copying a value calls the class's add_ref, destroying it
// release; copy-assignment counts the incoming value before it releases the
// held one, so self-assignment is safe. Classes whose values count nothing
// (void, numbers, booleans, the machine's references) say so when they are
// made, and copies of their values skip both calls. Moving hands the reference over and
// leaves void behind. An operation that takes a value by value consumes that
// reference, also when it throws.
//
// Errors: every failure throws TSError (script_error.h) with the texts of
// the base operations below; nothing reports through return codes.
//
// Threads: main thread only; nothing here is locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/script_error.h"
#include "utility/text/idstring.h"

namespace kvr {
struct Vector3;
struct Polar;
struct GQuat;
class TextureWrapper;
}  // namespace kvr

namespace kvr::script {

class ScriptValue;
class ScriptClass;
class LibraryHelper;
class ScriptVector;
class ScriptList;
class ScriptMap;
class ScriptTimedCallback;

// Arguments of a call, first argument first. Callees may append to it
// (default arguments), so it is passed by non-const reference.
using ArgumentList = std::vector<ScriptValue>;

namespace detail {
inline constexpr std::uint32_t max_script_classes = 65536;  // each bound member is a class
// Index 0 is the void class, set before any dynamic initialisation.
extern ScriptClass* class_table[max_script_classes];
// Whether values of the class at that index count references; false for
// void and for classes made with ScriptClass::Counting::none.
extern bool class_counts[max_script_classes];
// Indexes held for the classes whose values the byte-code machine tests on
// nearly every step, so that it compares with constants rather than keeping
// the indexes in registers. Other classes take the slots above them.
enum FixedClassIndex : std::uint32_t {
    number_class_index = 1,
    boolean_class_index,
    function_class_index,
    method_class_index,
    instance_class_index,
    first_unfixed_class_index
};
struct VoidClassHolder;
}  // namespace detail

class ScriptClass {
public:
    // Whether the class's add_ref and release do anything.
    enum class Counting { references, none };

    // Registers the class object; throws std::length_error when the class
    // table is full. A class made with Counting::none promises that its
    // add_ref and release do nothing: value copies then skip them.
    ScriptClass() : ScriptClass(Counting::references) {}
    explicit ScriptClass(Counting counting);
    // For the one class object of a fixed index; throws std::logic_error
    // when a class holds it already.
    ScriptClass(Counting counting, detail::FixedClassIndex index);
    virtual ~ScriptClass();
    ScriptClass(const ScriptClass&) = delete;
    ScriptClass& operator=(const ScriptClass&) = delete;

    // The class of the void value.
    static ScriptClass& void_class() { return *detail::class_table[0]; }

    std::uint32_t index() const { return index_; }

    // A value of this class with this payload, one reference counted.
    ScriptValue make_value(std::uint32_t payload);

    // The operations, in slot order. Right operands and assigned values
    // are taken by value and released on every way out.
    virtual void add_ref(std::uint32_t payload);
    virtual void release(std::uint32_t payload);
    virtual float to_number(std::uint32_t payload);
    virtual std::string to_string(std::uint32_t payload);
    virtual bool to_bool(std::uint32_t payload);
    virtual idstring to_id(std::uint32_t payload);
    virtual void assign(std::uint32_t payload, ScriptValue value);
    virtual ScriptValue call_method(std::uint32_t payload, idstring method, ArgumentList& arguments);
    virtual ScriptValue call(std::uint32_t payload, ArgumentList& arguments);
    virtual ScriptValue get_tag(std::uint32_t payload);
    virtual void set_tag(std::uint32_t payload, ScriptValue value);
    virtual ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing);
    virtual bool has_member(std::uint32_t payload, idstring member);
    virtual ScriptValue add(std::uint32_t payload, ScriptValue right);
    virtual ScriptValue subtract(std::uint32_t payload, ScriptValue right);
    virtual ScriptValue multiply(std::uint32_t payload, ScriptValue right);
    virtual ScriptValue divide(std::uint32_t payload, ScriptValue right);
    virtual ScriptValue modulo(std::uint32_t payload, ScriptValue right);
    virtual bool less(std::uint32_t payload, ScriptValue right);
    virtual std::string type_name(std::uint32_t payload);
    virtual ScriptValue get_value(std::uint32_t payload);
    virtual void* cast_to(std::uint32_t payload, std::uint32_t class_id);
    virtual void clear(std::uint32_t payload);

protected:
    // The base order: payloads as signed integers within one class, else
    // the class objects' addresses. Derived classes fall back on it.
    bool default_less(std::uint32_t payload, const ScriptValue& right);
    // "Operator <left> <sign> <right> does not exist!"
    [[noreturn]] void throw_no_operator(std::uint32_t payload, const ScriptValue& right, const char* sign);

private:
    friend struct detail::VoidClassHolder;
    struct VoidTag {};
    constexpr explicit ScriptClass(VoidTag) : index_(0) {}

    std::uint32_t index_;
};

class ScriptValue {
public:
    ScriptValue() noexcept = default;
    ScriptValue(const ScriptValue& other) : class_index_(other.class_index_), payload_(other.payload_) {
        if (counts()) script_class().add_ref(payload_);
    }
    ScriptValue(ScriptValue&& other) noexcept : class_index_(other.class_index_), payload_(other.payload_) {
        other.class_index_ = 0;
        other.payload_ = 0;
    }
    // The old value is released last: its release may free the storage
    // that holds this value (an instance whose member held the last
    // reference to it).
    ScriptValue& operator=(const ScriptValue& other) {
        const auto index = other.class_index_;
        const auto payload = other.payload_;
        if (other.counts()) other.script_class().add_ref(payload);
        const ScriptValue old = take();
        class_index_ = index;
        payload_ = payload;
        return *this;
    }
    ScriptValue& operator=(ScriptValue&& other) noexcept {
        if (this != &other) {
            const ScriptValue old = take();
            class_index_ = other.class_index_;
            payload_ = other.payload_;
            other.class_index_ = 0;
            other.payload_ = 0;
        }
        return *this;
    }
    ~ScriptValue() {
        if (counts()) script_class().release(payload_);
    }

    // Takes over a reference that the caller already counted.
    static ScriptValue adopt(const ScriptClass& cls, std::uint32_t payload) { return adopt_index(cls.index(), payload); }
    // The same by the class's index (the byte-code machine keeps the
    // indexes of the classes it knows at hand).
    static ScriptValue adopt_index(std::uint32_t class_index, std::uint32_t payload) {
        ScriptValue value;
        value.class_index_ = class_index;
        value.payload_ = payload;
        return value;
    }

    // Gives the value's reference up without releasing it, for a caller
    // that releases it itself (the inverse of adopt); the value becomes
    // void.
    void disown() noexcept {
        class_index_ = 0;
        payload_ = 0;
    }

    ScriptClass& script_class() const { return *detail::class_table[class_index_]; }
    std::uint32_t payload() const { return payload_; }
    bool is(const ScriptClass& cls) const { return class_index_ == cls.index(); }
    bool is_void() const { return class_index_ == 0; }
    std::uint32_t class_index() const { return class_index_; }
    // Whether copying and dropping the value reach its class. Void, numbers
    // and booleans never count: testing their fixed indexes first spares
    // the table a look, and lets the compiler drop the release of a
    // moved-from value.
    bool counts() const { return class_index_ > detail::boolean_class_index && detail::class_counts[class_index_]; }

    // Makers (number and boolean values: number_classes.cpp; strings:
    // string_class.cpp; the others beside their classes).
    static ScriptValue from_number(float x);
    static ScriptValue from_int(std::int32_t n);  // nearest float
    static ScriptValue from_bool(bool b);
    static ScriptValue from_string(std::string text);
    static ScriptValue from_idstring(idstring id);
    static ScriptValue from_int64(std::int64_t n);
    static ScriptValue from_vector3(const Vector3& v);
    static ScriptValue from_polar(const Polar& p);
    static ScriptValue from_rotation(const GQuat& q);
    // The value of a native object, publishing it first; void for null
    // (library_helper.cpp).
    static ScriptValue from_object(LibraryHelper* object);

    // Converters to native values; each throws TSError "Value is not of
    // type <...>, it is of type<type>" for another kind of value.
    Vector3 to_vector3() const;
    Vector3 to_vector3_ref() const;
    Polar to_polar() const;
    GQuat to_rotation() const;
    GQuat to_rotation_ref() const;
    std::int64_t to_int64() const;

    // Native objects (the converters of member_conversion.h's to_native):
    // the object of that class, null for void; any other value, also one
    // whose object is gone, throws TSError "Value is not of type <Class> it
    // is of type " + its type name. Each is defined beside its class.
    TextureWrapper* to_texture_wrapper() const;
    ScriptVector* to_script_vector() const;
    ScriptList* to_script_list() const;
    ScriptMap* to_script_map() const;
    ScriptTimedCallback* to_script_timed_callback() const;

    float to_number() const { return script_class().to_number(payload_); }
    std::string to_string() const { return script_class().to_string(payload_); }
    bool to_bool() const { return script_class().to_bool(payload_); }
    idstring to_id() const { return script_class().to_id(payload_); }
    std::string type_name() const { return script_class().type_name(payload_); }

    // "extension" answers a tag reference and "member" a member reference,
    // for every value; other names go to the class.
    ScriptValue get_member(idstring member, bool throw_if_missing) const;
    bool has_member(idstring member) const { return script_class().has_member(payload_, member); }
    ScriptValue call(ArgumentList& arguments) const { return script_class().call(payload_, arguments); }
    ScriptValue call_without_arguments() const;
    ScriptValue call_method(idstring method, ArgumentList& arguments) const {
        return script_class().call_method(payload_, method, arguments);
    }
    ScriptValue get_value() const { return script_class().get_value(payload_); }
    void assign(ScriptValue value) const { script_class().assign(payload_, std::move(value)); }
    ScriptValue get_tag() const { return script_class().get_tag(payload_); }
    void set_tag(ScriptValue value) const { script_class().set_tag(payload_, std::move(value)); }
    void* cast_to(std::uint32_t class_id) const { return script_class().cast_to(payload_, class_id); }
    void clear() const { script_class().clear(payload_); }

    // The left operand's class decides; the right operand is copied.
    ScriptValue add(const ScriptValue& right) const { return script_class().add(payload_, right); }
    ScriptValue subtract(const ScriptValue& right) const { return script_class().subtract(payload_, right); }
    ScriptValue multiply(const ScriptValue& right) const { return script_class().multiply(payload_, right); }
    ScriptValue divide(const ScriptValue& right) const { return script_class().divide(payload_, right); }
    ScriptValue modulo(const ScriptValue& right) const { return script_class().modulo(payload_, right); }
    bool less(const ScriptValue& right) const { return script_class().less(payload_, right); }

    // A boolean value: same class and payload, or neither orders first.
    ScriptValue equals(const ScriptValue& other) const;

    // A member reference (MemberClass) to this value.
    ScriptValue make_member_reference() const;
    // A tag reference (ClassTag) to the target (tag_class.cpp).
    static ScriptValue make_tag_reference(ScriptValue target);

private:
    // This value's reference moved out, uncounted; this value becomes void.
    ScriptValue take() noexcept {
        ScriptValue out;
        out.class_index_ = class_index_;
        out.payload_ = payload_;
        class_index_ = 0;
        payload_ = 0;
        return out;
    }
    std::uint32_t class_index_ = 0;
    std::uint32_t payload_ = 0;
};

static_assert(sizeof(ScriptValue) == 8);

// Long chains of releases. Releasing a value may free what it refers to
// (an object that belongs to the scripts, a script instance), which releases
// what that held, which may free more: dropping a long chain (a list built of
// nested vectors, a linked list of script instances) would nest one release
// per link on the C++ stack until the process ends. The places where a
// release frees a holder (the object handle table's unregistering, a script
// class's instance rows) do the freeing as one step of a ReleaseChain. Past
// a small depth of steps a freeing waits instead: its references are kept in
// one queue, which the outermost step releases one value at a time before it
// ends. So a chain of any length takes bounded stack, and it is gone when
// the release that started it returns. Main thread only.
class ReleaseChain {
public:
    // One freeing; the outermost releases what waits when it ends.
    ReleaseChain() noexcept;
    ~ReleaseChain();
    ReleaseChain(const ReleaseChain&) = delete;
    ReleaseChain& operator=(const ReleaseChain&) = delete;

    // Whether a freeing now would nest too deep: it hands its references to
    // wait() rather than releasing them.
    static bool too_deep() noexcept;
    // Keeps the reference until the outermost step ends.
    static void wait(ScriptValue value);
};

inline ScriptValue ScriptClass::make_value(std::uint32_t payload) {
    add_ref(payload);
    return ScriptValue::adopt(*this, payload);
}

}  // namespace kvr::script
