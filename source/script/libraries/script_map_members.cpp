// The script members of ScriptMap, ScriptMapItem and ScriptMapIterator.
#include "script/libraries/script_map.h"

#include "script/member_binding.h"

namespace kvr::script {

void ScriptMap::register_members(MemberSet& set) {
    set.add(
        {"get",
         "(key) the key's value; void for a missing key, in silence (as calling the map with the key): it "
         "asks whether the map has the key"},
        &ScriptMap::get);
    set.add({"size", "the number of entries"}, &ScriptMap::size);
    set.add({"insert", "(key, value) sets the key's value, adding the key when missing"}, &ScriptMap::insert);
    set.add({"delete_if", "(function) removes each entry for which function(key, value) is true"},
            &ScriptMap::delete_if);
    set.add({"delete", "(key) removes the key's entry, if any"}, &ScriptMap::delete_key);
    set.add({"for_each",
             "(function) calls function(key, value) for each entry, in key order, as they were at the call"},
            &ScriptMap::for_each);
    set.add({"empty", "whether there are no entries"}, &ScriptMap::empty);
    set.add({"clear", "removes every entry"}, &ScriptMap::clear);
    set.add({"copy", "a new map of the same entries"}, &ScriptMap::copy);
    set.add({"iterator", "an iterator from the smallest key"}, &ScriptMap::iterator);
    set.add({"has", "(key) whether the key has an entry"}, &ScriptMap::has);
}

void ScriptMapItem::register_members(MemberSet& set) {
    set.add({"key", "the entry's key; assigning changes nothing"}, &ScriptMapItem::key,
            &ScriptMapItem::ignore);
    set.add({"value",
             "the entry's value as it was when the iterator handed the item out; assigning changes nothing"},
            &ScriptMapItem::value, &ScriptMapItem::ignore);
}

void ScriptMapIterator::register_members(MemberSet& set) {
    set.add({"next", "an item of the entry at the position, moving on; void at the end"},
            &ScriptMapIterator::next);
}

}  // namespace kvr::script
