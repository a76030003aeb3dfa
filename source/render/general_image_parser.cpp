#include "render/general_image_parser.h"

#include <vector>

#include "render/image_files.h"
#include "render/render_system.h"
#include "render/search_path.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

bool has_known_extension(const std::string& name) {
    const std::string extension = "." + normalize_path(path_extension(name));
    for (const char* known : GeneralImageParser::extensions) {
        if (extension == known) return true;
    }
    return false;
}

}  // namespace

Image read_image_file(const std::string& path) {
    Archive archive = VirtualFileSystem::open_file(path, "r");
    const std::uint64_t size = bytes_left(archive);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!bytes.empty()) read_bytes(archive, bytes.data(), bytes.size());
    const std::string extension = normalize_path(path_extension(path));
    if (extension == "dds") return read_dds_image(bytes.data(), bytes.size(), path);
    if (extension == "tga") return read_tga_image(bytes.data(), bytes.size(), path);
    throw ErrorWithCStack("[ImageParser] " + path + ": not a known image file extension");
}

std::string GeneralImageParser::locate() const {
    std::vector<std::string> candidates;
    if (has_known_extension(file_name_)) {
        candidates.push_back(file_name_);
    } else {
        for (const char* extension : extensions) candidates.push_back(file_name_ + extension);
    }
    VirtualFileSystem& files = VirtualFileSystem::instance();
    for (const std::string& candidate : candidates) {
        if (search_path_ != nullptr) {
            std::string found = search_path_->find(candidate);
            if (!found.empty()) return found;
        }
        if (files.exists(candidate)) return candidate;
    }
    return {};
}

void GeneralImageParser::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    std::string file;
    archive.read_string(file);
    file_name_ = std::move(file);
    image_.reset();
}

void GeneralImageParser::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    archive.write_string(file_name_);
}

void GeneralImageParser::prepare() {
    if (image_) return;
    std::string path = locate();
    if (path.empty()) {
        image_ = CheckerTextureProducer::make_image();
        resolved_path_.clear();
        RenderSystem* const system = RenderSystem::instance();
        if (!used_checker_ && (system == nullptr || system->first_missing_image(file_name_))) {
            const std::string& who =
                !requester_.empty() || search_path_ == nullptr ? requester_ : search_path_->owner();
            const std::string tried = has_known_extension(file_name_) ? std::string() : " (.dds or .tga)";
            script::warn("ImageParser", "No image file \"" + file_name_ + "\"" + tried +
                                            (who.empty() ? std::string() : " for " + who) +
                                            ": it draws as a checker board");
        }
        used_checker_ = true;
        return;
    }
    image_ = read_image_file(path);
    resolved_path_ = std::move(path);
    used_checker_ = false;
}

}  // namespace kvr
