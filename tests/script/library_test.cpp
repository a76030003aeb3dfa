#include "script/library.h"

#include <gtest/gtest.h>

#include "value_test_support.h"

namespace kvr::script {
namespace {

class OneMemberLibrary final : public Library {
public:
    bool has_member(idstring member) override { return member == idstring("answer"); }
    ScriptValue to_value() override { return {}; }
    ScriptValue get_member(idstring member) override { return has_member(member) ? test::num(42) : ScriptValue(); }
};

TEST(Library, BaseCollectsNoClasses) {
    OneMemberLibrary library;
    std::vector<ClassRecord> records;
    library.collect_classes(records);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(library.get_member(idstring("answer")).to_number(), 42.0f);
    EXPECT_TRUE(library.get_member(idstring("question")).is_void());
}

}  // namespace
}  // namespace kvr::script
