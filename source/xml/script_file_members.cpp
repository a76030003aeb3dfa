// The script members of ScriptFile, NullScriptFile and ScriptFileSystem.
#include "xml/script_file.h"

#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "xml/xml_node.h"

namespace kvr {

void ScriptFile::register_members(script::MemberSet& set) {
    set.add({"close", "closes the file; the object is gone after"}, &ScriptFile::close);
    set.add({"puts", "(text) writes the text and a line end (\"\\r\\n\")"}, &ScriptFile::puts);
    set.add({"gets", "the next line, without its end; empty at the end of the file"}, &ScriptFile::gets);
    set.add({"at_end", "whether everything has been read"}, &ScriptFile::at_end);
    set.add({"read", "the rest of the file"}, &ScriptFile::read);
    set.add({"write", "(text) writes the text as it is"}, &ScriptFile::write);
    set.add({"print", "(value...) writes each argument's text, nothing between them"}, &ScriptFile::print);
    set.add({"printf", "(format, value...) writes format.format(value...) (see `scripting.md`)"},
            &ScriptFile::printf);
}

void NullScriptFile::register_members(script::MemberSet& set) {
    set.add({"close", "nothing: a file that could not be opened"}, &NullScriptFile::nothing);
    set.add({"puts", "(text) nothing: a file that could not be opened"}, &NullScriptFile::ignore_text);
    set.add({"gets", "the empty text: a file that could not be opened"}, &NullScriptFile::empty_text);
    set.add({"at_end", "true: a file that could not be opened"}, &NullScriptFile::at_end);
    set.add({"read", "the empty text: a file that could not be opened"}, &NullScriptFile::empty_text);
    set.add({"write", "(text) nothing: a file that could not be opened"}, &NullScriptFile::ignore_text);
    set.add({"print", "(value...) nothing: a file that could not be opened"}, &NullScriptFile::ignore_list);
    set.add({"printf", "(format, value...) nothing: a file that could not be opened"},
            &NullScriptFile::ignore_list);
}

void ScriptFileSystem::register_members(script::MemberSet& set) {
    set.add({"open",
             "(path, mode) opens the file with a C mode (\"r\", \"w\", \"a\", \"rb\", \"r+\"...): a "
             "`ScriptFile`, or a `NullScriptFile` when the file system refuses it; a missing file read is at "
             "its end at once; one written that cannot be made is said"},
            &ScriptFileSystem::open);
    set.add({"close", "(file) closes a `ScriptFile`; ignores any other value"}, &ScriptFileSystem::close);
    set.add({"exists", "(path) whether the file or directory exists"}, &ScriptFileSystem::exists);
    set.add({"is_dir", "(path) whether the path is a directory"}, &ScriptFileSystem::is_dir);
    set.add(
        {"system_path", "(path) the host path of the file holding it; empty when the file system refuses it"},
        &ScriptFileSystem::system_path);
    set.add({"full_path", "(path) the name under which the file system that holds it knows it"},
            &ScriptFileSystem::full_path);
    set.add(
        {"list",
         "(directory, patterns, directories) a vector of the names in the directory that match the wildcards "
         "(separated by \";\"): of the directories when directories is true, else of the files"},
        &ScriptFileSystem::list);
    set.add({"parse_xml",
             "(path) the root node of the XML file, read with its macros and includes; an empty node for a "
             "missing file, which is said"},
            &ScriptFileSystem::parse_xml);
    set.add({"make_dir", "(path) makes the directory; whether it could"}, &ScriptFileSystem::make_dir);
    set.add(
        {"delete_file",
         "(path) deletes a file, or a directory with everything in it; whether it could (the root, an empty "
         "path, is refused with a warning)"},
        &ScriptFileSystem::delete_file);
    set.add({"can_write_to", "(path) whether a file can be written there (a directory: inside it)"},
            &ScriptFileSystem::can_write_to);
}

}  // namespace kvr
