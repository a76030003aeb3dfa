#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "script/binding_test_support.h"
#include "script/int64_class.h"
#include "script/member_binding.h"
#include "script/member_factory.h"
#include "script/registry.h"
#include "script/script_error.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"

namespace kvr::script {
namespace {

using test::call;
using test::error_text;
using test::Gadget;
using test::member;
using test::num;
using test::str;
using test::vec;
using test::Widget;

TEST(MemberBinding, EveryShapeConvertsArgumentsAndResults) {
    Gadget gadget;
    Gadget other;
    const ScriptValue g = gadget.make_value();
    const ScriptValue o = other.make_value();
    struct Case {
        const char* member;
        ArgumentList arguments;
        std::string type;  // of the result
        std::string text;  // of the result
    };
    const Case cases[] = {
        {"count", {}, "<number>", "0"},
        {"scale", {num(1.25f)}, "<number>", "2.5"},
        {"scale", {str("3")}, "<number>", "6"},  // to_number of the text
        {"sum3", {num(1), num(2), num(3)}, "<number>", "6"},
        {"label", {num(7), str("key")}, "<string>", "7:key"},
        {"move",
         {vec(1, 2, 3), ScriptValue::from_rotation({0, 0, 0, 1}), ScriptValue::from_polar({10, 0, 0})},
         "<vector3>",
         "[x:2.0000 y:12.0000 z:3.0000]"},
        {"four", {num(1.9f), num(-2.9f), num(3), num(4)}, "<number>", "834"},  // 1000 - 200 + 30 + 4
        {"six",
         {str("a"), num(1), str("b"), num(2.5f), str("c"), ScriptValue::from_bool(true)},
         "<string>",
         "a1b2.5ctrue"},
        {"link", {o}, "<Gadget>", "<Gadget>"},
        {"link", {ScriptValue()}, "<void>", ""},
        {"self", {}, "<Gadget>", "<Gadget>"},
        {"general", {num(1), num(2), num(3)}, "<number>", "3"},
        {"echo", {str("same")}, "<string>", "same"},
        {"big", {}, "<int64>", "1099511627776"},
        {"name", {}, "<string>", "gadget"},
        {"flags", {}, "<number>", "4e+009"},
        {"dispatch", {num(1), num(2)}, "<string>", "dispatch/2"},
        {"count", {num(99)}, "<number>", "0"},  // extra arguments are ignored
    };
    for (const Case& c : cases) {
        ArgumentList arguments = c.arguments;
        const ScriptValue result = member(g, c.member).call(arguments);
        EXPECT_EQ(result.type_name(), c.type) << c.member;
        EXPECT_EQ(result.to_string(), c.text) << c.member;
    }

    EXPECT_EQ(to_native<Gadget>(call(g, "link", {o})), &other);
    EXPECT_EQ(call(g, "big").to_int64(), std::int64_t{1} << 40);

    EXPECT_TRUE(call(g, "mix", {num(-3.7f), num(2)}).is_void());
    EXPECT_EQ(gadget.last_int, -3);
    EXPECT_TRUE(gadget.last_bool);
    call(g, "five", {num(1), num(2), num(3), num(4), num(5)});
    EXPECT_EQ(gadget.last_float, 15.0f);
    call(g, "touch", {o});
    EXPECT_EQ(other.calls, 1);
    call(g, "reset");
    EXPECT_EQ(gadget.calls, 0);
}

TEST(MemberBinding, DefaultsStandForTheTrailingParameters) {
    Gadget gadget;
    const ScriptValue g = gadget.make_value();
    EXPECT_EQ(call(g, "sum3", {num(1), num(2)}).to_number(), 33.0f);
    EXPECT_EQ(
        error_text([&] { call(g, "sum3", {num(1)}); }),
        "To few arguments to: <Gadget>.<member(number, number, number):number> (Gadget.sum3 takes 2 or 3 "
        "arguments, 1 given)");
    // The caller's list is not changed by the padding.
    ArgumentList two{num(1), num(2)};
    member(g, "sum3").call(two);
    EXPECT_EQ(two.size(), 2u);

    TMFactoryBase& factory = static_cast<TMFactoryBase&>(*gadget.member_set().factory(idstring("sum3")));
    const ArgumentList none;
    EXPECT_EQ(factory.fill_defaults(none, 3).size(), 0u);  // one default cannot make up three
}

TEST(MemberBinding, SignaturesAndBoundTypeNames) {
    Gadget gadget;
    const ScriptValue g = gadget.make_value();
    const std::pair<const char*, const char*> cases[] = {
        {"count", "<member():number>"},
        {"reset", "<member()>"},
        {"scale", "<member(number):number>"},
        {"mix", "<member(number, object)>"},
        {"label", "<member(string, object):string>"},
        {"move", "<member(Vector3, Rotation, Polar):Vector3>"},
        {"five", "<member(number, number, number, number, number)>"},
        {"link", "<member(Gadget):Gadget>"},
        {"self", "<member():object>"},
        {"touch", "<member(object)>"},
        {"general", "<member(...):object>"},
        {"echo", "<member(object):object>"},
        {"big", "<member():object>"},
        {"name", "<member():object>"},
        {"flags", "<member():number>"},
        {"weight", "<number property>"},
        {"spot", "<Vector3 property>"},
        {"slot_a", "<member>"},
        {"dispatch", "<member>"},
    };
    for (const auto& [name, signature] : cases) {
        EXPECT_EQ(member(g, name).type_name(), std::string("<Gadget>.") + signature) << name;
        EXPECT_EQ(member(g, name).to_string(), std::string("<Gadget>.") + signature) << name;
    }
    Widget widget;
    EXPECT_EQ(member(widget.make_value(), "link").type_name(), "<gui::Widget>.<member(Gadget):Gadget>");

    const ScriptValue count = member(g, "count");
    EXPECT_TRUE(count.to_bool());
    EXPECT_EQ(count.to_number(), -1.0f);
}

TEST(MemberBinding, ArgumentErrors) {
    Gadget gadget;
    Widget widget;
    const ScriptValue g = gadget.make_value();
    const ScriptValue w = widget.make_value();
    const ScriptValue rotation = ScriptValue::from_rotation({0, 0, 0, 1});
    const ScriptValue polar = ScriptValue::from_polar({1, 0, 0});
    struct Case {
        const char* member;
        ArgumentList arguments;
        const char* message;
    };
    const Case cases[] = {
        {"scale",
         {},
         "To few arguments to: <Gadget>.<member(number):number> (Gadget.scale takes 1 argument, 0 given)"},
        {"six",
         {num(1)},
         "To few arguments to: <Gadget>.<member(string, string, string, string, string, string):string> "
         "(Gadget.six "
         "takes 6 arguments, 1 given)"},
        {"five",
         {num(1), num(2)},
         "To few arguments to: <Gadget>.<member(number, number, number, number, number)> "
         "(Gadget.five takes 5 arguments, 2 given)"},
        {"move", {num(1), rotation, polar}, "Value is not of type <vector3>, it is of type<number>"},
        {"move",
         {vec(0, 0, 0), vec(0, 0, 0), polar},
         "Value is not of type <rotation>, it is of type<vector3>"},
        {"move", {vec(0, 0, 0), rotation, rotation}, "Value is not of type <polar>, it is of type<rotation>"},
        {"link", {num(3)}, "Value is not of type <Gadget> it is of type <number>"},
        {"touch", {ScriptValue()}, "Value is not of type <Gadget> it is of type <void>"},
        {"touch", {str("x")}, "Value is not of type <Gadget> it is of type <string>"},
        {"four", {num(1), num(2), num(std::nanf("")), num(4)}, "Not a number where an integer is expected"},
        // What 0/0 and 1/0 give a script never reaches a native float.
        {"scale", {num(std::nanf(""))}, "Not a number where a number is expected"},
        {"scale", {num(-INFINITY)}, "An infinite number where a finite number is expected"},
        {"move", {vec(0, std::nanf(""), 0), rotation, polar}, "Not a number where a number is expected"},
        {"move",
         {vec(0, 0, 0), ScriptValue::from_rotation({0, 0, 0, INFINITY}), polar},
         "An infinite number where a finite number is expected"},
        {"move",
         {vec(0, 0, 0), rotation, ScriptValue::from_polar({1, std::nanf(""), 0})},
         "Not a number where a number is expected"},
    };
    for (const Case& c : cases) {
        ArgumentList arguments = c.arguments;
        const std::string text = error_text([&] { member(g, c.member).call(arguments); });
        EXPECT_EQ(text.substr(0, std::string(c.message).size()), c.message) << c.member;
    }
    // A text where a flag is wanted: "no" would read as true.
    for (const char* text : {"no", "zq_nothing", "0"}) {
        EXPECT_EQ(error_text([&] {
                      call(g, "mix", {num(1), str(text)});
                  }),
                  std::string("the text \"") + text +
                      "\" is not a flag (true or false) (Gadget.mix: argument 2, "
                      "an object)");
    }
    const struct {
        const char* text;
        bool flag;
    } flags[] = {{"true", true}, {"false", false}, {"", false}};
    for (const auto& f : flags) {
        gadget.last_bool = !f.flag;
        call(g, "mix", {num(1), str(f.text)});
        EXPECT_EQ(gadget.last_bool, f.flag) << f.text;
    }
    // A derived object passes where its base is expected, and the first bad
    // argument is the one reported.
    EXPECT_EQ(call(g, "link", {w}).type_name(), "<gui::Widget>");
    EXPECT_EQ(error_text([&] {
                  call(g, "move", {num(1), num(2), num(3)});
              }),
              "Value is not of type <vector3>, it is of type<number> (Gadget.move: argument 1, a Vector3)");
}

// A text that is no number, passed where a number is wanted, is said once
// where it is passed, and converts as before; objects still give -1.
TEST(MemberBinding, ATextWhereANumberIsWantedIsSaid) {
    Gadget gadget;
    const ScriptValue g = gadget.make_value();
    const std::string said = "[Script] the text ";
    struct Case {
        const char* member;
        ArgumentList arguments;
        float answer;
        std::string warning;  // empty: none
    };
    const Case cases[] = {
        {"scale",
         {str("wide")},
         -2.0f,
         said + "\"wide\" is not a number, given where a number is wanted; it is taken as -1\n"},
        {"scale",
         {str("7OO")},
         14.0f,
         said + "\"7OO\" is not a number, given where a number is wanted; it is taken as 7\n"},
        // An empty text is 0, as texts have it.
        {"scale", {str("")}, 0.0f, ""},
        {"four",
         {num(1), str("two"), num(3), num(4)},
         934.0f,
         said + "\"two\" is not a number, given where a number is wanted; it is taken as -1\n"},
        // Said once where it is made, however often it runs.
        {"scale", {str("wide")}, -2.0f, ""},
        {"scale", {str(" 2.5 ")}, 5.0f, ""},
        {"scale", {str("1e2")}, 200.0f, ""},
        {"scale", {g}, -2.0f, ""},
        {"scale", {ScriptValue::from_bool(true)}, 2.0f, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const float answer = call(g, c.member, c.arguments).to_number();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.arguments[0].to_string();
        EXPECT_EQ(answer, c.answer) << c.arguments[0].to_string();
    }
    testing::internal::CaptureStderr();
    member(g, "weight").assign(str("heavy"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              said + "\"heavy\" is not a number, given where a number is wanted; it is taken as -1\n");
    EXPECT_EQ(gadget.weight_, -1.0f);
}

TEST(MemberBinding, PropertiesReadAssignAndForward) {
    Gadget gadget;
    const ScriptValue g = gadget.make_value();
    const ScriptValue weight = member(g, "weight");
    EXPECT_EQ(weight.get_value().to_number(), 1.5f);
    weight.assign(num(4));
    EXPECT_EQ(gadget.weight_, 4.0f);
    EXPECT_EQ(error_text([&] { weight.assign(num(std::nanf(""))); }),
              "Not a number where a number is expected (assigned to Gadget.weight, a number)");
    EXPECT_EQ(gadget.weight_, 4.0f);
    EXPECT_EQ(weight.get_value().to_number(), 4.0f);

    const ScriptValue spot = member(g, "spot");
    EXPECT_EQ(spot.get_member(idstring("y"), true).to_number(), 2.0f);  // forwarded to the vector
    EXPECT_EQ(error_text([&] { spot.assign(num(1)); }),
              "Value is not of type <vector3>, it is of type<number> (assigned to Gadget.spot, a Vector3)");
    spot.assign(vec(4, 5, 6));
    EXPECT_EQ(gadget.spot_.z, 6.0f);

    // An id property receives the id of its own name.
    const ScriptValue slot = member(g, "slot_a");
    slot.assign(num(9));
    EXPECT_EQ(gadget.slot_id, idstring("slot_a").id());
    EXPECT_EQ(slot.get_value().to_number(), 9.0f);
    EXPECT_EQ(gadget.member_set().factory(idstring("slot_a"))->member_id(), idstring("slot_a").id());
    EXPECT_EQ(gadget.member_set().factory(idstring("dispatch"))->member_id(), -1);

    // Calling a property calls its value.
    ArgumentList none;
    EXPECT_EQ(error_text([&] { weight.call(none); }), "cant call this thing (type: <number>)");
}

TEST(MemberBinding, DerivedTableHoldsBaseMembersWithOverrides) {
    Widget widget;
    const ScriptValue w = widget.make_value();
    EXPECT_EQ(call(w, "count").to_number(), 1000.0f);  // its own count, in Gadget's place
    EXPECT_EQ(call(w, "scale", {num(2)}).to_number(), 4.0f);
    EXPECT_EQ(call(w, "spin").to_number(), 7.0f);
    EXPECT_EQ(widget.member_set().size(), Gadget::members().size() + 1);
    EXPECT_TRUE(widget.has_member(idstring("spin")));
    EXPECT_FALSE(Gadget().has_member(idstring("spin")));
    EXPECT_TRUE(widget.get_member(idstring("nothing")).is_void());
    EXPECT_EQ(widget.get_member(idstring("spin")).type_name(), "<gui::Widget>.<member():number>");
}

TEST(MemberBinding, CastsFollowTheClassIds) {
    Widget widget;
    const ScriptValue w = widget.make_value();
    EXPECT_EQ(to_native<Widget>(w), &widget);
    EXPECT_EQ(to_native<Gadget>(w), &widget);
    EXPECT_TRUE(widget.is_a(Gadget::class_id));
    EXPECT_TRUE(widget.is_a(Widget::class_id));
    EXPECT_FALSE(widget.is_a(0x1234));
    // The constant class_id hides class_id(): asked through the base.
    EXPECT_EQ(static_cast<LibraryHelper&>(widget).class_id(), Widget::class_id);
    EXPECT_EQ(w.cast_to(0x1234), nullptr);
    EXPECT_EQ(to_native<Widget>(ScriptValue()), nullptr);
    Gadget gadget;
    EXPECT_EQ(error_text([&] { to_native<Widget>(gadget.make_value()); }),
              "Value is not of type <gui::Widget> it is of type <Gadget>");
    EXPECT_EQ(error_text([&] { to_native<Gadget>(num(1)); }),
              "Value is not of type <Gadget> it is of type <number>");
}

// The factory templates by name, entered by hand as add would.
class Named : public Class<Named> {
public:
    static constexpr std::uint32_t class_id = 0x6AD6E720;
    static constexpr std::string_view script_name = "Named";
    static void register_members(MemberSet& set) {
        set.add_factory(idstring("get"),
                        std::make_unique<ReturnType<int>::TMReturnOnlyFactory<const Named>>(&Named::get));
        set.add_factory(
            idstring("put"),
            std::make_unique<ReturnType<void>::TMTwoArgumentFactory<Named, int, float>>(&Named::put));
        set.add_factory(idstring("all"),
                        std::make_unique<ReturnType<int>::TMGeneralFactory<Named>>(&Named::all));
        set.add_factory(idstring("level"),
                        std::make_unique<TMPropertyFactory<int (Named::*)() const, void (Named::*)(int)>>(
                            &Named::get, &Named::set));
        set.add_factory(
            idstring("by_id"),
            std::make_unique<TMIDPropertyFactory<int (Named::*)(int) const, void (Named::*)(int, int)>>(
                &Named::get_id, &Named::set_id, 77));
        set.add_factory(idstring("method"), std::make_unique<TMIDMethodFactory<Named>>(&Named::method, 78));
    }
    int get() const { return level; }
    void set(int v) { level = v; }
    void put(int a, float b) { level = a + static_cast<int>(b); }
    int all(const ArgumentList& arguments) { return static_cast<int>(arguments.size()); }
    int get_id(int id) const { return id; }
    void set_id(int id, int v) { level = id + v; }
    ScriptValue method(int id, const ArgumentList&) { return ScriptValue::from_int(id); }
    int level = 0;
};

TEST(MemberBinding, FactoryTemplatesByName) {
    Named named;
    const ScriptValue n = named.make_value();
    call(n, "put", {num(2), num(3)});
    EXPECT_EQ(call(n, "get").to_number(), 5.0f);
    EXPECT_EQ(call(n, "all", {num(1), num(1)}).to_number(), 2.0f);
    member(n, "level").assign(num(9));
    EXPECT_EQ(member(n, "level").get_value().to_number(), 9.0f);
    EXPECT_EQ(member(n, "by_id").get_value().to_number(), 77.0f);
    member(n, "by_id").assign(num(1));
    EXPECT_EQ(named.level, 78);
    EXPECT_EQ(call(n, "method").to_number(), 78.0f);
    EXPECT_EQ(member(n, "level").type_name(), "<Named>.<number property>");
    EXPECT_EQ(member(n, "all").type_name(), "<Named>.<member(...):number>");
    EXPECT_EQ(member(n, "by_id").type_name(), "<Named>.<member>");
}

// Members that read their whole list, with the counts their table declares,
// and members whose engine component throws its own kind of error.
class Lister : public Class<Lister> {
public:
    static constexpr std::uint32_t class_id = 0x6AD6E704;
    static constexpr std::string_view script_name = "Lister";

    static void register_members(MemberSet& set) {
        set.add("pair", &Lister::count, Arity{1, 2});
        set.add("some", &Lister::count, Arity{1, Arity::any});
        set.add("range", &Lister::count, Arity{2, 3, "the answer is the count"});
        set.add("free", &Lister::count);
        set.add("load", &Lister::load);
        set.add("run", &Lister::run);
    }
    ScriptValue count(const ArgumentList& arguments) {
        return ScriptValue::from_int(static_cast<int>(arguments.size()));
    }
    void load(const std::string& path) {
        throw DiskError(disk_error_message("archive.cpp", 40, "Cannot open \"" + path + "\""));
    }
    // A script's own error, raised in a script the member ran.
    struct ScriptsOwn : TSBaseError, PlacedError {
        ScriptsOwn() : TSBaseError("data\\lib.tsf(4): Division by zero") {}
    };
    void run() { throw ScriptsOwn(); }
};

std::string lister_position() { return "data\\main.tsf(7)"; }

TEST(MemberBinding, DeclaredCountsOfWholeListMembers) {
    Lister lister;
    const ScriptValue l = lister.make_value();
    ScriptPosition& handler = Registry::instance().handlers<ScriptPosition>();
    const ScriptPosition kept = handler;
    handler.calling = &lister_position;
    struct Case {
        const char* member;
        int given;
        int seen;          // the count the member reads; -1: an error
        const char* said;  // the error's text, or the warning
    };
    const Case cases[] = {
        {"pair", 1, 1, ""},
        {"pair", 2, 2, ""},
        {"pair", 0, -1,
         "To few arguments to: <Lister>.<member(...):object> (Lister.pair takes 1 or 2 arguments, 0 given)"},
        {"pair", 4, 2,
         "[Script] data\\main.tsf(7): Lister.pair takes 1 or 2 arguments, 4 given; the last 2 are not "
         "used\n"},
        {"some", 9, 9, ""},
        {"some", 0, -1,
         "To few arguments to: <Lister>.<member(...):object> (Lister.some takes at least 1 argument, 0 "
         "given)"},
        // A member that answers other counts itself runs with them, said.
        {"range", 1, 1,
         "[Script] data\\main.tsf(7): Lister.range takes 2 or 3 arguments, 1 given; the answer is the "
         "count\n"},
        {"range", 5, 5,
         "[Script] data\\main.tsf(7): Lister.range takes 2 or 3 arguments, 5 given; the answer is the "
         "count\n"},
        {"free", 0, 0, ""},
    };
    for (const Case& c : cases) {
        ArgumentList arguments(static_cast<std::size_t>(c.given), num(1));
        testing::internal::CaptureStderr();
        std::string error;
        ScriptValue answer;
        try {
            answer = member(l, c.member).call(arguments);
        } catch (const TSError& thrown) {
            error = thrown.what();
        }
        const std::string warned = testing::internal::GetCapturedStderr();
        const std::string label = std::string(c.member) + "/" + std::to_string(c.given);
        if (c.seen < 0) {
            EXPECT_EQ(error, c.said) << label;
            EXPECT_EQ(warned, "") << label;
        } else {
            EXPECT_EQ(error, "") << label;
            EXPECT_EQ(answer.to_number(), static_cast<float>(c.seen)) << label;
            EXPECT_EQ(warned, c.said) << label;
        }
    }
    handler = kept;
}

TEST(MemberBinding, ComponentErrorsNameTheMember) {
    Lister lister;
    const ScriptValue l = lister.make_value();
    // The file layer's words, its source place left out, then the member.
    EXPECT_EQ(error_text([&] { call(l, "load", {str("a.xml")}); }), "Cannot open \"a.xml\" (in Lister.load)");
    // A script's own error keeps its place and names no member.
    EXPECT_EQ(error_text([&] { call(l, "run", {}); }), "data\\lib.tsf(4): Division by zero");
}

// A name that finds nothing is said at the script's line, once, with the
// name meant.
TEST(MemberBinding, NotFoundNamesTheMemberAndTheNameMeant) {
    ScriptPosition& handler = Registry::instance().handlers<ScriptPosition>();
    const ScriptPosition kept = handler;
    handler.calling = &lister_position;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i)
        say_not_found("World", "body", "body", "wheel_fl", "the level", {"wheel_fr", "door"});
    say_not_found("Unit", "material", "material", "zz", "", {"glass"}, "nothing changes");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[World] data\\main.tsf(7): body: No body \"wheel_fl\" in the level; the answer is void (did you "
        "mean wheel_fr?)\n"
        "[Unit] data\\main.tsf(7): material: No material \"zz\"; nothing changes\n");
    handler = kept;
}

TEST(MemberBinding, MemberReferenceNeedsAName) {
    Gadget gadget;
    const ScriptValue reference = gadget.make_value().get_member(idstring("member"), true);
    ArgumentList none;
    EXPECT_THROW(reference.call(none), TSError);
    ArgumentList name{str("scale")};
    EXPECT_EQ(reference.call(name).type_name(), "<Gadget>.<member(number):number>");
}

}  // namespace
}  // namespace kvr::script
