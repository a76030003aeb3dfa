// The script members of the localizer.
#include "application/localizer.h"
#include "script/member_binding.h"

void Localizer::register_members(kvr::script::MemberSet& set) {
    set.add("load", &Localizer::load);
    set.add("lookup", &Localizer::lookup);
    set.add("flush", &Localizer::flush);
}
