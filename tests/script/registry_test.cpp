#include "script/registry.h"

#include <gtest/gtest.h>

#include "script/member_set.h"

namespace kvr {
namespace {

int tables_made = 0;

class Counted : public Class<Counted> {
public:
    static constexpr std::uint32_t class_id = 0x7c1b0001;
    static constexpr std::string_view script_name = "Counted";
    static void register_members(script::MemberSet& /*set*/) { ++tables_made; }
};

// Registering costs no table: a tool that runs one short script makes only
// the tables it uses, and the engine makes them all before its scripts run.
TEST(Registry, MakesMemberTablesWhenAskedAndOnce) {
    Registry registry;
    registry.add_class<Counted>();
    EXPECT_EQ(tables_made, 0);
    registry.make_member_tables();
    EXPECT_EQ(tables_made, 1);
    registry.make_member_tables();
    EXPECT_EQ(tables_made, 1);
    ASSERT_EQ(registry.entries().size(), 1u);
    EXPECT_EQ(&registry.entries()[0].members(), &Counted().member_set());
}

class SecondCounted : public Class<SecondCounted> {
public:
    static constexpr std::uint32_t class_id = 0x7c1b0002;
    static constexpr std::string_view script_name = "Counted";
    static void register_members(script::MemberSet& /*set*/) {}
};

// A lower library knows a class above it by its script name.
TEST(Registry, AnswersTheClassIdOfAScriptName) {
    Registry registry;
    EXPECT_EQ(registry.class_id_of("Counted"), 0u);
    registry.add_class<Counted>();
    registry.add_class<SecondCounted>();
    EXPECT_EQ(registry.class_id_of("Counted"), Counted::class_id) << "the first registration stays";
    EXPECT_EQ(registry.class_id_of("counted"), 0u);
    EXPECT_EQ(registry.class_id_of(""), 0u);
}

}  // namespace
}  // namespace kvr
