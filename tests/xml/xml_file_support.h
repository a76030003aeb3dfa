// A data folder on disk mounted as the global virtual file system, for the
// tests of XML files, caches, includes and the File library; and guards
// that put the process-wide XML switches back however a test ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/data_tree.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/system_file.h"
#include "xml/xml_parser.h"

namespace kvr::test {

struct XMLFiles {
    DataTree data;
    VirtualFileSystem files;

    XMLFiles() { files.mount_disk("/", data.root()); }

    // Some fixed second, so that tests can order files in time.
    static std::uint64_t at(std::int64_t second) { return platform::filetime_ticks(1'700'000'000 + second, 0); }
    void set_time(std::string_view relative, std::int64_t second) const {
        platform::set_modification_time(data.path(relative), at(second));
    }
    bool exists(std::string_view relative) const { return std::filesystem::exists(data.path(relative)); }
};

struct CacheWriting {
    ScopedFlagRestore restore{xml_cache_writing_enabled(), &set_xml_cache_writing};
    explicit CacheWriting(bool on) { set_xml_cache_writing(on); }
};

struct Rethrow {
    ScopedFlagRestore restore{xml_rethrow_enabled(), &set_xml_rethrow};
    explicit Rethrow(bool on) { set_xml_rethrow(on); }
};

}  // namespace kvr::test
