// The script members of ScriptFile, NullScriptFile and ScriptFileSystem.
#include "xml/script_file.h"

#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "xml/xml_node.h"

namespace kvr {

void ScriptFile::register_members(script::MemberSet& set) {
    set.add("close", &ScriptFile::close);
    set.add("puts", &ScriptFile::puts);
    set.add("gets", &ScriptFile::gets);
    set.add("at_end", &ScriptFile::at_end);
    set.add("read", &ScriptFile::read);
    set.add("write", &ScriptFile::write);
    set.add("print", &ScriptFile::print);
    set.add("printf", &ScriptFile::printf);
}

void NullScriptFile::register_members(script::MemberSet& set) {
    set.add("close", &NullScriptFile::nothing);
    set.add("puts", &NullScriptFile::ignore_text);
    set.add("gets", &NullScriptFile::empty_text);
    set.add("at_end", &NullScriptFile::at_end);
    set.add("read", &NullScriptFile::empty_text);
    set.add("write", &NullScriptFile::ignore_text);
    set.add("print", &NullScriptFile::ignore_list);
    set.add("printf", &NullScriptFile::ignore_list);
}

void ScriptFileSystem::register_members(script::MemberSet& set) {
    set.add("open", &ScriptFileSystem::open);
    set.add("close", &ScriptFileSystem::close);
    set.add("exists", &ScriptFileSystem::exists);
    set.add("is_dir", &ScriptFileSystem::is_dir);
    set.add("system_path", &ScriptFileSystem::system_path);
    set.add("full_path", &ScriptFileSystem::full_path);
    set.add("list", &ScriptFileSystem::list);
    set.add("parse_xml", &ScriptFileSystem::parse_xml);
    set.add("make_dir", &ScriptFileSystem::make_dir);
    set.add("delete_file", &ScriptFileSystem::delete_file);
    set.add("can_write_to", &ScriptFileSystem::can_write_to);
}

}  // namespace kvr
