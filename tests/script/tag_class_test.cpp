#include "script/tag_class.h"

#include <gtest/gtest.h>

#include "script/binding_test_support.h"

namespace kvr::script {
namespace {

using test::error_text;
using test::Gadget;
using test::num;
using test::str;

const idstring extension("extension");

TEST(ClassTag, WindowOntoTheTargetsTag) {
    Gadget gadget;
    const ScriptValue g = gadget.make_value();
    const ScriptValue tag = g.get_member(extension, true);
    EXPECT_EQ(tag.type_name(), "<tag>");
    EXPECT_TRUE(tag.get_value().is_void());

    tag.assign(num(3));
    EXPECT_EQ(tag.get_value().to_number(), 3.0f);
    EXPECT_EQ(tag.to_number(), 3.0f);
    EXPECT_EQ(tag.to_string(), "3");
    EXPECT_TRUE(tag.to_bool());
    EXPECT_EQ(tag.to_id(), idstring("3"));
    EXPECT_EQ(gadget.tag().to_number(), 3.0f);

    // A change by other means shows through, also in another tag value.
    gadget.set_tag(str("hello"));
    EXPECT_EQ(tag.to_string(), "hello");
    const ScriptValue second = g.get_member(extension, false);
    EXPECT_NE(second.payload(), tag.payload());
    EXPECT_EQ(second.get_value().to_string(), "hello");

    // Member lookups and calls act on the tag.
    EXPECT_EQ(tag.get_member(idstring("size"), true).to_number(), 5.0f);
    EXPECT_EQ(tag.get_member(idstring("type_string"), true).to_string(), "<string>");
    EXPECT_EQ(tag.get_member(extension, false).type_name(), "<tag>");
    ArgumentList position{num(1)};
    EXPECT_EQ(tag.call(position).to_string(), "ello");
    gadget.set_tag(Gadget().make_value());
    EXPECT_EQ(error_text([&] { tag.call(position); }),
              "Can't call this thing <destroyed c++class>: the object was deleted");
}

TEST(ClassTag, KindsWithoutTagsRaiseTheirErrors) {
    const ScriptValue tag = num(1).get_member(extension, true);
    const ScriptValue other = str("x").get_member(extension, true);
    EXPECT_EQ(tag.type_name(), "<tag>");
    EXPECT_EQ(error_text([&] { tag.to_number(); }), "<number> cannot have tag");
    EXPECT_EQ(error_text([&] { tag.to_string(); }), "<number> cannot have tag");
    EXPECT_EQ(error_text([&] { tag.assign(num(2)); }), "<number> cannot be tagged");
    EXPECT_EQ(error_text([&] { tag.add(other); }), "Operator <tag> + <tag> does not exist!");
    EXPECT_EQ(error_text([&] { tag.get_tag(); }), "<tag> cannot have tag");
}

TEST(ClassTag, DroppedTagKeepsItsTargetUntilTheSlotIsReused) {
    ClassTag& tags = ClassTag::instance();
    int deaths = 0;
    auto* owned = new test::Owned(deaths);
    {
        const ScriptValue value = owned->make_value();
        const ScriptValue tag = value.get_member(extension, true);
    }
    EXPECT_EQ(deaths, 0);  // the freed slot still refers to the object
    // The slot is reused by the next tag value, which releases the object.
    const std::int32_t freed = tags.store().free_head();
    const ScriptValue next = num(1).get_member(extension, true);
    EXPECT_EQ(static_cast<std::int32_t>(next.payload()), freed);
    EXPECT_EQ(deaths, 1);
}

}  // namespace
}  // namespace kvr::script
