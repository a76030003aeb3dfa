#include "script/checked.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "script/binding_test_support.h"

namespace kvr::script {
namespace {

using test::Gadget;

ObjectHandleTable& checked_handles() { return ObjectHandleTable::instance(); }

TEST(Checked, AnswersNullOnceTheObjectIsDestroyed) {
    auto gadget = std::make_unique<Gadget>();
    const Checked<Gadget> held(gadget.get());
    Checked<Gadget> copy = held;
    EXPECT_EQ(held.get(), gadget.get());
    EXPECT_TRUE(copy);
    const std::int32_t slot = gadget->handle();
    EXPECT_EQ(checked_handles().count(slot), 3);  // the object's own and the two references'

    gadget.reset();
    EXPECT_EQ(held.get(), nullptr);
    EXPECT_FALSE(copy);
    // The slot stays taken while held: a new object gets another one, even
    // at the dead one's address.
    auto next = std::make_unique<Gadget>();
    next->publish();
    EXPECT_NE(next->handle(), slot);
    EXPECT_EQ(held.get(), nullptr);

    copy.reset(next.get());
    EXPECT_EQ(copy.get(), next.get());
    Checked<Gadget> moved = std::move(copy);
    EXPECT_EQ(moved.get(), next.get());
    EXPECT_EQ(copy.get(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from refers to nothing
    EXPECT_EQ(Checked<Gadget>(nullptr).get(), nullptr);
}

TEST(Checked, CountsAsAScriptReference) {
    // An object that nobody referred to gets its handle back when the
    // last reference goes.
    Gadget gadget;
    {
        const Checked<const Gadget> held(&gadget);
        EXPECT_NE(gadget.handle(), -1);
        EXPECT_EQ(gadget.registered, 1);
    }
    EXPECT_EQ(gadget.handle(), -1);
    EXPECT_EQ(gadget.unregistered, 1);

    // An object that belongs to the scripts lives while a reference holds it.
    int deaths = 0;
    auto* owned = new test::Owned(deaths);
    ScriptValue value = owned->make_value();
    Checked<test::Owned> held(owned);
    value = ScriptValue();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(held.get(), owned);
    held.reset();
    EXPECT_EQ(deaths, 1);
}

}  // namespace
}  // namespace kvr::script
