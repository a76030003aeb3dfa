#include "utility/files/disk_file_system.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "utility/files/cached_file_data_store.h"
#include "utility/files/file_writer.h"
#include "utility/files/path.h"
#include "utility/system/system_directory.h"
#include "utility/text/ascii.h"
#include "utility/text/utf8.h"

namespace kvr {

namespace {

constexpr std::string_view source_path = "source/utility/disk_file_system";

[[noreturn]] void throw_disk_error(int line, const std::string& text, int error) {
    std::string message = text;
    if (error != 0) message += ": " + platform::error_text(error);
    throw DiskError(disk_error_message(source_path, line, message), error);
}

[[noreturn]] void throw_refused(int line, const std::string& text) {
    throw DiskError(disk_error_message(source_path, line, text));
}


bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string join_real(const std::string& real, const std::string& name) {
    return real.empty() ? name : real + "/" + name;
}

std::string last_real(const std::string& real) {
    const std::size_t at = real.rfind('/');
    return at == std::string::npos ? real : real.substr(at + 1);
}

std::string parent_real(const std::string& real) {
    const std::size_t at = real.rfind('/');
    return at == std::string::npos ? std::string() : real.substr(0, at);
}

bool within(const std::string& canonical, const std::string& base) {
    if (base.empty()) return false;
    if (base == "/") return true;
    return canonical.size() >= base.size() && canonical.compare(0, base.size(), base) == 0 &&
           (canonical.size() == base.size() || canonical[base.size()] == '/');
}

// The directory key and the name of a path, as the tree splits it.
struct KeyAndName {
    std::string key;
    std::string name;
};

KeyAndName split_key(const std::string& path) {
    const std::string normalized = normalize_path(path);
    const std::size_t at = normalized.rfind('\\');
    if (at == std::string::npos) return {std::string(), normalized};
    return {normalized.substr(0, at + 1), normalized.substr(at + 1)};
}

// The same over a normalised path, without copying.
struct KeyAndNameView {
    std::string_view key;
    std::string_view name;
};

KeyAndNameView split_normalized(const std::string& normalized) {
    const std::size_t at = normalized.rfind('\\');
    if (at == std::string::npos) return {std::string_view(), normalized};
    const std::string_view whole(normalized);
    return {whole.substr(0, at + 1), whole.substr(at + 1)};
}

// Of two names on disk that normalise alike, the one equal to its normalised
// form wins, else the first in byte order (the listing comes sorted).
void keep_preferred(std::map<std::string, std::string, std::less<>>& names, const std::string& key,
                    const std::string& name) {
    const auto [at, inserted] = names.emplace(key, name);
    if (!inserted && name == key) at->second = name;
}

// A name on disk with its '\\' as '/': where a Windows zip meant it.
std::string slashed_name(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// A name as it can be printed: each byte that is not part of a UTF-8
// sequence (or is a control byte) as \xNN.
std::string printable_name(const std::string& name) {
    std::string shown;
    std::size_t at = 0;
    while (at < name.size()) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 1;
        const std::string_view sequence = std::string_view(name).substr(at, length);
        if (lead >= 0x20 && lead != 0x7F &&
            (lead < 0x80 || (sequence.size() == length && length > 1 && is_well_formed_utf8(sequence)))) {
            shown += sequence;
            at += length;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned>(lead));
        shown += escaped;
        ++at;
    }
    return shown;
}

}  // namespace

bool match_file_pattern(const std::string& name, const std::string& pattern) {
    std::size_t n = 0;
    std::size_t p = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (name[n] == pattern[p] || pattern[p] == '?')) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            if (name[n] != '.') {
                const std::size_t dot = name.find('.', n);
                n = dot == std::string::npos ? name.size() : dot;
            }
            ++p;
        } else {
            return false;
        }
        if (p == pattern.size()) return n == name.size();
    }
    return p == pattern.size();
}

bool match_wildcard(const std::string& name, const std::string& pattern, bool ignore_case) {
    if (pattern == "*" || pattern == "*.*") return true;
    const auto same = [ignore_case](char a, char b) {
        return ignore_case ? ascii_lower(a) == ascii_lower(b) : a == b;
    };
    // The pattern positions reachable after the name read so far; a '*'
    // keeps its own position and opens the one after it.
    std::vector<char> reached(pattern.size() + 1, 0);
    std::vector<char> next(pattern.size() + 1, 0);
    const auto close = [&pattern](std::vector<char>& set) {
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (set[i] && pattern[i] == '*') set[i + 1] = 1;
        }
    };
    reached[0] = 1;
    close(reached);
    for (const char c : name) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (!reached[i]) continue;
            if (pattern[i] == '*')
                next[i] = 1;
            else if (pattern[i] == '?' || same(pattern[i], c))
                next[i + 1] = 1;
            else
                continue;
            any = true;
        }
        if (!any) return false;
        close(next);
        reached.swap(next);
    }
    return reached[pattern.size()] != 0;
}

DiskFileSystem::DiskFileSystem(const std::string& root) { DiskFileSystem::set_root(root); }

void DiskFileSystem::set_root(const std::string& root) {
    root_.clear();
    canonical_root_.clear();
    held_root_.close();
    for (const char c : root) {
        if (is_path_separator(c)) {
            if (root_.empty() || root_.back() != '/') root_ += '/';
        } else {
            root_ += c;
        }
    }
    if (!root_.empty() && root_.back() != '/') root_ += '/';
}

bool DiskFileSystem::is_safe_relative(const std::string& path) {
    const std::string_view text(path);
    if (text.empty()) return true;
    if (is_path_separator(text.front()) || text.find('\0') != std::string_view::npos) return false;
    // A component of one or two dots alone is refused; only dots can start one.
    for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
        if (dot > 0 && !is_path_separator(text[dot - 1])) continue;
        std::size_t end = dot + 1;
        if (end < text.size() && text[end] == '.') ++end;
        if (end == text.size() || is_path_separator(text[end])) return false;
    }
    return true;
}

std::vector<std::string> DiskFileSystem::components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_path_separator(path[end])) ++end;
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

DiskFileSystem::Resolution DiskFileSystem::resolve(const std::string& path) {
    return resolve_on_disk(std::string(), components(path), 0);
}

DiskFileSystem::Resolution DiskFileSystem::resolve_on_disk(std::string real,
                                                           const std::vector<std::string>& parts,
                                                           std::size_t from) {
    bool missing = false;
    for (std::size_t i = from; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string name = part;
        if (!missing) {
            const platform::PathStatus status = platform::link_status(host(join_real(real, part)));
            if (status.error != 0) return {std::move(real), status.error};
            if (status.kind == platform::PathKind::missing) {
                std::vector<platform::DirectoryItem> items;
                const int error = platform::list_directory(host(real), items);
                if (error != 0 && !platform::is_missing_error(error)) return {std::move(real), error};
                const platform::DirectoryItem* best = nullptr;
                for (const platform::DirectoryItem& item : items) {
                    if (equal_ignoring_case(item.name, part) && (best == nullptr || item.name < best->name)) {
                        best = &item;
                    }
                }
                if (best != nullptr)
                    name = best->name;
                else
                    missing = true;
            }
        }
        real = join_real(real, name);
    }
    return {std::move(real), 0};
}

std::string DiskFileSystem::canonical_root() {
    if (!canonical_root_.empty()) return canonical_root_;
    std::string canonical;
    if (platform::canonical_path(root_, canonical) != 0) return {};
    // The current directory may change; a named root may not.
    if (!root_.empty()) canonical_root_ = canonical;
    return canonical;
}

bool DiskFileSystem::inside_root(const std::string& real, bool follow_last) {
    const std::string base = canonical_root();
    if (base.empty()) return false;
    const std::string target = follow_last ? real : parent_real(real);
    // No component is "." or "..", so only a link on the way can lead out;
    // a missing component ends the walk, as nothing exists below it.
    std::string walked;
    for (const std::string& part : components(target)) {
        walked = join_real(walked, part);
        const platform::PathStatus status = platform::link_status(host(walked));
        if (status.error != 0) return false;
        if (status.kind == platform::PathKind::missing) return true;
        if (status.kind == platform::PathKind::symlink) return canonical_inside(target, base);
    }
    return true;
}

bool DiskFileSystem::canonical_inside(std::string target, const std::string& base) {
    for (;;) {
        std::string canonical;
        const int error = platform::canonical_path(host(target), canonical);
        if (error == 0) return within(canonical, base);
        if (!platform::is_missing_error(error) || target.empty()) return false;
        // A missing tail leads nowhere, unless it is a broken link, which a
        // creating open would follow.
        if (platform::link_status(host(target)).kind != platform::PathKind::missing) return false;
        target = parent_real(target);
    }
}

bool DiskFileSystem::exists(const std::string& path) {
    if (!is_safe_relative(path)) return false;
    const Resolution where = resolve(path);
    if (where.error != 0) throw_disk_error(__LINE__, "Cannot determine if path exists " + path, where.error);
    std::string canonical;
    const int error = platform::canonical_path(host(where.real), canonical);
    if (platform::is_missing_error(error)) return false;
    if (error != 0) throw_disk_error(__LINE__, "Cannot determine if path exists " + path, error);
    return within(canonical, canonical_root());
}

bool DiskFileSystem::is_dir(const std::string& path) {
    if (!is_safe_relative(path)) return false;
    const Resolution where = resolve(path);
    if (where.error != 0) throw_disk_error(__LINE__, "Cannot determine if path is dir " + path, where.error);
    std::string canonical;
    int error = platform::canonical_path(host(where.real), canonical);
    if (platform::is_missing_error(error)) return false;
    if (error == 0 && !within(canonical, canonical_root())) return false;
    platform::PathStatus status;
    if (error == 0) {
        status = platform::path_status(canonical);
        error = status.error;
    }
    if (error != 0) throw_disk_error(__LINE__, "Cannot determine if path is dir " + path, error);
    return status.kind == platform::PathKind::directory;
}

std::string DiskFileSystem::locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) {
    std::string located = system_path(path);
    if (offset != nullptr) *offset = 0;
    if (size != nullptr) *size = -1;
    return located;
}

std::string DiskFileSystem::system_path(const std::string& path) {
    if (!is_safe_relative(path)) throw_refused(__LINE__, "Path leaves the root " + path);
    const Resolution where = resolve(path);
    // What could not be resolved keeps the given names; the system will say.
    if (where.error == 0 && !inside_root(where.real, true))
        throw_refused(__LINE__, "Path leaves the root " + path);
    if (where.error == 0) return host(where.real);
    std::string slashed;
    for (const std::string& part : components(path)) slashed = join_real(slashed, part);
    return host(slashed);
}

std::string DiskFileSystem::full_path(const std::string& path) { return path; }

Archive DiskFileSystem::open(const std::string& path, const std::string& mode) {
    return open_file(path, mode, nullptr);
}

Archive DiskFileSystem::open_file(const std::string& path, const std::string& mode, Resolution* resolved) {
    if (!is_safe_relative(path))
        throw_refused(__LINE__, "Cannot open " + path + ": the path leaves the root");
    Resolution where = resolve(path);
    if (where.error != 0) throw_disk_error(__LINE__, "Cannot open " + path, where.error);
    const OpenMode letters = OpenMode::parse(mode);
    std::string file = host(where.real);
    std::unique_ptr<FileDataStoreBase> store;
    std::int64_t length = 0;
    platform::File below;
    // Creating opens keep the checked way: it refuses to create through a
    // broken link, which the system would follow.
    if (!letters.uses_cache() && letters.creation() == FileCreation::open_existing &&
        open_below_root(where.real, letters.access(), below)) {
        length = static_cast<std::int64_t>(below.opened_size());
        store = std::make_unique<FileDataStore>(std::move(file), std::move(below));
    } else {
        if (!inside_root(where.real, true))
            throw_refused(__LINE__, "Cannot open " + path + ": the path leaves the root");
        if (letters.uses_cache())
            store = std::make_unique<CachedFileDataStore>(file, 192, 64);
        else
            store = std::make_unique<FileDataStore>(file, letters.creation(), letters.access());
        if (!store->is_open()) return Archive();
        length = static_cast<std::int64_t>(store->size());
    }
    if (resolved != nullptr) *resolved = std::move(where);
    if (letters.append) return Archive(path, store.release(), length, 0, true);
    return Archive(path, store.release(), 0, length, letters.unbounded());
}

bool DiskFileSystem::open_below_root(const std::string& real, unsigned access, platform::File& file) {
    // The current directory may change under an empty root.
    if (root_.empty() || real.empty()) return false;
    if (!held_root_.is_open() && held_root_.open(root_) != 0) return false;
    if (file.open_below(held_root_, real, access, FileCreation::open_existing) == 0) return true;
    // The held folder may have been removed and made again since.
    held_root_.close();
    return false;
}

bool DiskFileSystem::make_dir(const std::string& path) {
    if (!is_safe_relative(path)) return false;
    const Resolution where = resolve(path);
    if (where.error != 0 || !inside_root(where.real, false)) return false;
    return platform::make_directory(host(where.real)) == 0;
}

bool DiskFileSystem::remove(const std::string& path) {
    if (!is_safe_relative(path) || components(path).empty()) return false;
    const Resolution where = resolve(path);
    if (where.error != 0 || !inside_root(where.real, false)) return false;
    const std::string file = host(where.real);
    // The entry itself, never what a link leads to.
    switch (platform::link_status(file).kind) {
        case platform::PathKind::missing:
            return false;
        case platform::PathKind::directory:
            return platform::remove_directory(file) == 0;
        default:
            return platform::remove_file(file) == 0;
    }
}

int DiskFileSystem::move_file(const std::string& from, const std::string& to) {
    if (!is_safe_relative(from) || !is_safe_relative(to) || components(from).empty() || components(to).empty())
        return EPERM;
    const Resolution source = resolve(from);
    const Resolution target = resolve(to);
    if (source.error != 0) return source.error;
    if (target.error != 0) return target.error;
    if (!inside_root(source.real, false) || !inside_root(target.real, false)) return EPERM;
    std::string replaced = host(target.real);
    if (platform::link_status(replaced).kind == platform::PathKind::symlink) {
        // A link the folder's owner made is followed, as a write through it
        // is: the file it leads to is replaced, and the link stays.
        if (!inside_root(target.real, true)) return EPERM;
        std::string leads_to;
        if (platform::canonical_path(replaced, leads_to) == 0) replaced = std::move(leads_to);
    }
    return platform::rename_file(host(source.real), replaced);
}

bool DiskFileSystem::is_link(const std::string& path) {
    if (!is_safe_relative(path) || components(path).empty()) return false;
    const Resolution where = resolve(path);
    if (where.error != 0 || !inside_root(where.real, true)) return false;
    return platform::link_status(host(where.real)).kind == platform::PathKind::symlink;
}

std::vector<DiskFileSystem::DiskItem> DiskFileSystem::read_directory(const std::string& real,
                                                                     const std::string& shown) {
    std::vector<DiskItem> items;
    const int error = list_items(real, items);
    if (platform::is_missing_error(error)) return {};
    if (error != 0) throw_disk_error(__LINE__, "Cannot list dir " + shown, error);
    return items;
}

int DiskFileSystem::list_items(const std::string& real, std::vector<DiskItem>& items, bool say_partials) {
    items.clear();
    std::vector<platform::DirectoryItem> found;
    const int error = platform::list_directory(host(real), found);
    if (error != 0) return error;
    // Sorted first, so that what is said comes in the listing's order.
    std::sort(
        found.begin(), found.end(),
        [](const platform::DirectoryItem& a, const platform::DirectoryItem& b) { return a.name < b.name; });
    const std::string base = canonical_root();
    for (platform::DirectoryItem& entry : found) {
        const std::string path = join_real(real, entry.name);
        if (entry.name.find('\\') != std::string::npos) {
            say(path,
                "is passed over: its name holds '\\', which the paths of data files and scripts read as a "
                "folder separator, so none can name it (a zip made on Windows, unpacked by a tool that keeps "
                "'\\' in names? unpack it with unzip, or move the file to " +
                    printable_name(host(join_real(real, slashed_name(entry.name)))) + ")");
            continue;
        }
        if (is_partial_write(entry.name)) {
            if (!say_partials) continue;
            say(path,
                "is passed over: a write left it, one cut short or one still running, and the file it is to "
                "replace is whole (remove it when no engine runs on the folder)");
            continue;
        }
        if (!is_well_formed_utf8(entry.name)) {
            say(path,
                "has a name that is not UTF-8 text: a data file or script (UTF-8) cannot name it, only a "
                "folder listing finds it (rename it)");
        }
        DiskItem item;
        item.name = std::move(entry.name);
        if (entry.kind == platform::PathKind::symlink) {
            std::string written;
            if (platform::read_link(host(path), written) != 0) written.clear();
            const std::string leads =
                written.empty() ? std::string("it is a link") : "it is a link to " + printable_name(written);
            const int broken = platform::canonical_path(host(path), item.link_target);
            if (broken != 0) {
                say(path, "is passed over: " + leads +
                              (platform::is_missing_error(broken)
                                   ? std::string(", which leads to nothing")
                                   : " that cannot be followed: " + platform::error_text(broken)));
                continue;
            }
            if (!within(item.link_target, base)) {
                say(path, "is passed over: " + leads + ", outside the data folder " + base +
                              ", and nothing is read or written outside it (copy what it leads to into the "
                              "folder, or mount it there with mount --bind)");
                continue;
            }
            entry.kind = platform::path_status(item.link_target).kind;
        }
        if (entry.kind != platform::PathKind::file && entry.kind != platform::PathKind::directory) {
            say(path, "is passed over: it is neither a file nor a folder (a pipe, socket or device)");
            continue;
        }
        item.directory = entry.kind == platform::PathKind::directory;
        items.push_back(std::move(item));
    }
    return 0;
}

void DiskFileSystem::say(const std::string& real, const std::string& what) {
    std::string line = "[DiskFileSystem] " + printable_name(host(real)) + " " + what + "\n";
    if (!said_.insert(line).second) return;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void DiskFileSystem::list(std::vector<std::string>& names, const std::string& directory,
                          const std::string& patterns, bool directories) {
    std::vector<std::string> pieces;
    split_string(pieces, patterns, ";", false);
    const std::string folder = normalize_path(directory, true);
    if (pieces.empty() || !is_safe_relative(folder)) return;
    const Resolution where = resolve(folder);
    if (where.error != 0) throw_disk_error(__LINE__, "Cannot list dir " + directory, where.error);
    if (!inside_root(where.real, true)) return;
    const std::vector<DiskItem> items = read_directory(where.real, directory);
    for (const std::string& piece : pieces) {
        for (const DiskItem& item : items) {
            if (item.directory == directories && match_wildcard(item.name, piece, true))
                names.push_back(item.name);
        }
    }
}

std::uint64_t DiskFileSystem::modification_time(const std::string& path) { return stamp(path).time; }

FileStamp DiskFileSystem::stamp(const std::string& path) {
    if (!is_safe_relative(path)) return {};
    const Resolution where = resolve(path);
    if (where.error != 0) throw_disk_error(__LINE__, "Cannot determine if path exists " + path, where.error);
    if (!inside_root(where.real, true)) return {};
    const platform::FileTime time = platform::modification_time(host(where.real));
    if (time.error != 0) throw_disk_error(__LINE__, "Cannot determine if path exists " + path, time.error);
    if (!time.exists) return {};
    return {time.size, time.ticks};
}

DiskFileSystemWithFileTree::DiskFileSystemWithFileTree(const std::string& root) : DiskFileSystem(root) {
    rebuild();
}

void DiskFileSystemWithFileTree::set_root(const std::string& root) {
    DiskFileSystem::set_root(root);
    rebuild();
}

void DiskFileSystemWithFileTree::rebuild() {
    forget_found();
    tree_.clear();
    std::vector<std::string> ancestors{canonical_root()};
    if (ancestors.front().empty()) {
        tree_[std::string()];
        return;
    }
    scan(std::string(), std::string(), ancestors, false);
}

namespace {

// Now, in the ticks of file times.
std::uint64_t now_ticks() {
    const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return platform::filetime_ticks(since_1970.count() / 1'000'000'000, since_1970.count() % 1'000'000'000);
}

// How close before its listing a folder's change may be for another change
// to bear the same time: a tick of the coarsest clocks of folders (FAT's two
// seconds; a network file system's clock may lag too).
constexpr std::uint64_t same_tick_ticks = 2 * 10'000'000;

void erase_below(DiskFileSystemWithFileTree::Tree& tree, const std::string& key) {
    // Rare (a folder gone or replaced): a walk over all keys.
    std::erase_if(tree, [&key](const auto& entry) { return entry.first.starts_with(key); });
}

}  // namespace

void DiskFileSystemWithFileTree::scan(const std::string& key, const std::string& real,
                                      std::vector<std::string>& ancestors, bool again) {
    forget_found();
    DirectoryEntry entry;
    entry.listed_at = now_ticks();
    entry.modified = platform::modification_time(folder_on_disk(real)).ticks;
    std::vector<DiskItem> items;
    if (const int error = list_items(real, items, !again); error != 0) {
        // A folder listed before that the system now keeps shut keeps what it held.
        if (again && !platform::is_missing_error(error)) return;
        if (again) erase_below(tree_, key);
        // Gone since its parent was listed: nothing to say. The root's own
        // failure is the caller's; a folder below it that the system keeps
        // shut (lost+found, another user's) stays empty.
        if (platform::is_missing_error(error)) return;
        if (key.empty()) throw_disk_error(__LINE__, "Cannot list dir " + key, error);
        entry.real = real;
        tree_[key] = std::move(entry);
        say(real,
            "is passed over with all it holds: the folder cannot be listed: " + platform::error_text(error));
        return;
    }
    std::map<std::string, const DiskItem*> chosen;
    for (const DiskItem& item : items) {
        const std::string name = normalize_path(item.name);
        if (!item.directory) {
            keep_preferred(entry.files, name, item.name);
            continue;
        }
        const auto [at, inserted] = chosen.emplace(name, &item);
        if (!inserted && item.name == name) at->second = &item;
    }
    // Names alike but for letter case are one path: the one not taken is said.
    for (const DiskItem& item : items) {
        const std::string name = normalize_path(item.name);
        const std::string* taken = nullptr;
        if (!item.directory) {
            taken = &entry.files.find(name)->second;
        } else {
            taken = &chosen.find(name)->second->name;
        }
        if (*taken == item.name) continue;
        say(join_real(real, item.name), "is passed over: " + printable_name(*taken) +
                                            " beside it has the same name but for letter case, and the paths "
                                            "of data files and scripts ignore case (rename one)");
    }
    std::vector<std::pair<std::string, const DiskItem*>> below;
    for (const auto& [name, item] : chosen) {
        // A link back to a directory being scanned would never end.
        const std::string canonical =
            item->link_target.empty()
                ? (ancestors.back() == "/" ? "/" + item->name : ancestors.back() + "/" + item->name)
                : item->link_target;
        if (std::find(ancestors.begin(), ancestors.end(), canonical) != ancestors.end()) {
            say(join_real(real, item->name), "is left out of the listings: it is a link to " +
                                                 printable_name(canonical) +
                                                 ", a folder that holds it, and a listing through it would "
                                                 "never end (paths through it still open)");
            continue;
        }
        entry.subdirectories.emplace(name, item->name);
        below.emplace_back(name, item);
    }
    if (again) {
        // Folders gone, or another on disk under the name, go with all below them.
        const auto old = tree_.find(key);
        if (old != tree_.end()) {
            for (const auto& [name, on_disk] : old->second.subdirectories) {
                const auto now = entry.subdirectories.find(name);
                if (now == entry.subdirectories.end() || now->second != on_disk)
                    erase_below(tree_, key + name + "\\");
            }
        }
    }
    entry.real = real;
    tree_[key] = std::move(entry);
    for (const auto& [name, item] : below) {
        const std::string child = key + name + "\\";
        if (again && tree_.contains(child)) continue;
        const std::string canonical =
            item->link_target.empty()
                ? (ancestors.back() == "/" ? "/" + item->name : ancestors.back() + "/" + item->name)
                : item->link_target;
        ancestors.push_back(canonical);
        scan(child, join_real(real, item->name), ancestors, false);
        ancestors.pop_back();
    }
}

void DiskFileSystemWithFileTree::refresh(const std::string& key) {
    const auto entry = tree_.find(key);
    if (entry == tree_.end()) return;
    std::string real;
    if (!key.empty()) {
        const Resolution where = resolve(key.substr(0, key.size() - 1));
        if (where.error != 0) return;
        real = where.real;
    }
    const platform::FileTime time = platform::modification_time(folder_on_disk(real));
    if (time.error != 0) return;
    if (time.exists && time.ticks == entry->second.modified &&
        time.ticks + same_tick_ticks < entry->second.listed_at)
        return;
    // The folders above it, as a scan from the root would have them.
    std::vector<std::string> ancestors{canonical_root()};
    if (ancestors.front().empty()) return;
    std::string walked;
    for (const std::string& part : components(real)) {
        walked = join_real(walked, part);
        std::string canonical;
        if (platform::canonical_path(host(walked), canonical) != 0) break;
        ancestors.push_back(std::move(canonical));
    }
    scan(key, real, ancestors, true);
}

void DiskFileSystemWithFileTree::refresh_deepest(std::string key) {
    while (!key.empty() && !tree_.contains(key)) {
        const std::size_t cut = key.rfind('\\', key.size() - 2);
        key.resize(cut == std::string::npos ? 0 : cut + 1);
    }
    refresh(key);
}

bool DiskFileSystemWithFileTree::look_again(const std::string& path) {
    if (!is_safe_relative(path)) return false;
    refresh_deepest(split_key(path).key);
    return exists(path);
}

namespace {

// The name's entry in the folder, a file before a folder, as on disk; null
// when the folder lacks it.
const std::string* name_on_disk(const DiskFileSystemWithFileTree::DirectoryEntry& folder,
                                std::string_view name) {
    if (const auto file = folder.files.find(name); file != folder.files.end()) return &file->second;
    if (const auto sub = folder.subdirectories.find(name); sub != folder.subdirectories.end())
        return &sub->second;
    return nullptr;
}

}  // namespace

bool DiskFileSystemWithFileTree::remember_found(const std::string& path, const DirectoryEntry& folder,
                                                const std::string& on_disk) {
    if (!folder.real) return false;
    found_path_ = path;
    found_real_.assign(*folder.real);
    if (!folder.real->empty()) found_real_ += '/';
    found_real_ += on_disk;
    found_ = true;
    return true;
}

DiskFileSystem::Resolution DiskFileSystemWithFileTree::resolve(const std::string& path) {
    if (found_ && path == found_path_) return {found_real_, 0, true};
    // The folder's entry knows its path on disk: one probe for the folder,
    // one for the name.
    const KeyAndNameView split = split_normalized(normal_form(path));
    if (split.name.empty() && split.key.empty()) return {std::string(), 0, true};
    if (const auto entry = tree_.find(split.key); entry != tree_.end()) {
        const std::string* on_disk = name_on_disk(entry->second, split.name);
        if (on_disk != nullptr && remember_found(path, entry->second, *on_disk))
            return {found_real_, 0, true};
    }
    return walk(path);
}

DiskFileSystem::Resolution DiskFileSystemWithFileTree::walk(const std::string& path) {
    // Walks the path in place: the key grows by each lower-cased component.
    std::string key;
    std::string real;
    key.reserve(path.size() + 1);
    std::size_t consumed = 0;
    std::size_t at = 0;
    for (;;) {
        while (at < path.size() && is_path_separator(path[at])) ++at;
        if (at == path.size()) break;
        std::size_t end = at;
        while (end < path.size() && !is_path_separator(path[end])) ++end;
        std::size_t after = end;
        while (after < path.size() && is_path_separator(path[after])) ++after;
        const bool last = after == path.size();
        const auto entry = tree_.find(key);
        if (entry == tree_.end()) return resolve_on_disk(std::move(real), components(path), consumed);
        const std::size_t name_at = key.size();
        for (std::size_t i = at; i < end; ++i) key += ascii_lower(path[i]);
        const std::string_view name = std::string_view(key).substr(name_at);
        const std::string* on_disk = nullptr;
        if (last) {
            const auto file = entry->second.files.find(name);
            if (file != entry->second.files.end()) on_disk = &file->second;
        }
        if (on_disk == nullptr) {
            const auto folder = entry->second.subdirectories.find(name);
            if (folder != entry->second.subdirectories.end()) on_disk = &folder->second;
        }
        // Not in the tree: made by someone else since the scan, or missing.
        if (on_disk == nullptr) return resolve_on_disk(std::move(real), components(path), consumed);
        if (!real.empty()) real += '/';
        real += *on_disk;
        key += '\\';
        ++consumed;
        at = end;
    }
    return {std::move(real), 0, true};
}

const std::string& DiskFileSystemWithFileTree::normal_form(const std::string& path) {
    // The virtual file system hands on paths in normal form already.
    if (is_normalized_path(path)) return path;
    normalize_path_into(normalized_, path);
    return normalized_;
}

bool DiskFileSystemWithFileTree::exists(const std::string& path) {
    if (!is_safe_relative(path)) return false;
    // Found before (resolve remembers unsafe paths too) and still in the tree.
    if (found_ && path == found_path_) return true;
    const KeyAndNameView split = split_normalized(normal_form(path));
    const auto entry = tree_.find(split.key);
    if (entry == tree_.end()) return false;
    if (split.name.empty()) return true;
    const std::string* on_disk = name_on_disk(entry->second, split.name);
    if (on_disk == nullptr) return false;
    remember_found(path, entry->second, *on_disk);
    return true;
}

bool DiskFileSystemWithFileTree::is_dir(const std::string& path) {
    if (!is_safe_relative(path)) return false;
    return path.empty() || tree_.count(normalize_path(path, true, true)) != 0;
}

Archive DiskFileSystemWithFileTree::open(const std::string& path, const std::string& mode) {
    Resolution where;
    Archive archive = open_file(path, mode, &where);
    // A file the tree lacked (made by this open, or elsewhere) joins it.
    if (archive.store() != nullptr && !where.in_tree) {
        forget_found();
        const KeyAndNameView split = split_normalized(normal_form(path));
        auto entry = tree_.find(split.key);
        if (entry == tree_.end()) entry = tree_.emplace(std::string(split.key), DirectoryEntry()).first;
        if (!entry->second.files.contains(split.name))
            entry->second.files.emplace(std::string(split.name), last_real(where.real));
    }
    return archive;
}

bool DiskFileSystemWithFileTree::make_dir(const std::string& path) {
    if (!DiskFileSystem::make_dir(path)) return false;
    forget_found();
    const KeyAndName split = split_key(path);
    tree_[split.key].subdirectories.emplace(split.name, last_real(resolve(path).real));
    tree_[normalize_path(path, true)];
    return true;
}

bool DiskFileSystemWithFileTree::remove(const std::string& path) {
    if (!DiskFileSystem::remove(path)) return false;
    forget_found();
    const KeyAndName split = split_key(path);
    const auto entry = tree_.find(split.key);
    if (entry != tree_.end()) {
        entry->second.files.erase(split.name);
        entry->second.subdirectories.erase(split.name);
    }
    tree_.erase(normalize_path(path, true));
    return true;
}

int DiskFileSystemWithFileTree::move_file(const std::string& from, const std::string& to) {
    const Resolution target = resolve(to);
    if (const int error = DiskFileSystem::move_file(from, to); error != 0) return error;
    forget_found();
    const KeyAndName old_name = split_key(from);
    const auto entry = tree_.find(old_name.key);
    if (entry != tree_.end()) entry->second.files.erase(old_name.name);
    const KeyAndName new_name = split_key(to);
    tree_[new_name.key].files.insert_or_assign(new_name.name, last_real(target.real));
    return 0;
}

void DiskFileSystemWithFileTree::list(std::vector<std::string>& names, const std::string& directory,
                                      const std::string& patterns, bool directories) {
    const std::string key = normalize_path(directory, true);
    if (!is_safe_relative(key)) return;
    refresh_deepest(key);
    const auto entry = tree_.find(key);
    if (entry == tree_.end()) return;
    std::vector<std::string> pieces;
    split_string(pieces, patterns, ";", false);
    const auto& set = directories ? entry->second.subdirectories : entry->second.files;
    for (const std::string& piece : pieces) {
        const bool all = piece == "*.*" || piece == "*";
        for (const auto& [name, real] : set) {
            if (all || match_file_pattern(name, piece)) names.push_back(name);
        }
    }
}

}  // namespace kvr
