#include "script/member_set.h"
#include "script/binding_test_support.h"
#include "script/member_binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace kvr::script {
namespace {

// A factory that only marks which entry answered.
class MarkFactory final : public MemberFactory {
public:
    explicit MarkFactory(std::int32_t mark) : mark_(mark) {}
    ScriptValue make_value(LibraryHelper&) override { return {}; }
    std::int32_t member_id() const override { return mark_; }

private:
    std::int32_t mark_;
};

void add_id(MemberSet& set, std::int32_t id) {
    set.add_factory(idstring::from_id(id), std::make_unique<MarkFactory>(id));
}

std::int32_t found_id(MemberSet& set, std::int32_t id) {
    MemberFactory* const factory = set.factory(idstring::from_id(id));
    return factory ? factory->member_id() : -1;
}

TEST(MemberSet, ShortTableIsScannedInInsertionOrder) {
    MemberSet set;
    for (const std::int32_t id : {7, 5, 6, 20, 21, 3, 90, 91, 1}) add_id(set, id);
    EXPECT_EQ(set.find(idstring::from_id(7)), 0);
    EXPECT_EQ(set.find(idstring::from_id(1)), 8);
    EXPECT_EQ(set.find(idstring::from_id(4)), -1);
    EXPECT_FALSE(set.index_valid());  // never needed for nine entries
    EXPECT_TRUE(set.runs().empty());

    // The tenth entry makes the next lookup sort and build the runs.
    add_id(set, 22);
    EXPECT_EQ(found_id(set, 22), 22);
    EXPECT_TRUE(set.index_valid());
    EXPECT_EQ(set.entry(0).id.id(), 1);
    const std::vector<std::pair<std::int32_t, std::int32_t>> runs = {
        {1, 1}, {3, 1}, {5, 3}, {20, 3}, {90, 2}};
    ASSERT_EQ(set.runs().size(), runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(set.runs()[i].first_id, runs[i].first);
        EXPECT_EQ(set.runs()[i].length, runs[i].second);
    }
    add_id(set, 23);
    EXPECT_FALSE(set.index_valid());
    EXPECT_EQ(found_id(set, 23), 23);
}

TEST(MemberSet, RunsFindTheirEntries) {
    MemberSet set;
    for (std::int32_t id = 205; id >= 200; --id) add_id(set, id);
    for (std::int32_t id = 100; id <= 105; ++id) add_id(set, id);
    EXPECT_EQ(set.find(idstring::from_id(203)), 9);  // second run, first index 6, distance 3
    ASSERT_EQ(set.runs().size(), 2u);
    EXPECT_EQ(set.runs()[1].first_index, 6);
    EXPECT_EQ(set.find(idstring::from_id(106)), -1);
    EXPECT_EQ(set.find(idstring::from_id(99)), -1);
}

TEST(MemberSet, AddingANameAgainReplacesItsFactory) {
    MemberSet set;
    set.add_factory(idstring::from_id(4), std::make_unique<MarkFactory>(1));
    set.add_factory(idstring::from_id(4), std::make_unique<MarkFactory>(2));
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(found_id(set, 4), 2);
}

// Lookups agree with std::map over random tables of every size, short and
// indexed, with clustered ids (long runs) and scattered ones (many runs).
TEST(MemberSet, AgreesWithAMapOnRandomIds) {
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        const int size = 1 + round % 80;
        const std::int32_t spread = round % 2 ? 3 * size : 100000;
        std::uniform_int_distribution<std::int32_t> pick(1, spread);
        MemberSet set;
        std::map<std::int32_t, std::int32_t> expected;
        while (static_cast<int>(expected.size()) < size &&
               static_cast<std::int32_t>(expected.size()) < spread) {
            const std::int32_t id = pick(random);
            if (expected.emplace(id, id).second) add_id(set, id);
        }
        for (int query = 0; query < 300; ++query) {
            const std::int32_t id =
                query % 3 ? pick(random) : std::next(expected.begin(), query % expected.size())->first;
            const auto hit = expected.find(id);
            ASSERT_EQ(found_id(set, id), hit == expected.end() ? -1 : hit->second)
                << "round " << round << " id " << id;
        }
    }
}

// Every way of adding a member carries its meaning; adding a name again
// replaces the meaning with the factory, so an override never shows its
// base's text, and the entries that lookups read stay as they were.
TEST(MemberSet, MeaningsFollowTheirMembers) {
    using test::Gadget;
    MemberSet set;
    set.add({"scale", "(f) f times the factor"}, &Gadget::scale);
    set.add_with_defaults({"sum3", "(a, b, c) the sum"}, &Gadget::sum3, {ScriptValue::from_number(30)});
    set.add({"weight", "in kilograms"}, &Gadget::weight, &Gadget::set_weight);
    set.add(std::string("count"), &Gadget::count);  // a name made at run time
    EXPECT_EQ(set.meaning(idstring("scale")), "(f) f times the factor");
    EXPECT_EQ(set.meaning(idstring("sum3")), "(a, b, c) the sum");
    EXPECT_EQ(set.meaning(idstring("weight")), "in kilograms");
    EXPECT_EQ(set.meaning(idstring("count")), "");
    EXPECT_EQ(set.meaning(idstring("absent")), "");

    set.add({"scale", "the override's"}, &Gadget::scale);
    EXPECT_EQ(set.meaning(idstring("scale")), "the override's");
    set.add("weight", &Gadget::weight, &Gadget::set_weight);
    EXPECT_EQ(set.meaning(idstring("weight")), "");
    set.add({"count", "calls so far"}, &Gadget::count);
    EXPECT_EQ(set.meaning(idstring("count")), "calls so far");

    ASSERT_EQ(set.size(), 4u);
    EXPECT_EQ(set.entry(0).id, idstring("scale"));
    EXPECT_EQ(set.entry(3).id, idstring("count"));
}

}  // namespace
}  // namespace kvr::script
