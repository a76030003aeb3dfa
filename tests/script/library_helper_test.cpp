#include "script/library_helper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/binding_test_support.h"
#include "script/checked.h"
#include "script/object_handle_table.h"

namespace kvr::script {
namespace {

using test::call;
using test::error_text;
using test::Gadget;
using test::member;
using test::num;

ObjectHandleTable& handles() { return ObjectHandleTable::instance(); }

// Keeps LibraryHelper's call and has no members.
struct Plain final : Class<Plain> {
    static constexpr std::uint32_t class_id = 0x6AD6E7FF;
    static constexpr std::string_view script_name = "Plain";
    static void register_members(MemberSet&) {}
};

TEST(LibraryHelper, HandleLifeFollowsTheScriptValues) {
    Gadget gadget;
    EXPECT_EQ(gadget.handle(), -1);
    {
        const ScriptValue first = gadget.make_value();
        const std::int32_t h = gadget.handle();
        ASSERT_NE(h, -1);
        EXPECT_EQ(first.payload(), static_cast<std::uint32_t>(h));
        EXPECT_EQ(handles().count(h), 2);  // the object's own count and the value's
        EXPECT_EQ(gadget.registered, 1);
        {
            const ScriptValue second = ScriptValue::from_object(&gadget);
            const ScriptValue bound = member(first, "count");  // bound members count too
            EXPECT_EQ(second.payload(), first.payload());
            EXPECT_EQ(handles().count(h), 4);
        }
        EXPECT_EQ(gadget.unregistered, 0);
        EXPECT_EQ(handles().count(h), 2);
    }
    EXPECT_EQ(gadget.unregistered, 1);
    EXPECT_EQ(gadget.handle(), -1);

    // The freed handle is the next one handed out, and publication starts
    // over.
    const std::int32_t freed = handles().free_head();
    const ScriptValue again = gadget.make_value();
    EXPECT_EQ(gadget.handle(), freed);
    EXPECT_EQ(gadget.registered, 2);
    EXPECT_TRUE(ScriptValue::from_object(nullptr).is_void());
}

TEST(LibraryHelper, ScriptOwnedObjectDiesWithItsLastValue) {
    int deaths = 0;
    auto* owned = new test::Owned(deaths);
    ScriptValue value = owned->make_value();
    ScriptValue bound = member(value, "value");
    value = ScriptValue();
    EXPECT_EQ(deaths, 0);
    ArgumentList none;
    EXPECT_EQ(bound.call(none).to_number(), 42.0f);
    bound = ScriptValue();
    EXPECT_EQ(deaths, 1);
}

TEST(LibraryHelper, LiveObjectValue) {
    Gadget gadget;
    const ScriptValue g = gadget.make_value();
    EXPECT_TRUE(g.to_bool());
    EXPECT_EQ(g.to_number(), -1.0f);
    EXPECT_EQ(g.to_string(), "<Gadget>");
    EXPECT_EQ(g.type_name(), "<Gadget>");
    EXPECT_EQ(g.get_member(idstring("type_string"), false).to_string(), "<Gadget>");
    EXPECT_TRUE(g.get_member(idstring("nothing"), false).is_void());
    EXPECT_EQ(error_text([&] { g.get_member(idstring("nothing"), true); }),
              "cant find member: nothing in type <Gadget>");
    // A slip of a member's name says which was meant, after the same words.
    EXPECT_EQ(error_text([&] { g.get_member(idstring("cuont"), true); }),
              "cant find member: cuont in type <Gadget> (did you mean count?)");
    EXPECT_FALSE(g.has_member(idstring("count")));  // values answer through get_member
    ArgumentList arguments{num(1), num(2)};
    EXPECT_EQ(g.call(arguments).to_number(), 2.0f);  // the object's own call
    EXPECT_EQ(error_text([&] { g.add(num(1)); }), "Operator <Gadget> + <number> does not exist!");
    EXPECT_EQ(error_text([&] { g.call_method(idstring("frob"), arguments); }),
              "cannot find method frob in type <Gadget>");
    EXPECT_EQ(gadget.to_value().payload(), g.payload());

    Plain plain;
    ArgumentList none;
    EXPECT_EQ(error_text([&] { plain.make_value().call(none); }), "Can't call this thing <Plain>");
    EXPECT_TRUE(plain.make_value().get_member(idstring("x"), false).is_void());
}

TEST(LibraryHelper, DestroyedObjectIsReportedNeverTouched) {
    auto gadget = std::make_unique<Gadget>();
    const ScriptValue g = gadget->make_value();
    const ScriptValue count = member(g, "count");
    const ScriptValue weight = member(g, "weight");
    const ScriptValue extension = member(g, "extension");
    g.set_tag(num(5));
    const std::int32_t h = gadget->handle();
    gadget.reset();  // freed: every use below must go through the null slot

    EXPECT_EQ(handles().object(h), nullptr);
    EXPECT_EQ(handles().count(h), 4);  // the values keep the slot
    EXPECT_FALSE(g.to_bool());
    EXPECT_EQ(g.to_number(), 0.0f);
    EXPECT_EQ(g.to_string(), "");
    EXPECT_EQ(g.type_name(), "<destroyed c++class>");
    EXPECT_EQ(g.cast_to(Gadget::class_id), nullptr);
    EXPECT_TRUE(g.get_member(idstring("count"), false).is_void());

    ArgumentList none;
    ScriptValue five = num(5);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"Can't call this thing <destroyed c++class>: the object was deleted", [&] { g.call(none); }},
        {"cant find member: count in type <destroyed c++class>: the object was deleted",
         [&] { g.get_member(idstring("count"), true); }},
        {"<destroyed c++class> cannot have tag", [&] { g.get_tag(); }},
        {"<destroyed c++class> cannot be tagged", [&] { g.set_tag(num(1)); }},
        {"<destroyed c++class> cannot have tag", [&] { extension.to_number(); }},
        {"Object already destroyed", [&] { count.call(none); }},
        {"Object already destroyed", [&] { weight.assign(num(1)); }},
        {"Value is not of type <Gadget> it is of type <destroyed c++class>: the object was deleted",
         [&] { to_native<Gadget>(g); }},
        {"Operator <destroyed c++class> + <number> does not exist!: the object was deleted",
         [&] { g.add(five); }},
    };
    for (const auto& [message, action] : cases) EXPECT_EQ(error_text(action), message);

    EXPECT_EQ(count.type_name(), "<destroyed c++ class>.<member():number>");
    EXPECT_EQ(count.to_string(), "");
    EXPECT_FALSE(count.to_bool());
    EXPECT_EQ(count.to_number(), 0.0f);
    EXPECT_TRUE(weight.get_value().is_void());
}

TEST(LibraryHelper, LastValueOfADestroyedObjectFreesTheSlot) {
    auto gadget = std::make_unique<Gadget>();
    ScriptValue g = gadget->make_value();
    const std::int32_t h = gadget->handle();
    const std::int32_t live = handles().live();
    gadget.reset();
    EXPECT_EQ(handles().live(), live);
    g = ScriptValue();
    EXPECT_EQ(handles().live(), live - 1);
    EXPECT_EQ(handles().free_head(), h);

    // Destroying an object that scripts never saw touches no slot.
    const std::int32_t before = handles().live();
    { Gadget unseen; }
    EXPECT_EQ(handles().live(), before);
}

TEST(LibraryHelper, CopiesAreNewIdentities) {
    Gadget original;
    const ScriptValue value = original.make_value();
    original.set_tag(num(3));

    Gadget copy(original);
    EXPECT_EQ(copy.handle(), -1);
    EXPECT_TRUE(copy.tag().is_void());

    // Assignment keeps the target's tag and drops its script identity: old
    // values see a destroyed object.
    Gadget target;
    target.set_tag(num(8));
    const ScriptValue old = target.make_value();
    target = original;
    EXPECT_EQ(target.handle(), -1);
    EXPECT_EQ(target.tag().to_number(), 8.0f);
    EXPECT_EQ(old.type_name(), "<destroyed c++class>");
    EXPECT_EQ(target.unregistered, 0);
    EXPECT_NE(target.make_value().payload(), old.payload());
}

TEST(LibraryHelper, ValuesOrderByObject) {
    Gadget a;
    Gadget b;
    const ScriptValue va = a.make_value();
    const ScriptValue vb = b.make_value();
    const bool a_first = std::less<const Gadget*>()(&a, &b);
    EXPECT_EQ(va.less(vb), a_first);
    EXPECT_EQ(vb.less(va), !a_first);
    EXPECT_FALSE(va.less(a.make_value()));
    EXPECT_TRUE(va.equals(a.make_value()).to_bool());
    EXPECT_FALSE(va.equals(vb).to_bool());

    // A destroyed object orders before every live one.
    auto gone = std::make_unique<Gadget>();
    const ScriptValue vg = gone->make_value();
    gone.reset();
    EXPECT_TRUE(vg.less(va));
    EXPECT_FALSE(va.less(vg));
    // Other classes: the base order of the class objects.
    EXPECT_NE(va.less(num(1)), num(1).less(va));
}

}  // namespace
}  // namespace kvr::script

namespace kvr::script {
namespace {

// Records its end: what on_retire saw, and when its memory went.
struct Mortal final : Class<Mortal> {
    static constexpr std::uint32_t class_id = 0x6AD6E7FE;
    static constexpr std::string_view script_name = "Mortal";
    static void register_members(MemberSet&) {}

    explicit Mortal(std::vector<std::string>& into, std::string called)
        : log(into), name(std::move(called)) {}
    ~Mortal() override {
        retire();
        log.push_back("free " + name);
        if (on_free) on_free();
    }
    void on_retire() override {
        // Its own end still sees it, and a second retire from here is ignored.
        log.push_back("retire " + name + (make_value().is_void() ? " void" : " live"));
        retire();
        if (on_end) on_end();
    }

    std::vector<std::string>& log;
    std::string name;
    std::function<void()> on_end;
    std::function<void()> on_free;
};

TEST(Retirement, EndsTheScriptLifeAtOnceAndFreesAtTheSafePoint) {
    std::vector<std::string> log;
    auto* const mortal = new Mortal(log, "a");
    const ScriptValue value = mortal->make_value();
    const Checked<Mortal> held(mortal);
    at_safe_point([&log] { log.push_back("action before"); });
    dispose(mortal);
    at_safe_point([&log] { log.push_back("action after"); });

    // Retired: its end ran once, values read void, Checked answers null and
    // it is never published again; its memory stays.
    EXPECT_EQ(log, (std::vector<std::string>{"retire a live"}));
    EXPECT_TRUE(mortal->retired());
    EXPECT_FALSE(value.to_bool());
    EXPECT_EQ(held.get(), nullptr);
    EXPECT_TRUE(mortal->make_value().is_void());
    EXPECT_EQ(Checked<Mortal>(mortal).get(), nullptr);
    EXPECT_EQ(mortal->handle(), -1);
    EXPECT_EQ(ObjectHandleTable::instance().pending(), 3U);

    safe_point();
    EXPECT_EQ(log, (std::vector<std::string>{"retire a live", "action before", "free a", "action after"}));
    EXPECT_EQ(ObjectHandleTable::instance().pending(), 0U);
}

TEST(Retirement, NoSafePointWithinAnEndOrAFreeing) {
    std::vector<std::string> log;
    auto* const outer = new Mortal(log, "outer");
    auto* const inner = new Mortal(log, "inner");
    auto* const last = new Mortal(log, "last");
    // The outer's end disposes of what it owned, and its freeing of one
    // more; safe points asked for meanwhile do nothing, and what the freeing
    // disposed of goes at the same safe point.
    outer->on_end = [inner] {
        dispose(inner);
        safe_point();
    };
    outer->on_free = [last] {
        dispose(last);
        safe_point();
    };
    dispose(outer);
    EXPECT_EQ(log, (std::vector<std::string>{"retire outer live", "retire inner live"}));
    safe_point();
    EXPECT_EQ(log, (std::vector<std::string>{"retire outer live", "retire inner live", "free outer",
                                             "retire last live", "free inner", "free last"}));
    EXPECT_EQ(ObjectHandleTable::instance().pending(), 0U);
}

TEST(Retirement, AnEndThatThrowsStillEnds) {
    std::vector<std::string> log;
    auto* const mortal = new Mortal(log, "c");
    const ScriptValue value = mortal->make_value();
    mortal->on_end = [] { throw TSError("destroy script failed"); };
    // The error of its end reaches the caller, and the object is retired
    // all the same: once its memory goes, the value names nothing.
    EXPECT_THROW(dispose(mortal), TSError);
    EXPECT_TRUE(mortal->retired());
    EXPECT_FALSE(value.to_bool());
    safe_point();
    EXPECT_EQ(value.type_name(), "<destroyed c++class>");
    EXPECT_EQ(log, (std::vector<std::string>{"retire c live", "free c"}));
}

TEST(Retirement, AnObjectDestroyedDirectlyEndsTheSameWay) {
    std::vector<std::string> log;
    {
        Mortal mortal(log, "b");
        const ScriptValue value = mortal.make_value();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"retire b live", "free b"}));
}

}  // namespace
}  // namespace kvr::script
