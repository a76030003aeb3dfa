#include "script/combined_library.h"

#include <gtest/gtest.h>

#include <cmath>

#include "script/binding_test_support.h"
#include "script/member_binding.h"

namespace kvr::script {
namespace {

using test::error_text;
using test::num;

// Stands in for the Math library until it exists.
class TestMath : public Class<TestMath> {
public:
    static constexpr std::uint32_t class_id = 0x6AD6E710;
    static constexpr std::string_view script_name = "TestMath";
    static void register_members(MemberSet& set) {
        set.add("sin", &TestMath::sin);
        set.add("pi", &TestMath::pi);
    }
    float sin(float degrees) const { return std::sin(degrees * 3.14159265f / 180.0f); }
    float pi() const { return 3.14159265f; }
};

TEST(CombinedLibrary, DottedNamesReachMembersOfRegisteredLibraries) {
    TestMath math;
    CombinedLibrary global;
    global.add_library("Math", &math);

    EXPECT_TRUE(global.has_member(idstring("Math")));
    EXPECT_EQ(global.get_member(idstring("Math")).type_name(), "<TestMath>");
    EXPECT_TRUE(global.has_member(idstring("Math.sin")));
    EXPECT_FALSE(global.has_member(idstring("Math.cos")));
    EXPECT_FALSE(global.has_member(idstring("math.sin")));  // case-sensitive
    ArgumentList ninety{num(90)};
    EXPECT_FLOAT_EQ(global.get_member(idstring("Math.sin")).call(ninety).to_number(), 1.0f);
    EXPECT_TRUE(global.get_member(idstring("Nothing.sin")).is_void());
    EXPECT_TRUE(global.get_member(idstring("Math.cos")).is_void());
    // Only the first dot splits: the rest names the member.
    EXPECT_TRUE(global.get_member(idstring("Math.sin.x")).is_void());

    // A second registration under the name replaces the first.
    TestMath other;
    global.add_library("Math", &other);
    EXPECT_EQ(to_native<TestMath>(global.get_member(idstring("Math"))), &other);
}

TEST(CombinedLibrary, ValueLooksUpWholeNames) {
    TestMath math;
    CombinedLibrary global;
    global.add_library("Math", &math);
    const ScriptValue value = global.to_value();
    EXPECT_EQ(value.type_name(), "<combined_library>");
    EXPECT_EQ(value.to_string(), "<combined_library>");
    EXPECT_EQ(value.to_number(), -1.0f);
    EXPECT_TRUE(value.to_bool());
    EXPECT_EQ(value.get_member(idstring("Math"), true).type_name(), "<TestMath>");
    EXPECT_TRUE(value.get_member(idstring("Math.sin"), false).is_void());  // not split at dots
    EXPECT_EQ(error_text([&] { value.get_member(idstring("Math.sin"), true); }),
              "cant find member: Math.sin in type <combined_library>");
    EXPECT_EQ(value.get_member(idstring("type_string"), false).to_string(), "<combined_library>");
}

TEST(CombinedLibrary, NameRegisteredWithoutLibraryIsAbsentOnLookup) {
    CombinedLibrary global;
    global.add_library("Later", nullptr);
    EXPECT_TRUE(global.has_member(idstring("Later")));
    EXPECT_TRUE(global.get_member(idstring("Later")).is_void());
    EXPECT_FALSE(global.has_member(idstring("Later.x")));
    EXPECT_TRUE(global.get_member(idstring("Later.x")).is_void());
    EXPECT_TRUE(global.to_value().get_member(idstring("Later"), false).is_void());
    EXPECT_THROW(global.to_value().get_member(idstring("Later"), true), MemberNotFoundError);
}

// An import that names nothing is said with the nearest name the scope
// has: a library, or a member of one.
TEST(UnionLibrary, AnImportOfNothingNamesTheNearestName) {
    TestMath math;
    test::Gadget gadget;
    CombinedLibrary global;
    global.add_library("Math", &math);
    global.add_library("Later", nullptr);
    UnionLibrary scope;
    scope.add_library(&gadget);
    scope.add_library(&global);
    const struct {
        const char* name;
        const char* hint;
    } cases[] = {
        {"Mat", " (did you mean Math?)"},        {"Math.sinn", " (did you mean Math.sin?)"},
        {"math.pi", " (did you mean Math.pi?)"}, {"scael", " (did you mean scale?)"},
        {"Latr", " (did you mean Later?)"},      {"Physics", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(import_hint(scope, c.name), c.hint) << c.name;
}

TEST(UnionLibrary, EarlierLibrariesHideLaterOnes) {
    TestMath first;
    test::Gadget second;
    UnionLibrary scope;
    EXPECT_FALSE(scope.has_member(idstring("sin")));
    EXPECT_TRUE(scope.get_member(idstring("sin")).is_void());

    scope.add_library(&first);
    scope.add_library(nullptr);
    scope.add_library(&second);
    EXPECT_EQ(scope.get_member(idstring("pi")).type_name(), "<TestMath>.<member():number>");
    EXPECT_EQ(scope.get_member(idstring("scale")).type_name(), "<Gadget>.<member(number):number>");
    EXPECT_TRUE(scope.get_member(idstring("nothing")).is_void());

    const ScriptValue value = scope.to_value();
    EXPECT_EQ(value.type_name(), "<union_library>");
    EXPECT_EQ(value.to_number(), -1.0f);
    EXPECT_TRUE(value.to_bool());
    EXPECT_EQ(value.get_member(idstring("scale"), true).type_name(), "<Gadget>.<member(number):number>");
    EXPECT_EQ(error_text([&] { value.get_member(idstring("nothing"), true); }),
              "cant find member: nothing in type <union_library>");
}

}  // namespace
}  // namespace kvr::script
