// What a cache records of each file it was made from, and the one test of
// whether it still stands for them.
//
// A cache (a compiled script, an XML file's binary cache, a mesh's tree) is
// used only while each source's size and modification time are those it
// was made from. Any difference makes it stale, an older time too: an update
// unpacked with its archive's times (tar, unzip, cp -p, rsync -a) gives a
// changed source a time before its cache's. A cache without the record (one
// written by an earlier engine) is made again once.
//
// The record is 16 bytes, little-endian: the size (u64), then the time (u64,
// 100 ns ticks since 1601, FileSystem::modification_time's; 0 for no file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvr {

class FileSystem;

struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t time = 0;

    bool exists() const { return time != 0; }
    bool operator==(const FileStamp&) const = default;
};

inline constexpr std::size_t file_stamp_bytes = 16;

void write_file_stamp(std::uint8_t* out, const FileStamp& stamp);
FileStamp read_file_stamp(const std::uint8_t* in);
// The record as 16 bytes appended to out.
void append_file_stamp(std::string& out, const FileStamp& stamp);

// Whether the source at path is as recorded: the cache made from it stands.
bool is_current(FileSystem& files, const std::string& path, const FileStamp& recorded);

}  // namespace kvr
