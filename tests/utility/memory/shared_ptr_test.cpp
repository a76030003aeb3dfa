#include <gtest/gtest.h>

#include "utility/memory/shared_ptr.h"

namespace kvr {
namespace {

TEST(RefCountTable, FreedSlotsAreReusedLastFreedFirst) {
    RefCountTable table;
    EXPECT_EQ(table.allocate(), 0);
    EXPECT_EQ(table.allocate(), 1);
    EXPECT_EQ(table.allocate(), 2);
    EXPECT_EQ(table.release(1), 0);
    EXPECT_EQ(table.release(0), 0);
    EXPECT_EQ(table.allocate(), 0);
    EXPECT_EQ(table.allocate(), 1);
    EXPECT_EQ(table.allocate(), 3);
    EXPECT_EQ(table.length(), 4);
}

TEST(RefCountTable, CountsUpAndDown) {
    RefCountTable table;
    const std::int32_t slot = table.allocate();
    EXPECT_EQ(table.add_ref(slot), 2);
    EXPECT_EQ(table.add_ref(slot), 3);
    EXPECT_EQ(table.release(slot), 2);
    EXPECT_EQ(table.release(slot), 1);
    EXPECT_EQ(table.release(slot), 0);
    EXPECT_EQ(table.allocate(), slot);
}

struct Tracked {
    explicit Tracked(int& count) : deletions(count) {}
    ~Tracked() { ++deletions; }
    int& deletions;
};

TEST(SharedPtr, LastHolderDeletesTheObject) {
    int deletions = 0;
    {
        SharedPtr<Tracked> first(new Tracked(deletions));
        SharedPtr<Tracked> second = first;
        EXPECT_EQ(second.slot(), first.slot());
        EXPECT_EQ(second.get(), first.get());
        first.reset();
        EXPECT_FALSE(first);
        EXPECT_EQ(first.slot(), -1);
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(SharedPtr, AssigningItselfOrASharerKeepsTheCount) {
    int deletions = 0;
    {
        SharedPtr<Tracked> pointer(new Tracked(deletions));
        SharedPtr<Tracked>& self = pointer;
        pointer = self;
        {
            const SharedPtr<Tracked> copy = pointer;
            pointer = copy;
        }
        EXPECT_EQ(deletions, 0);
        // Exactly one count is left: adding and dropping one answers 2 then 1.
        auto& table = RefCountTable::instance();
        EXPECT_EQ(table.add_ref(pointer.slot()), 2);
        EXPECT_EQ(table.release(pointer.slot()), 1);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(SharedPtr, NullPointersTakeNoSlot) {
    SharedPtr<Tracked> null(nullptr);
    SharedPtr<Tracked> other;
    EXPECT_EQ(null.slot(), -1);
    null = other;
    other = null;
    EXPECT_FALSE(null);
    int deletions = 0;
    SharedPtr<Tracked> set(new Tracked(deletions));
    set = null;
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(set.slot(), -1);
}

// An object whose destructor drops the last holder of another: deletion runs
// outside the table's lock, so this must not deadlock.
struct Chain {
    SharedPtr<Tracked> next;
};

TEST(SharedPtr, DestructorMayDropSharedPointers) {
    int deletions = 0;
    {
        SharedPtr<Chain> chain(new Chain{SharedPtr<Tracked>(new Tracked(deletions))});
    }
    EXPECT_EQ(deletions, 1);
}

// Stepping along a chain (p = p->next) lets go of the object that holds the
// pointer assigned from: it is taken before the old object goes.
struct Link {
    SharedPtr<Link> next;
    int value = 0;
};

TEST(SharedPtr, AssigningFromInsideTheOldObjectTakesItFirst) {
    SharedPtr<Link> head(new Link);
    head->next = SharedPtr<Link>(new Link);
    head->next->value = 7;
    const std::int32_t second = head->next.slot();
    head = head->next;
    ASSERT_TRUE(head);
    EXPECT_EQ(head->value, 7);
    EXPECT_EQ(head.slot(), second);
    EXPECT_FALSE(head->next);
}

}  // namespace
}  // namespace kvr
