#include "render/texture_wrapper.h"

#include <gtest/gtest.h>

#include <memory>

#include "script/member_set.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::test::error_text;

TEST(TextureWrapper, EmptyTableAndItsConverter) {
    auto texture = std::make_unique<TextureWrapper>();
    const script::ScriptValue value = texture->make_value();
    EXPECT_EQ(value.type_name(), "<TextureWrapper>");
    EXPECT_EQ(texture->member_set().size(), 0u);
    EXPECT_TRUE(value.get_member(script::idstring("width"), false).is_void());
    EXPECT_EQ(value.to_texture_wrapper(), texture.get());
    EXPECT_EQ(script::ScriptValue().to_texture_wrapper(), nullptr);
    EXPECT_EQ(error_text([] { script::ScriptValue::from_number(1).to_texture_wrapper(); }),
              "Value is not of type <TextureWrapper> it is of type <number>");
    texture.reset();
    EXPECT_EQ(error_text([&] { value.to_texture_wrapper(); }),
              "Value is not of type <TextureWrapper> it is of type <destroyed c++class>: the object was deleted");
}

}  // namespace
}  // namespace kvr
