#include "physics/mopp_cache.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/rigid_body/kit_mopp.h"
#include "platform/rigid_body/kit_shapes.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/file_stamp.h"
#include "utility/files/file_writer.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/idstring.h"

namespace kvr {

namespace {

bool cache_writing = true;

constexpr std::uint32_t header_bytes = 20;
// Far beyond the tree of the largest mesh the kit takes.
constexpr std::int64_t max_cache_bytes = std::int64_t{1} << 30;

}  // namespace

void set_mopp_cache_writing(bool on) { cache_writing = on; }
bool mopp_cache_writing_enabled() { return cache_writing; }

MoppCache::MoppCache(std::string source_path, std::string id, const rigid_body::TriangleMeshShape* mesh)
    : source_path_(std::move(source_path)), id_(std::move(id)), mesh_(mesh) {
    cache_path_ = cache_path_for(VirtualFileSystem::file_full_path(source_path_), id_);
    // The mesh was read from the source as it is now.
    source_stamp_ = VirtualFileSystem::instance().stamp(source_path_);
}

std::string MoppCache::cache_path_for(const std::string& full_source_path, const std::string& id) {
    const std::string base = full_source_path.substr(0, full_source_path.find('.'));
    if (id.size() <= 30) return base + "." + id + ".mopp";
    char hash[16];
    std::snprintf(hash, sizeof hash, "%x", script::idstring_table::hash_name(id));
    return base + "." + id.substr(0, 20) + "_" + hash + ".mopp";
}

bool MoppCache::is_fresh() const {
    VirtualFileSystem& files = VirtualFileSystem::instance();
    if (!files.exists(source_path_) || !files.exists(cache_path_)) return false;
    Archive archive = files.open(cache_path_, "r");
    if (archive.store() == nullptr ||
        archive.size() < std::int64_t{header_bytes} + std::int64_t{file_stamp_bytes})
        return false;
    std::uint8_t header[header_bytes];
    if (archive.checked_read(header, header_bytes) != header_bytes) return false;
    std::uint32_t count = 0;
    std::memcpy(&count, header + 16, sizeof count);
    // A cache of an earlier engine ends with its tree: it says nothing of its source.
    if (archive.size() != std::int64_t{header_bytes} + count + std::int64_t{file_stamp_bytes}) return false;
    std::uint8_t record[file_stamp_bytes];
    archive.set_position(archive.size() - static_cast<std::int64_t>(file_stamp_bytes), 0);
    if (archive.checked_read(record, sizeof record) != sizeof record) return false;
    return is_current(files, source_path_, read_file_stamp(record));
}

rigid_body::MoppCode* MoppCache::load_or_build() {
    used_cache_ = false;
    if (mesh_ == nullptr) return nullptr;
    if (is_fresh()) {
        if (rigid_body::MoppCode* code = read_cache()) {
            used_cache_ = true;
            return code;
        }
    }
    rigid_body::MoppCode* code = rigid_body::MoppCode::build(*mesh_);
    if (code != nullptr && cache_writing) write_cache(*code);
    return code;
}

rigid_body::MoppCode* MoppCache::read_cache() const {
    if (mesh_ == nullptr) return nullptr;
    Archive archive = VirtualFileSystem::open_file(cache_path_, "r");
    if (archive.store() == nullptr || archive.size() < 0 || archive.size() > max_cache_bytes) return nullptr;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(archive.size()));
    const auto count = static_cast<std::uint32_t>(bytes.size());
    if (count != 0 && archive.checked_read(bytes.data(), count) != count) return nullptr;
    return parse_cache(bytes.data(), bytes.size(), *mesh_);
}

rigid_body::MoppCode* MoppCache::parse_cache(const std::uint8_t* bytes, std::size_t size,
                                             const rigid_body::TriangleMeshShape& mesh) {
    if (size < header_bytes) return nullptr;
    float floats[4];
    std::uint32_t count = 0;
    std::memcpy(floats, bytes, sizeof floats);
    std::memcpy(&count, bytes + sizeof floats, sizeof count);
    // The byte count must name exactly the rest of the file, less the
    // source's record at its end (none in a cache of an earlier engine): a
    // short or padded cache is rebuilt (and rewritten) rather than failing
    // the load with the archive's read error, as it is only a shortcut.
    if (size - header_bytes != count && size - header_bytes != std::size_t{count} + file_stamp_bytes)
        return nullptr;
    const rigid_body::Vector4 info{floats[0], floats[1], floats[2], floats[3]};
    return rigid_body::MoppCode::from_bytes(info, bytes + header_bytes, count, mesh);
}

void MoppCache::write_cache(const rigid_body::MoppCode& code) const {
    const auto write = [&code, this](Archive& archive) {
        const rigid_body::Vector4& info = code.info();
        const float floats[4] = {info.x, info.y, info.z, info.w};
        const auto count = static_cast<std::uint32_t>(code.bytes().size());
        archive.checked_write(floats, sizeof floats);
        archive.checked_write(&count, sizeof count);
        if (count != 0) archive.checked_write(code.bytes().data(), count);
        std::uint8_t record[file_stamp_bytes];
        write_file_stamp(record, source_stamp_);
        archive.checked_write(record, sizeof record);
    };
    std::string failure;
    // The cache is only a shortcut: the built code stands without it.
    if (!write_file_whole(cache_path_, write, failure))
        script::warn("MoppCache", "The cache is not saved: " + failure);
}

}  // namespace kvr
