// The script members of ScriptMap, ScriptMapItem and ScriptMapIterator.
#include "script/libraries/script_map.h"

#include "script/member_binding.h"

namespace kvr::script {

void ScriptMap::register_members(MemberSet& set) {
    set.add("get", &ScriptMap::get);
    set.add("size", &ScriptMap::size);
    set.add("insert", &ScriptMap::insert);
    set.add("delete_if", &ScriptMap::delete_if);
    set.add("delete", &ScriptMap::delete_key);
    set.add("for_each", &ScriptMap::for_each);
    set.add("empty", &ScriptMap::empty);
    set.add("clear", &ScriptMap::clear);
    set.add("copy", &ScriptMap::copy);
    set.add("iterator", &ScriptMap::iterator);
    set.add("has", &ScriptMap::has);
}

void ScriptMapItem::register_members(MemberSet& set) {
    set.add("key", &ScriptMapItem::key, &ScriptMapItem::ignore);
    set.add("value", &ScriptMapItem::value, &ScriptMapItem::ignore);
}

void ScriptMapIterator::register_members(MemberSet& set) { set.add("next", &ScriptMapIterator::next); }

}  // namespace kvr::script
