#include "script/object_factory.h"

#include <gtest/gtest.h>

#include <memory>

#include "script/registry.h"

namespace kvr {
namespace {

// Two archived classes under one id, as two libraries might register them.
struct FirstNode : PersistentObject {
    static constexpr std::uint32_t class_id = 0x0ffcd100;
    static inline int made = 0;
    FirstNode() { ++made; }
};
struct SecondNode : PersistentObject {
    static constexpr std::uint32_t class_id = 0x0ffcd100;
};
struct Model : PersistentObject {
    static constexpr std::uint32_t class_id = 0x62212d88;
};

TEST(ObjectFactory, TakesTheRegisteredClassesFirstComeFirst) {
    Registry registry;
    registry.add_class<FirstNode>();
    registry.add_class<SecondNode>();
    registry.add_class<Model>();
    ObjectFactory factory(registry);
    EXPECT_EQ(factory.size(), 2u);
    FirstNode::made = 0;
    const std::unique_ptr<PersistentObject> node(factory.create(FirstNode::class_id));
    EXPECT_EQ(FirstNode::made, 1) << "the first registration stays";
    EXPECT_EQ(factory.create(0x7ab072d3), nullptr);
    factory.unregister_factory(Model::class_id);
    factory.unregister_factory(Model::class_id);
    EXPECT_FALSE(factory.has_factory(Model::class_id));
    factory.register_factory(Model::class_id, nullptr);
    EXPECT_FALSE(factory.has_factory(Model::class_id));
    factory.register_factory(Model::class_id, &create_object<Model>);
    EXPECT_TRUE(factory.has_factory(Model::class_id));
}

// A registry's own factory follows its registrations; one that a caller
// made keeps what was registered when it was made.
TEST(ObjectFactory, ARegistrysOwnFactoryTakesLaterRegistrations) {
    Registry registry;
    registry.add_class<FirstNode>();
    ObjectFactory& own = registry.object_factory();
    EXPECT_EQ(&registry.object_factory(), &own);
    {
        const ObjectFactory made(registry);
        registry.add_class<Model>();
        EXPECT_FALSE(made.has_factory(Model::class_id));
    }
    EXPECT_TRUE(own.has_factory(Model::class_id));
    EXPECT_EQ(own.size(), 2u);
}

// Archives load through the process registry's factory, or a caller's
// while it lives; a second caller's factory at once is a programming error.
TEST(ObjectFactory, TheCurrentFactory) {
    ObjectFactory& process = Registry::instance().object_factory();
    EXPECT_EQ(&ObjectFactory::instance(), &process);
    Registry registry;
    {
        ObjectFactory made(registry);
        EXPECT_EQ(&ObjectFactory::instance(), &made);
        EXPECT_DEATH(ObjectFactory second(registry), "\\[ObjectFactory\\] A second object factory");
    }
    EXPECT_EQ(&ObjectFactory::instance(), &process);
}

}  // namespace
}  // namespace kvr
