#include "render/texture_wrapper.h"

#include "script/member_conversion.h"

namespace kvr {

void TextureWrapper::register_members(script::MemberSet&) {}

TextureWrapper* script::ScriptValue::to_texture_wrapper() const { return to_native<TextureWrapper>(*this); }

}  // namespace kvr
