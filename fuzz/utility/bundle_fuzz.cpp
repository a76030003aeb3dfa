// The bundle index reader over random bytes: it either reads a tree or
// throws std::range_error, never anything else; a tree whose ranges pass
// the check opens every file it serves; and a tree it read comes back
// unchanged when written out and read again.
//
// Input: the whole bundle file (header, records, data).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "utility/files/Archive.h"
#include "utility/files/bundle_file_system.h"

namespace {

using Directory = kvr::BundleIndex::Directory;

bool same(const Directory& a, const Directory& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        const auto& [name_a, entry_a] = *x;
        const auto& [name_b, entry_b] = *y;
        if (name_a != name_b || entry_a.present != entry_b.present ||
            static_cast<bool>(entry_a.children) != static_cast<bool>(entry_b.children)) {
            return false;
        }
        if (entry_a.children ? !same(*entry_a.children, *entry_b.children)
                             : entry_a.offset != entry_b.offset || entry_a.size != entry_b.size) {
            return false;
        }
    }
    return true;
}

// Every path of the tree, to look up, list and open.
void paths(const Directory& directory, const std::string& prefix, std::vector<std::string>& out) {
    for (const auto& [name, entry] : directory) {
        out.push_back(prefix + name);
        if (entry.children && out.size() < 256) paths(*entry.children, prefix + name + "\\", out);
    }
}

}  // namespace

namespace fuzz::bundle {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const Archive bundle("fuzz.bundle", new kvr::ConstMemoryDataStore(data, size), 0,
                         static_cast<std::int64_t>(size), false);
    kvr::BundleIndex index;
    try {
        index.load(bundle);
    } catch (const std::range_error&) {
        return 0;
    }

    // The bundle file system refuses a bundle the check refuses; one it
    // takes serves every file it would serve.
    bool ranges_checked = true;
    try {
        index.check_ranges(static_cast<std::int64_t>(size));
    } catch (const std::range_error&) {
        ranges_checked = false;
    }

    std::vector<std::string> names;
    paths(index.root(), "", names);
    std::vector<std::string> listed;
    for (const std::string& path : names) {
        index.contains(path);
        std::uint64_t offset = 0;
        std::int64_t length = 0;
        index.entry_range(path, &offset, &length);
        index.list_directory(path, true, listed);
        index.list_directory(path, false, listed);
        try {
            Archive file = index.open_entry(path);
            char byte = 0;
            if (file.size() > 0) file.checked_read(&byte, 1);
        } catch (const std::range_error&) {
            // An entry pointing outside the bundle: never one that is served.
            if (ranges_checked && index.is_file(path)) std::abort();
        }
    }

    if (index.header().version != 1 && index.header().version != 2) return 0;
    Archive written("written", new kvr::MemoryDataStore, 0, 0, true);
    written.checked_write(&index.header(), sizeof(kvr::BundleIndex::Header));
    index.write_directory(written, index.root(), 0);
    kvr::BundleIndex again;
    written.set_position(0, 0);
    again.load(Archive(written, 0, written.size(), false));
    if (!same(index.root(), again.root())) std::abort();
    return 0;
}

}  // namespace fuzz::bundle
