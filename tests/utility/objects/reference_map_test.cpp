#include "utility/objects/reference_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvr {
namespace {

class Thing : public PersistentObject {};
class Other : public PersistentObject {};

// Records the order in which patchers ran.
class Recorder : public ReferencePatcher {
public:
    Recorder(std::vector<int>& log, int label) : log_(log), label_(label) {}
    bool patch(PersistentObject* object) override {
        log_.push_back(label_);
        return object != nullptr;
    }

private:
    std::vector<int>& log_;
    int label_;
};

TEST(ReferenceMap, FillsReferencesBackwardAndForward) {
    Thing earlier;
    Thing later;
    ReferenceMap map;
    map.register_ref(1, &earlier);

    Thing* backward = nullptr;
    Thing* forward = nullptr;
    const Thing* forward_const = nullptr;
    Other other;
    Other* wrong_class = &other;
    Thing* none = &later;
    map.request_ref(1, &backward);
    map.request_ref(2, &forward);
    map.request_ref(2, &forward_const);
    map.request_ref(1, &wrong_class);
    map.request_ref(0, &none);
    EXPECT_EQ(backward, &earlier);
    EXPECT_EQ(forward, nullptr);
    EXPECT_EQ(wrong_class, nullptr) << "an object of another class";
    EXPECT_EQ(none, nullptr) << "id 0";

    map.register_ref(2, &later);
    EXPECT_EQ(forward, &later);
    EXPECT_EQ(forward_const, &later);
    map.register_ref(2, &later);  // the same object again: nothing happens
    EXPECT_EQ(map.check_unresolved(), 0u);
}

TEST(ReferenceMap, PendingPatchersRunInRequestOrderOrAreCounted) {
    std::vector<int> log;
    ReferenceMap map;
    map.request(7, std::make_unique<Recorder>(log, 1));
    map.request(9, std::make_unique<Recorder>(log, 2));
    map.request(7, std::make_unique<Recorder>(log, 3));
    map.request(8, std::make_unique<Recorder>(log, 4));
    Thing thing;
    map.register_ref(7, &thing);
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
    EXPECT_EQ(map.check_unresolved(), 2u);
    EXPECT_EQ(map.check_unresolved(), 0u) << "counted patchers are dropped";
    map.register_ref(9, &thing);
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
}

TEST(ReferenceMap, TwoObjectsUnderOneIdFail) {
    Thing a;
    Thing b;
    ReferenceMap map;
    map.register_ref(3, &a);
    try {
        map.register_ref(3, &b);
        ADD_FAILURE() << "registered";
    } catch (const ErrorWithCStack& e) {
        EXPECT_STREQ(
            e.what(),
            "ReferenceMap::register_ref() a reference is already registered with a different object");
    }
}

TEST(ReferenceMap, SavedIdsCountUpFromOne) {
    Thing a;
    Thing b;
    Thing stranger;
    ReferenceMap map;
    EXPECT_EQ(map.id_of(nullptr, false), 0u);
    EXPECT_EQ(map.id_of(&a, true), 1u);
    EXPECT_EQ(map.id_of(&b, true), 2u);
    EXPECT_EQ(map.id_of(&a, true), 1u);
    EXPECT_EQ(map.id_of(&b, false), 2u);
    try {
        map.id_of(&stranger, false);
        ADD_FAILURE() << "an id for an object outside the archive";
    } catch (const UnkownReferenceError& e) {
        EXPECT_STREQ(e.what(), "Unkown reference target!");
    }
}

}  // namespace
}  // namespace kvr
