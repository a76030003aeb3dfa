#include "script/variant.h"

#include <gtest/gtest.h>

#include <memory>

#include "script/binding_test_support.h"
#include "script/variant_param.h"

namespace kvr::script {
namespace {

using test::error_text;
using test::num;
using test::str;

constexpr const char* wrong = "Unexpected type in variant call.";

TEST(Variant, KindFollowsTheValuesClass) {
    EXPECT_EQ(Variant().kind, Variant::kind_void);
    const Variant text(str("name"));
    EXPECT_EQ(text.kind, Variant::kind_string);
    EXPECT_EQ(text.as_string(), "name");
    EXPECT_EQ(text.as_name(), idstring("name"));
    EXPECT_EQ(error_text([&] { text.as_number(); }), wrong + std::string(" A number is wanted, not a text"));

    EXPECT_EQ(Variant(num(3.9f)).as_integer(), 3);
    EXPECT_EQ(Variant(num(-3.9f)).as_integer(), -3);
    EXPECT_EQ(Variant(num(2.5f)).as_number(), 2.5f);
    EXPECT_EQ(error_text([&] { Variant(num(1)).as_string(); }),
              wrong + std::string(" A text is wanted, not a number"));
    EXPECT_TRUE(Variant(ScriptValue::from_bool(true)).as_boolean());

    const Variant vector(ScriptValue::from_vector3({1, 2, 3}));
    EXPECT_EQ(vector.as_vector().z, 3.0f);
    EXPECT_EQ(error_text([&] { vector.as_rotation(); }),
              wrong + std::string(" A rotation is wanted, not a vector"));
    EXPECT_EQ(Variant(ScriptValue::from_rotation({0, 0, 1, 0})).as_rotation().z, 1.0f);

    // Void given as an argument is held as a value; a polar too.
    EXPECT_EQ(Variant(ScriptValue()).kind, Variant::kind_value);
    EXPECT_TRUE(Variant(ScriptValue()).as_value().is_void());
    EXPECT_EQ(Variant(ScriptValue::from_polar({1, 0, 0})).as_value().type_name(), "<polar>");
}

TEST(Variant, NativeObjectsAndArgumentLists) {
    auto gadget = std::make_unique<test::Gadget>();
    const ScriptValue g = gadget->make_value();
    const Variant live(g);
    EXPECT_EQ(live.kind, Variant::kind_value);
    EXPECT_EQ(live.as_value().payload(), g.payload());
    gadget.reset();
    EXPECT_EQ(Variant(g).kind, Variant::kind_void);
    // A deleted object reads as void, which is said.
    EXPECT_EQ(
        error_text([&] { Variant(g).as_value(); }),
        wrong + std::string(" An object is wanted, not void (an argument left out, or a deleted object)"));

    const ArgumentList two{num(1), str("b")};
    EXPECT_EQ(Variant(two, 1).as_string(), "b");
    EXPECT_EQ(Variant(two, 2).kind, Variant::kind_void);

    // Reassigning keeps the held value only while the kind needs it.
    Variant variant(str("x"));
    variant.assign(num(4));
    EXPECT_EQ(variant.as_number(), 4.0f);
}

// A bound member with a Variant parameter.
class Picker : public Class<Picker> {
public:
    static constexpr std::uint32_t class_id = 0x5A17C0DE;
    static constexpr std::string_view script_name = "Picker";
    static void register_members(MemberSet& set) { set.add("kind", &Picker::kind); }
    int kind(const Variant& v) { return v.kind; }
};

TEST(Variant, BoundParameterTakesTheKindOfTheArgument) {
    Picker picker;
    test::Gadget gadget;
    const ScriptValue p = picker.make_value();
    const std::pair<ScriptValue, int> cases[] = {
        {ScriptValue(), Variant::kind_value},
        {str("s"), Variant::kind_string},
        {num(1), Variant::kind_number},
        {ScriptValue::from_bool(false), Variant::kind_boolean},
        {ScriptValue::from_vector3({1, 2, 3}), Variant::kind_vector},
        {ScriptValue::from_rotation({0, 0, 0, 1}), Variant::kind_rotation},
        {gadget.make_value(), Variant::kind_value},
    };
    for (const auto& [argument, expected] : cases) {
        EXPECT_EQ(test::call(p, "kind", {argument}).to_number(), expected) << argument.type_name();
    }
    EXPECT_EQ(test::member(p, "kind").type_name(), "<Picker>.<member(Variant):number>");
}

}  // namespace
}  // namespace kvr::script
