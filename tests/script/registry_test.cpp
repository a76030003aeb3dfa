#include "script/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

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

class Shape : public Class<Shape, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x7c1b0010;
    static constexpr bool archived = false;
};

class Box : public Class<Box, Shape> {
public:
    static constexpr std::uint32_t class_id = 0x7c1b0011;
    static constexpr bool archived = false;
};

// Counts the kind tests asked of its objects.
class CountedBox : public Class<CountedBox, Box> {
public:
    static constexpr std::uint32_t class_id = 0x7c1b0012;
    static constexpr bool archived = false;
    bool is_kind_of(std::uint32_t id) const override {
        ++asked;
        return Class::is_kind_of(id);
    }
    static inline int asked = 0;
};

// A loader's questions about every object cost one look-up per object: the
// kind tests run once per class, and again only when a role is added.
TEST(Registry, AnswersRoleBitsAskingEachClassOnce) {
    Registry registry;
    const std::uint64_t shape = registry.add_role(Shape::class_id);
    const std::uint64_t box = registry.add_role(Box::class_id);
    EXPECT_NE(shape, box);
    EXPECT_EQ(registry.add_role(Shape::class_id), shape) << "a kind added again keeps its bit";

    const Shape plain;
    const CountedBox first;
    const CountedBox second;
    EXPECT_EQ(registry.roles_of(plain), shape);
    EXPECT_EQ(registry.roles_of(first), shape | box);
    const int asked = CountedBox::asked;
    EXPECT_EQ(registry.roles_of(second), shape | box);
    EXPECT_EQ(CountedBox::asked, asked) << "the class's answer is kept";

    const std::uint64_t counted = registry.add_role(CountedBox::class_id);
    EXPECT_EQ(registry.roles_of(second), shape | box | counted) << "a new role is asked about";
    EXPECT_EQ(registry.roles_of(plain), shape);
    EXPECT_EQ(registry.roles_of(Box()), shape | box);
}

TEST(Registry, RefusesMoreRolesThanItsMaskHolds) {
    Registry registry;
    for (std::uint32_t kind = 0; kind < Registry::max_roles; ++kind) registry.add_role(0x7c1b1000 + kind);
    EXPECT_EQ(registry.add_role(0x7c1b1000), 1u) << "a known kind still answers";
    EXPECT_THROW(registry.add_role(0x7c1b2000), std::length_error);
}

}  // namespace
}  // namespace kvr
