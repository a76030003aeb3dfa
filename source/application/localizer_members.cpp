// The script members of the localizer.
#include "application/localizer.h"
#include "script/member_binding.h"

void Localizer::register_members(kvr::script::MemberSet& set) {
    set.add({"load",
             "(path) reads a localisation file (\"string\" elements with \"id\" and \"value\"); true at once "
             "for a file read before; false when it cannot be read, in silence when it does not exist: a "
             "script asks with it whether there is one"},
            &Localizer::load);
    set.add({"lookup", "(id) the text under the id; empty when there is none"}, &Localizer::lookup);
    set.add({"flush", "forgets every text and every file read, so files can be read again"},
            &Localizer::flush);
}
