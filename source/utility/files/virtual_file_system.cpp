#include "utility/files/virtual_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "utility/files/disk_file_system.h"
#include "utility/files/path.h"
#include "utility/files/reference_file_system.h"
#include "utility/system/error.h"
#include "utility/system/system_directory.h"

namespace kvr {

namespace {

std::int32_t mount_counter = 0;

constexpr std::size_t log_buffer_size = 10240;


}  // namespace

std::string escape_xml_attribute(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            case '\t':
                escaped += "&#9;";
                break;
            case '\n':
                escaped += "&#10;";
                break;
            case '\r':
                escaped += "&#13;";
                break;
            default:
                // Other control characters have no form in XML 1.0.
                escaped += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
                break;
        }
    }
    return escaped;
}

VirtualFileSystem::ReferenceHop::ReferenceHop(VirtualFileSystem& owner, const std::string& path)
    : owner_(owner) {
    if (owner_.reference_depth_ >= max_reference_depth) {
        throw ErrorWithCStack("[VirtualFileSystem] Reference mounts nest too deep at " + path);
    }
    ++owner_.reference_depth_;
}

VirtualFileSystem::VirtualFileSystem() = default;

VirtualFileSystem::~VirtualFileSystem() {
    for (Mount& mount : mounts_) {
        if (mount.owned) delete mount.file_system;
    }
    access_log_.reset();
}

bool VirtualFileSystem::exists() { return Singleton::instance() != nullptr; }

VirtualFileSystem& VirtualFileSystem::instance() {
    VirtualFileSystem* const files = Singleton::instance();
    if (files == nullptr) {
        // Asking before the application made it is a programming error.
        std::fputs("[VirtualFileSystem] No virtual file system exists\n", stderr);
        std::abort();
    }
    return *files;
}

std::int32_t VirtualFileSystem::mount(const std::string& path, FileSystem* file_system, bool owned) {
    mounts_.push_back({normalize_path(path, true), file_system, owned, ++mount_counter});
    return mounts_.back().id;
}

std::int32_t VirtualFileSystem::mount_disk(const std::string& path, const std::string& root) {
    return mount(path, new DiskFileSystem(root), true);
}

std::int32_t VirtualFileSystem::mount_reference(const std::string& path, const std::string& target) {
    return mount(path, new VFSReferenceFileSystem(this, normalize_path(target, true)), true);
}

void VirtualFileSystem::unmount(std::int32_t id) {
    const auto found =
        std::find_if(mounts_.begin(), mounts_.end(), [id](const Mount& m) { return m.id == id; });
    if (found == mounts_.end()) return;
    if (found->owned) delete found->file_system;
    mounts_.erase(found);
}

class VirtualFileSystem::Lease {
public:
    Lease(VirtualFileSystem& owner, const std::string& path) : owner_(owner) {
        if (owner_.spare_.empty()) {
            // Room to give it back without allocating in the destructor.
            owner_.spare_.reserve(owner_.resolved_made_ + 1);
            resolved_ = std::make_unique<Resolved>();
            ++owner_.resolved_made_;
        } else {
            resolved_ = std::move(owner_.spare_.back());
            owner_.spare_.pop_back();
        }
        owner_.resolve_into(path, *resolved_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { owner_.spare_.push_back(std::move(resolved_)); }

    const Resolved& operator*() const { return *resolved_; }

private:
    VirtualFileSystem& owner_;
    std::unique_ptr<Resolved> resolved_;
};

void VirtualFileSystem::resolve_into(const std::string& path, Resolved& resolved) const {
    normalize_path_into(resolved.normalized, path);
    const std::string& normalized = resolved.normalized;
    resolved.count = 0;
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) {
        const std::string& point = mount->path;
        const bool covers =
            normalized.compare(0, point.size(), point) == 0 ||
            (normalized.size() + 1 == point.size() && point.compare(0, normalized.size(), normalized) == 0);
        if (!covers) continue;
        if (resolved.count == resolved.candidates.size()) resolved.candidates.emplace_back();
        Candidate& candidate = resolved.candidates[resolved.count++];
        candidate.file_system = mount->file_system;
        if (normalized.size() > point.size())
            candidate.path.assign(normalized, point.size());
        else
            candidate.path.clear();
    }
}

bool VirtualFileSystem::resolve(const std::string& path, std::vector<Candidate>& candidates) const {
    Resolved resolved;
    resolve_into(path, resolved);
    resolved.candidates.resize(resolved.count);
    candidates = std::move(resolved.candidates);
    return !candidates.empty();
}

const VirtualFileSystem::Candidate* VirtualFileSystem::find_known(const Resolved& resolved,
                                                                  std::size_t& searched) const {
    for (searched = 0; searched < resolved.count; ++searched) {
        const Candidate& candidate = resolved.candidates[searched];
        if (candidate.file_system->exists(candidate.path)) return &candidate;
        // A bundle that claims the path hides everything behind it.
        if (candidate.file_system->in_bundle(candidate.path)) {
            ++searched;
            return nullptr;
        }
    }
    return nullptr;
}

const VirtualFileSystem::Candidate* VirtualFileSystem::find(const Resolved& resolved) const {
    std::size_t searched = 0;
    if (const Candidate* found = find_known(resolved, searched)) return found;
    // Missing from what the file systems know: a file another program put
    // there since is found on disk before the path is called missing.
    for (std::size_t i = 0; i < searched; ++i) {
        const Candidate& candidate = resolved.candidates[i];
        if (candidate.file_system->look_again(candidate.path)) return &candidate;
    }
    return nullptr;
}

bool VirtualFileSystem::look_again(const std::string& path) {
    // find looked again already.
    return exists(path);
}

const VirtualFileSystem::Candidate* VirtualFileSystem::first_writable(const Resolved& resolved) const {
    for (std::size_t i = 0; i < resolved.count; ++i) {
        const Candidate& candidate = resolved.candidates[i];
        if (!candidate.file_system->is_read_only()) return &candidate;
    }
    return nullptr;
}

bool VirtualFileSystem::exists(const std::string& path) {
    const Lease resolved(*this, path);
    return find(*resolved) != nullptr;
}

bool VirtualFileSystem::knows(const std::string& path) {
    const Lease resolved(*this, path);
    std::size_t searched = 0;
    return find_known(*resolved, searched) != nullptr;
}

bool VirtualFileSystem::is_dir(const std::string& path) {
    const Lease resolved(*this, path);
    const Candidate* found = find(*resolved);
    return found != nullptr && found->file_system->is_dir(found->path);
}

std::string VirtualFileSystem::locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) {
    const Lease resolved(*this, path);
    const Candidate* found = find(*resolved);
    return found != nullptr ? found->file_system->locate(found->path, offset, size) : path;
}

std::string VirtualFileSystem::system_path(const std::string& path) {
    const Lease resolved(*this, path);
    const Candidate* found = find(*resolved);
    return found != nullptr ? found->file_system->system_path(found->path) : path;
}

std::string VirtualFileSystem::full_path(const std::string& path) {
    const Lease resolved(*this, path);
    const Candidate* found = find(*resolved);
    return found != nullptr ? found->file_system->full_path(found->path) : path;
}

std::uint64_t VirtualFileSystem::modification_time(const std::string& path) {
    const Lease resolved(*this, path);
    const Candidate* found = find(*resolved);
    return found != nullptr ? found->file_system->modification_time(found->path) : 0;
}

FileStamp VirtualFileSystem::stamp(const std::string& path) {
    const Lease resolved(*this, path);
    const Candidate* found = find(*resolved);
    return found != nullptr ? found->file_system->stamp(found->path) : FileStamp();
}

Archive VirtualFileSystem::open(const std::string& path, const std::string& mode) {
    if (log_accesses_ && bundles_enabled_) log_open(normalize_path(path), mode);
    const Lease resolved(*this, path);
    if (OpenMode::parse(mode).is_read()) {
        const Candidate* found = find(*resolved);
        return found != nullptr ? found->file_system->open(found->path, mode) : Archive();
    }
    const Candidate* writer = first_writable(*resolved);
    return writer != nullptr ? writer->file_system->open(writer->path, mode) : Archive();
}

bool VirtualFileSystem::make_dir(const std::string& path) {
    const Lease resolved(*this, path);
    const Candidate* writer = first_writable(*resolved);
    return writer != nullptr && writer->file_system->make_dir(writer->path);
}

bool VirtualFileSystem::remove(const std::string& path) {
    const Lease resolved(*this, path);
    const Candidate* writer = first_writable(*resolved);
    return writer != nullptr && writer->file_system->remove(writer->path);
}

int VirtualFileSystem::move_file(const std::string& from, const std::string& to) {
    const Lease sources(*this, from);
    const Lease targets(*this, to);
    const Candidate* source = first_writable(*sources);
    const Candidate* target = first_writable(*targets);
    if (source == nullptr || target == nullptr) return EROFS;
    if (source->file_system != target->file_system) return EXDEV;
    return source->file_system->move_file(source->path, target->path);
}

bool VirtualFileSystem::is_link(const std::string& path) {
    const Lease resolved(*this, path);
    const Candidate* found = find(*resolved);
    return found != nullptr && found->file_system->is_link(found->path);
}

void VirtualFileSystem::list(std::vector<std::string>& names, const std::string& directory,
                             const std::string& patterns, bool directories) {
    const Lease resolved(*this, directory);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < (*resolved).count; ++i) {
        const Candidate& candidate = (*resolved).candidates[i];
        candidate.file_system->list(found, candidate.path, patterns, directories);
    }
    std::set<std::string> seen;
    for (const std::string& name : found) {
        std::string normalized = normalize_path(name);
        if (seen.insert(normalized).second) names.push_back(std::move(normalized));
    }
}

void VirtualFileSystem::set_access_logging(bool on) {
    if (on == log_accesses_) return;
    log_accesses_ = on;
    if (on)
        open_access_log();
    else
        access_log_.reset();
}

void VirtualFileSystem::set_bundle_name(const std::string& name) {
    const std::string normalized = normalize_path(name);
    const std::size_t at = normalized.rfind('\\');
    const std::string last = at == std::string::npos ? normalized : normalized.substr(at + 1);
    if (last == bundle_name_) return;
    bundle_name_ = last;
    if (log_accesses_) open_access_log();
}

void VirtualFileSystem::open_access_log() {
    access_log_ = std::make_unique<std::ofstream>();
    if (!log_buffer_) log_buffer_ = std::make_unique<char[]>(log_buffer_size);
    access_log_->rdbuf()->pubsetbuf(log_buffer_.get(), log_buffer_size);
    // Without a data root there is nowhere to write: the stream stays failed.
    if (!exists("")) {
        access_log_->setstate(std::ios::failbit);
        return;
    }
    // Beside the bundles, whatever the case of their folder's name on disk.
    const std::string folder = exists("bundles") ? system_path("bundles") : system_path("") + "bundles";
    platform::make_directory(folder);
    access_log_->open(folder + "/" + bundle_name_ + ".xml", std::ios::out | std::ios::app | std::ios::binary);
}

void VirtualFileSystem::log_open(const std::string& path, const std::string& mode) {
    if (!access_log_ || !*access_log_) return;
    *access_log_ << "   <open path=\"" << escape_xml_attribute(path) << "\" flags=\""
                 << escape_xml_attribute(mode) << "\" />\n";
    access_log_->flush();
}

Archive VirtualFileSystem::open_file(const std::string& path, const std::string& mode) {
    return instance().open(path, mode);
}

std::uint64_t VirtualFileSystem::file_modification_time(const std::string& path) {
    return instance().modification_time(path);
}

std::string VirtualFileSystem::file_full_path(const std::string& path) { return instance().full_path(path); }

std::string VirtualFileSystem::file_system_path(const std::string& path) {
    return instance().system_path(path);
}

void VirtualFileSystem::list_files(std::vector<std::string>& names, const std::string& directory,
                                   const std::string& patterns, bool directories) {
    instance().list(names, directory, patterns, directories);
}

}  // namespace kvr
