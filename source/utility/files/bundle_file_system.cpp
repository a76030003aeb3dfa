#include "utility/files/bundle_file_system.h"

#include <limits>
#include <stdexcept>

#include "utility/files/archive_values.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {

namespace {

// No path equals it: a fresh lookup cache never answers.
const std::string never_a_path = std::string("file_name_that_should_never_exist_:\\/$") + '\x01';

const std::string quick_bundle = "bundles\\quick.bundle";

static_assert(sizeof(BundleIndex::Header) == 16, "the header is read as its 16 bytes on disk");

constexpr std::int32_t v1_directory = -1;
constexpr std::int32_t v1_end = -2;
constexpr std::uint8_t v2_directory = 1;
constexpr std::uint8_t v2_file = 2;
constexpr std::uint8_t v2_end = 3;

}  // namespace

BundleIndex::BundleIndex() : cache_path_(never_a_path) {}

void BundleIndex::load(const Archive& archive) {
    archive_ = archive;
    root_.clear();
    cache_path_ = never_a_path;
    cache_result_ = nullptr;
    Archive reader = archive;
    reader.set_position(0, 0);
    // A bundle that ends early is damaged, bounded or not.
    read_bytes(reader, &header_, sizeof header_);
    if (header_.version == 1 || header_.version == 2) parse(reader, root_, 0);
}

void BundleIndex::check_ranges(const Directory& directory, const std::string& prefix, std::int64_t size) {
    for (const auto& [name, entry] : directory) {
        if (entry.children) {
            check_ranges(*entry.children, prefix + name + "\\", size);
        } else if (entry.present && entry.size > 0 &&
                   (entry.offset < 0 || entry.size > size || entry.offset > size - entry.size)) {
            throw std::range_error("the file " + prefix + name + " lies outside the bundle's " +
                                   std::to_string(size) + " bytes");
        }
    }
}

void BundleIndex::parse(Archive& archive, Directory& directory, int depth) {
    if (depth > max_depth) {
        throw std::range_error("Directories nest deeper than " + std::to_string(max_depth) + " levels");
    }
    const auto directory_record = [&](std::uint8_t present) {
        std::string name;
        archive.read_string(name);
        Entry entry;
        entry.children = SharedPtr<Directory>(new Directory);
        entry.present = present != 0;
        // A later record of the same name is read with its children and dropped.
        parse(archive, *entry.children, depth + 1);
        directory.emplace(std::move(name), std::move(entry));
    };
    const auto file_record = [&](std::int64_t offset) {
        Entry entry;
        entry.offset = offset;
        entry.size = read_value<std::uint32_t>(archive);
        entry.present = read_value<std::uint8_t>(archive) != 0;
        std::string name;
        archive.read_string(name);
        directory.emplace(std::move(name), std::move(entry));
    };
    if (header_.version == 2) {
        for (std::uint8_t type = read_value<std::uint8_t>(archive); type != v2_end;
             type = read_value<std::uint8_t>(archive)) {
            if (type == v2_directory)
                directory_record(read_value<std::uint8_t>(archive));
            else if (type == v2_file)
                file_record(read_value<std::int64_t>(archive));
        }
        return;
    }
    for (std::int32_t word = read_value<std::int32_t>(archive); word != v1_end;
         word = read_value<std::int32_t>(archive)) {
        if (word == v1_directory)
            directory_record(read_value<std::uint8_t>(archive));
        else
            file_record(static_cast<std::uint32_t>(word));
    }
}

const BundleIndex::Entry* BundleIndex::lookup(const std::string& path) {
    if (path == cache_path_) return cache_result_;
    const std::string normalized = normalize_path(path);
    const Entry* result = nullptr;
    const Directory* current = &root_;
    std::size_t start = 0;
    for (;;) {
        const std::size_t separator = normalized.find('\\', start);
        const auto found = current->find(normalized.substr(start, separator - start));
        if (found == current->end()) break;
        const Entry& entry = found->second;
        // Below an absent directory the directory itself answers.
        if (separator == std::string::npos || !entry.present) {
            result = &entry;
            break;
        }
        if (!entry.children) break;
        current = entry.children.get();
        start = separator + 1;
    }
    cache_path_ = path;
    cache_result_ = result;
    return result;
}

bool BundleIndex::contains(const std::string& path) {
    const Entry* entry = lookup(path);
    return entry != nullptr && entry->present;
}

bool BundleIndex::is_directory(const std::string& path) {
    const Entry* entry = lookup(path);
    return entry != nullptr && entry->present && entry->children;
}

bool BundleIndex::is_file(const std::string& path) {
    const Entry* entry = lookup(path);
    return entry != nullptr && entry->present && !entry->children && entry->size > 0;
}

bool BundleIndex::entry_range(const std::string& path, std::uint64_t* offset, std::int64_t* size) {
    const bool file = is_file(path);
    const Entry* entry = file ? lookup(path) : nullptr;
    if (offset != nullptr) *offset = file ? static_cast<std::uint64_t>(entry->offset) : 0;
    if (size != nullptr) *size = file ? entry->size : 0;
    return file;
}

Archive BundleIndex::open_entry(const std::string& path) {
    const Entry* entry = lookup(path);
    if (entry == nullptr || !entry->present || entry->children) return Archive();
    return Archive(archive_, entry->offset, entry->size, false, path);
}

void BundleIndex::list_directory(const std::string& path, bool directories, std::vector<std::string>& names) {
    // The root has no entry of its own, yet its children are listed too.
    const Directory* children = &root_;
    if (!normalize_path(path).empty()) {
        const Entry* entry = lookup(path);
        if (entry == nullptr || !entry->present || !entry->children) return;
        children = entry->children.get();
    }
    for (const auto& [name, child] : *children) {
        if (child.present && static_cast<bool>(child.children) == directories) names.push_back(name);
    }
}

void BundleIndex::write_directory(Archive& archive, const Directory& directory, std::int64_t base) const {
    const std::int32_t version = header_.version;
    if (version != 1 && version != 2) return;
    for (const auto& [name, entry] : directory) {
        if (entry.children) {
            if (version == 2)
                write_value(archive, v2_directory);
            else
                write_value(archive, v1_directory);
            write_value<std::uint8_t>(archive, entry.present ? 1 : 0);
            archive.write_string(name);
            write_directory(archive, *entry.children, base);
            continue;
        }
        const std::int64_t offset = entry.offset + base;
        if (version == 2) {
            write_value(archive, v2_file);
            write_value(archive, offset);
        } else {
            // The two marker words cannot be offsets.
            if (offset < 0 || offset >= std::int64_t{0xFFFF'FFFE}) {
                throw std::range_error("Bundle offset " + std::to_string(offset) + " does not fit version 1");
            }
            write_value(archive, static_cast<std::uint32_t>(offset));
        }
        write_value(archive, entry.size);
        write_value<std::uint8_t>(archive, entry.present ? 1 : 0);
        archive.write_string(name);
    }
    if (version == 2)
        write_value(archive, v2_end);
    else
        write_value(archive, v1_end);
}

BundleFileSystem::BundleFileSystem(FileSystem* fallback)
    : index_(std::make_unique<BundleIndex>()), fallback_(fallback) {}

bool BundleFileSystem::open_bundle(const std::string& name) {
    const std::string normalized = normalize_path(name);
    const std::size_t separator = normalized.rfind('\\');
    const std::string bundle = separator == std::string::npos ? normalized : normalized.substr(separator + 1);
    if (bundle == bundle_name_) return false;
    VirtualFileSystem& files = VirtualFileSystem::instance();
    std::string path = "bundles\\" + bundle + ".bundle";
    Archive archive = files.open(path, "rc");
    if (archive.store() == nullptr) {
        path = quick_bundle;
        archive = files.open(path, "rc");
    }
    if (archive.store() == nullptr) {
        bundle_name_ = bundle;
        bundle_path_ = "bundles\\" + bundle + ".bundle";
        index_ = std::make_unique<BundleIndex>();
        bundle_time_ = 0;
        loaded_ = false;
        return false;
    }
    // Built apart: a damaged bundle leaves the one in use serving.
    auto index = std::make_unique<BundleIndex>();
    try {
        index->load(archive);
        // Checked at the switch, not at an open: the bundle's files are then
        // served whole, or the bundle not at all.
        index->check_ranges(archive.size());
    } catch (const std::range_error& error) {
        throw std::range_error("[BundleFileSystem] Damaged bundle " + path + ": " + error.what());
    }
    const std::uint64_t time = files.modification_time(path);
    bundle_name_ = bundle;
    bundle_path_ = path;
    index_ = std::move(index);
    bundle_time_ = time;
    loaded_ = true;
    return true;
}

bool BundleFileSystem::serving() const { return loaded_ && VirtualFileSystem::instance().bundles_enabled(); }

bool BundleFileSystem::fallback_has(const std::string& path) const {
    return fallback_ != nullptr && fallback_->exists(path);
}

bool BundleFileSystem::exists(const std::string& path) { return serving() && index_->contains(path); }

bool BundleFileSystem::is_dir(const std::string& path) { return index_->is_directory(path); }

std::string BundleFileSystem::locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) {
    // The same choice as open: the bundle's bytes when it serves the file.
    if (index_->is_file(path)) {
        index_->entry_range(path, offset, size);
        return system_path(bundle_path_);
    }
    if (fallback_ != nullptr) return fallback_->locate(path, offset, size);
    if (offset != nullptr) *offset = 0;
    if (size != nullptr) *size = 0;
    return path;
}

std::string BundleFileSystem::system_path(const std::string& path) {
    return fallback_has(path) ? fallback_->system_path(path) : "bundle_" + path;
}

std::string BundleFileSystem::full_path(const std::string& path) {
    return fallback_has(path) ? fallback_->full_path(path) : path;
}

Archive BundleFileSystem::open(const std::string& path, const std::string& mode) {
    if (mode.find('w') != std::string::npos) return Archive();
    if (index_->is_file(path)) return index_->open_entry(path);
    if (fallback_ != nullptr) return fallback_->open(path, mode);
    return Archive();
}

bool BundleFileSystem::make_dir(const std::string&) { return false; }

bool BundleFileSystem::remove(const std::string&) { return false; }

void BundleFileSystem::list(std::vector<std::string>& names, const std::string& directory,
                            const std::string& patterns, bool directories) {
    if (!serving()) return;
    std::vector<std::string> children;
    index_->list_directory(directory, directories, children);
    std::vector<std::string> pieces;
    split_string(pieces, patterns, ";", true);
    std::multimap<std::size_t, const std::string*> ordered;
    for (const std::string& child : children) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (match_pattern(child, pieces[i])) {
                ordered.emplace(i, &child);
                break;
            }
        }
    }
    for (const auto& [piece, name] : ordered) names.push_back(*name);
}

bool BundleFileSystem::in_bundle(const std::string& path) {
    return serving() && index_->lookup(path) != nullptr;
}

bool BundleFileSystem::is_read_only() { return true; }

std::uint64_t BundleFileSystem::modification_time(const std::string&) { return bundle_time_; }

bool BundleFileSystem::match_pattern(const std::string& name, const std::string& pattern) {
    return match_wildcard(name, pattern, false);
}

}  // namespace kvr
