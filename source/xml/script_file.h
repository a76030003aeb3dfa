// The script library "File": files and XML documents for scripts.
//
// ScriptFileSystem is the library object the application registers as
// "File"; every path it is given goes to the global virtual file system, so
// scripts reach only what is mounted there and the disk file system keeps
// them inside the data root. "open" makes a ScriptFile over the opened
// archive, or a NullScriptFile (reads nothing, swallows writes) when the
// file system refuses the file with kvr::DiskError. A missing file opened
// for reading is a ScriptFile over the failed-open archive: "at_end" is
// true and writing to it throws the archive's error.
//
// Ownership: file objects belong to the scripts (deleted with their last
// value, by their "close" or by the library's "close"); the library object
// belongs to the application. Documents made by "parse_xml" end with their
// root's last script value.
//
// Failures: reading or writing past the end of a bounded archive throws
// std::range_error out of the member; "full_path", "list", "parse_xml" and
// "delete_file" let kvr::DiskError pass; "exists", "is_dir", "make_dir",
// "can_write_to" answer false and "system_path" the empty text instead.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/class.h"
#include "utility/files/Archive.h"

namespace kvr {

class XMLNode;
namespace script {
class ScriptVector;
}  // namespace script

class ScriptFile : public Class<ScriptFile> {
public:
    static constexpr std::uint32_t class_id = 0x5D660A0A;
    static constexpr std::string_view script_name = "ScriptFile";
    static void register_members(script::MemberSet& set);

    explicit ScriptFile(Archive archive) : archive_(std::move(archive)) {}
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    void on_unregistered() override { delete this; }

    // Deletes the object, closing the file.
    void close();
    void puts(const std::string& text);
    std::string gets();
    bool at_end() const;
    // The rest of the file.
    std::string read();
    void write(const std::string& text);
    // Each argument's text, nothing between them.
    void print(const script::ArgumentList& arguments);
    // The first argument's "format" with the others.
    void printf(const script::ArgumentList& arguments);

    Archive& archive() { return archive_; }

private:
    Archive archive_;
};

class NullScriptFile : public Class<NullScriptFile> {
public:
    static constexpr std::uint32_t class_id = 0x173E0D80;
    static constexpr std::string_view script_name = "NullScriptFile";
    static void register_members(script::MemberSet& set);

    void on_unregistered() override { delete this; }

    void ignore_text(const std::string&) {}
    void ignore_list(const script::ArgumentList&) {}
    void nothing() {}
    std::string empty_text() { return {}; }
    bool at_end() const { return true; }
};

class ScriptFileSystem : public Class<ScriptFileSystem> {
public:
    static constexpr std::uint32_t class_id = 0xCBB1A6DC;
    static constexpr std::string_view script_name = "ScriptFileSystem";
    static void register_members(script::MemberSet& set);

    script::ScriptValue open(const std::string& path, const std::string& mode);
    // Deletes a ScriptFile; ignores any other value.
    void close(script::ScriptValue file);
    bool exists(const std::string& path);
    bool is_dir(const std::string& path);
    std::string system_path(const std::string& path);
    std::string full_path(const std::string& path);
    script::ScriptVector* list(const std::string& directory, const std::string& patterns, bool directories);
    XMLNode* parse_xml(const std::string& path);
    bool make_dir(const std::string& path);
    // A directory with everything in it; a link is removed, not followed.
    bool delete_file(const std::string& path);
    // Whether a file can be made there (probing with "__irwk_test_file.txt"
    // inside a directory).
    bool can_write_to(const std::string& path);
};

}  // namespace kvr
