// Bound test classes shared by the binding tests: Gadget binds a member of
// every factory shape, Widget derives from it, Owned belongs to the scripts
// and deletes itself when they let go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/class.h"
#include "script/library_helper.h"
#include "script/member_binding.h"
#include "script/member_set.h"
#include "script/value_test_support.h"
#include "script/vector_classes.h"

namespace kvr::script::test {

class Gadget : public Class<Gadget> {
public:
    static constexpr std::uint32_t class_id = 0x6AD6E701;
    static constexpr std::string_view script_name = "Gadget";

    static void register_members(MemberSet& set) {
        set.add("count", &Gadget::count);
        set.add("reset", &Gadget::reset);
        set.add("scale", &Gadget::scale);
        set.add("mix", &Gadget::mix);
        set.add_with_defaults("sum3", &Gadget::sum3, {num(30)});
        set.add("label", &Gadget::label);
        set.add("move", &Gadget::move);
        set.add("four", &Gadget::four);
        set.add("five", &Gadget::five);
        set.add("six", &Gadget::six);
        set.add("link", &Gadget::link);
        set.add("self", &Gadget::self);
        set.add("touch", &Gadget::touch);
        set.add("general", &Gadget::general);
        set.add("echo", &Gadget::echo);
        set.add("big", &Gadget::big);
        set.add("name", &Gadget::name);
        set.add("flags", &Gadget::flags);
        set.add("weight", &Gadget::weight, &Gadget::set_weight);
        set.add("spot", &Gadget::spot, &Gadget::set_spot);
        set.add("slot_a", &Gadget::slot, &Gadget::set_slot);
        set.add("dispatch", &Gadget::dispatch);
    }

    int count() const { return calls; }
    void reset() { calls = 0; }
    float scale(float f) { return f * factor; }
    void mix(int i, bool b) { last_int = i, last_bool = b; }
    float sum3(float a, float b, float c) { return a + b + c; }
    std::string label(const std::string& prefix, idstring id) { return prefix + ":" + id.text(); }
    Vector3 move(const Vector3& v, const GQuat& q, const Polar& p) {
        return {v.x + q.w, v.y + p.radius, v.z};
    }
    float four(int a, int b, int c, int d) { return static_cast<float>(a * 1000 + b * 100 + c * 10 + d); }
    void five(float a, float b, float c, float d, float e) { last_float = a + b + c + d + e; }
    std::string six(std::string a, std::string b, std::string c, std::string d, std::string e,
                    std::string f) {
        return a + b + c + d + e + f;
    }
    Gadget* link(Gadget* other) { return other; }
    Gadget& self() { return *this; }
    void touch(Gadget& other) { ++other.calls; }
    ScriptValue general(const ArgumentList& arguments) {
        return ScriptValue::from_int(static_cast<int>(arguments.size()));
    }
    ScriptValue echo(ScriptValue v) { return v; }
    std::int64_t big() const { return std::int64_t{1} << 40; }
    idstring name() const { return idstring("gadget"); }
    unsigned int flags() const { return 4000000000u; }
    float weight() const { return weight_; }
    void set_weight(float w) { weight_ = w; }
    const Vector3& spot() const { return spot_; }
    void set_spot(const Vector3& v) { spot_ = v; }
    float slot(int id) const { return slot_id == id ? slot_value : -1.0f; }
    void set_slot(int id, float value) { slot_id = id, slot_value = value; }
    ScriptValue dispatch(int id, const ArgumentList& arguments) {
        return ScriptValue::from_string(idstring::text(id) + "/" + std::to_string(arguments.size()));
    }

    ScriptValue call(ArgumentList& arguments) override {
        ++calls;
        return ScriptValue::from_int(static_cast<int>(arguments.size()));
    }
    void on_registered() override { ++registered; }
    void on_unregistered() override { ++unregistered; }

    int calls = 0;
    int registered = 0;
    int unregistered = 0;
    float factor = 2.0f;
    int last_int = 0;
    bool last_bool = false;
    float last_float = 0.0f;
    float weight_ = 1.5f;
    Vector3 spot_{1, 2, 3};
    int slot_id = 0;
    float slot_value = 0.0f;
};

// A derived class: Gadget's members first, its own "count" in their place.
class Widget : public Class<Widget, Gadget> {
public:
    static constexpr std::uint32_t class_id = 0x6AD6E702;
    static constexpr std::string_view script_name = "gui::Widget";

    static void register_members(MemberSet& set) {
        Gadget::register_members(set);
        set.add("count", &Widget::widget_count);
        set.add("spin", &Widget::spin);
    }
    int widget_count() const { return 1000 + calls; }
    float spin() const { return 7; }
};

// Belongs to the scripts: deletes itself when the last value goes.
class Owned : public Class<Owned> {
public:
    static constexpr std::uint32_t class_id = 0x6AD6E703;
    static constexpr std::string_view script_name = "Owned";
    static void register_members(MemberSet& set) { set.add("value", &Owned::value); }

    explicit Owned(int& deaths) : deaths_(deaths) {}
    ~Owned() override { ++deaths_; }
    void on_unregistered() override { delete this; }
    int value() const { return 42; }

private:
    int& deaths_;
};

}  // namespace kvr::script::test
