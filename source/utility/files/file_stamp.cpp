#include "utility/files/file_stamp.h"

#include "utility/files/file_system.h"

namespace kvr {

namespace {

void put_u64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_u64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
    return value;
}

}  // namespace

void write_file_stamp(std::uint8_t* out, const FileStamp& stamp) {
    put_u64(out, stamp.size);
    put_u64(out + 8, stamp.time);
}

FileStamp read_file_stamp(const std::uint8_t* in) { return {get_u64(in), get_u64(in + 8)}; }

void append_file_stamp(std::string& out, const FileStamp& stamp) {
    std::uint8_t bytes[file_stamp_bytes];
    write_file_stamp(bytes, stamp);
    out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

bool is_current(FileSystem& files, const std::string& path, const FileStamp& recorded) {
    return files.stamp(path) == recorded;
}

}  // namespace kvr
