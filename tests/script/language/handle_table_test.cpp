#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "script/language/handle_table.h"
#include "script/value_test_support.h"

namespace kvr::script {
namespace {

using test::SpyClass;

// The free handles from the head of the chain on.
template <class Table>
std::vector<std::int32_t> free_chain(const Table& table) {
    std::vector<std::int32_t> chain;
    for (std::int32_t handle = table.free_head(); handle != -1; handle = -table.count(handle))
        chain.push_back(handle);
    return chain;
}

TEST(HandleTable, FreedHandlesAreReusedLastFreedFirst) {
    HandleTable<MethodEntry> table;
    for (std::int32_t expected = 0; expected < 3; ++expected) {
        const std::int32_t handle = table.allocate();
        EXPECT_EQ(handle, expected);
        EXPECT_EQ(table.count(handle), 0);
        table.add_ref(handle);
    }
    table.release(1);
    table.release(2);
    EXPECT_EQ(table.live(), 1);
    EXPECT_EQ(free_chain(table), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(table.count(1), 1);  // the last free handle holds -(-1)

    EXPECT_EQ(table.allocate(), 2);
    EXPECT_EQ(table.allocate(), 1);
    EXPECT_EQ(table.allocate(), 3);
    EXPECT_EQ(table.live(), 4);
    EXPECT_EQ(table.size(), 4);
}

TEST(HandleTable, ReusedHandleStartsAtZeroWithTheOldEntryUntilOverwritten) {
    HandleTable<MethodEntry> table;
    const std::int32_t handle = table.allocate();
    table.entry(handle) = {nullptr, 7, 3, 120};
    table.add_ref(handle);
    table.add_ref(handle);
    table.release(handle);
    table.release(handle);

    EXPECT_EQ(table.allocate(), handle);
    EXPECT_EQ(table.count(handle), 0);
    EXPECT_EQ(table.entry(handle).offset, 120u);  // left for the new owner to overwrite
    table.entry(handle) = {nullptr, 1, 0, 40};
    EXPECT_EQ(table.entry(handle).row, 1);
}

TEST(HandleTable, InstanceValueEntryReleasesItsOldTagWhenGivenOutAgain) {
    SpyClass& spy = SpyClass::instance();
    {
        InstanceValueTable table;
        const std::int32_t handle = table.allocate();
        table.entry(handle).tag = spy.make_value(11);
        table.add_ref(handle);
        table.release(handle);
        EXPECT_EQ(spy.counts[11], 1);  // a freed entry keeps its tag

        EXPECT_EQ(table.allocate(), handle);
        table.entry(handle) = {nullptr, 2, 0, ScriptValue()};
        EXPECT_EQ(spy.counts[11], 0);

        table.entry(table.allocate()).tag = spy.make_value(12);
        table.entry(table.allocate()).tag = spy.make_value(13);
    }
    EXPECT_TRUE(spy.balanced());  // the table's end released what it held
}

// A member whose release takes new rows of the table that holds it, so the
// rows move while a row is being emptied.
class GrowingMemberClass final : public ScriptClass {
public:
    static GrowingMemberClass& instance() {
        static GrowingMemberClass* const object = new GrowingMemberClass;
        return *object;
    }
    void release(std::uint32_t) override {
        for (int i = 0; i < 100; ++i) table->allocate();
    }
    InstanceTable* table = nullptr;
};

TEST(InstanceTable, ARowIsEmptiedAsSoonAsItsCountReachesZero) {
    SpyClass& spy = SpyClass::instance();
    GrowingMemberClass& growing = GrowingMemberClass::instance();
    InstanceTable table;
    growing.table = &table;

    const std::int32_t row = table.allocate();
    std::vector<ScriptValue> members;
    members.push_back(spy.make_value(21));
    members.push_back(ScriptValue::adopt(growing, 0));
    members.push_back(spy.make_value(22));
    table.entry(row) = std::move(members);
    table.add_ref(row);
    table.add_ref(row);
    table.release(row);
    EXPECT_EQ(spy.counts[21], 1);
    EXPECT_EQ(table.entry(row).size(), 3u);

    table.release(row);
    EXPECT_TRUE(spy.balanced());
    EXPECT_EQ(table.size(), 100);  // the freed row was taken again first
    EXPECT_TRUE(table.entry(row).empty());
}

// Stand-ins for machines: only their addresses are used.
alignas(16) std::byte machine_storage[3][16];
ScriptVM* fake_machine(int i) { return reinterpret_cast<ScriptVM*>(machine_storage[i]); }

TEST(ProgramStatistics, ListsLiveMachinesInAddressOrderWithTotals) {
    ProgramTable table;
    auto add = [&table](ScriptVM* machine) {
        const std::int32_t handle = table.allocate();
        table.entry(handle) = {machine, 0, 1, nullptr};
        table.add_ref(handle);
        return handle;
    };
    add(fake_machine(1));                 // 3 classes, own entry
    add(fake_machine(0));                 // 0 classes
    add(fake_machine(1));                 // a function of machine 1
    add(nullptr);                         // a destroyed machine's entry
    table.release(add(fake_machine(2)));  // freed: not listed

    std::ostringstream out;
    write_program_statistics(out, table, [](const ScriptVM* machine) -> std::size_t {
        return machine == fake_machine(1) ? 3 : machine == fake_machine(0) ? 0 : 99;
    });
    EXPECT_EQ(out.str(), "VM 0 classes \nVM 3 classes \n" + std::string(60, '-') +
                             "\nTotal VMS: 2    Total classes: 3\n");
}

}  // namespace
}  // namespace kvr::script
