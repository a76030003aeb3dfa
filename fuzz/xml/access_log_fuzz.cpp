// Any bundle name and path through the access log of the virtual file
// system over a data folder on disk: the log lands in the data folder's
// "bundles" folder and nowhere else as one line, which, for a path of UTF-8
// text, reads back as XML naming the path as it was opened (normalised,
// control characters that XML cannot hold as "?") and the mode.
//
// Input: the bundle name up to the first line end, then the path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "script/interned_name.h"
#include "utility/files/Archive.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/utf8.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace {

namespace fs = std::filesystem;
using kvr::script::interned;

struct DataFolder {
    fs::path root;
    kvr::VirtualFileSystem files;
    DataFolder() {
        root = fs::temp_directory_path() / ("torvan_access_log_" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "bundles");
        files.mount_disk("/", root.string());
    }
    ~DataFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Names the property that failed, then stops.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "access log: %s\n", what);
    std::abort();
}

bool is_utf8(const std::string& text) {
    std::string again;
    char encoded[4];
    for (const char* at = text.data(); at < text.data() + text.size();) {
        std::int32_t code_point = 0;
        at = kvr::decode_utf8(at, text.data() + text.size(), code_point);
        again.append(encoded, kvr::encode_utf8(code_point, encoded));
    }
    return again == text;
}

DataFolder& folder() {
    static DataFolder instance;
    return instance;
}

}  // namespace

namespace fuzz::access_log {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::set_xml_rethrow(false);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\n');
    const std::string bundle = input.substr(0, end);
    const std::string path = end == std::string::npos ? std::string() : input.substr(end + 1);

    DataFolder& data_folder = folder();
    kvr::VirtualFileSystem& files = data_folder.files;
    files.set_bundle_name(bundle);
    files.set_access_logging(true);
    try {
        files.open(path, "r");
    } catch (const kvr::DiskError&) {
        // Paths the disk refuses (leaving the root, a folder) are logged too.
    }
    files.set_access_logging(false);

    // Nothing but the one log in the bundles folder.
    std::string log;
    std::vector<fs::path> logs;
    for (const auto& entry : fs::recursive_directory_iterator(data_folder.root)) {
        if (entry.is_directory()) {
            require(entry.path() == data_folder.root / "bundles", "a folder besides bundles");
            continue;
        }
        require(entry.path().parent_path() == data_folder.root / "bundles", "a file outside bundles");
        std::ifstream in(entry.path(), std::ios::binary);
        log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        logs.push_back(entry.path());
    }
    for (const fs::path& file : logs) fs::remove(file);
    // A log that cannot be opened drops its lines: the system's file names
    // end at a zero byte (a name that starts with one names the folder) and
    // have at most 255 bytes.
    const std::string& name = files.bundle_name();
    if (logs.empty() && (name.find('\0') != std::string::npos || name.size() + 4 > 255)) return 0;
    require(logs.size() == 1, "not one log");

    // Control characters other than tab and line ends have no form in XML.
    std::string expected = kvr::normalize_path(path);
    for (char& c : expected) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') c = '?';
    }

    // One line per open.
    require(!log.empty() && log.find('\n') == log.size() - 1, "not one line");

    // The log's readers take it as UTF-8, the paths' encoding, and know the
    // standard character references it writes for tabs and line ends; this
    // reader is told the encoding and takes the references as entities. A
    // path of bytes that are no UTF-8 has no form in such a file: it is
    // written as it is.
    if (!is_utf8(expected)) return 0;
    kvr::XMLParser document;
    document.entities()[kvr::script::idstring("#9")] = "\t";
    document.entities()[kvr::script::idstring("#10")] = "\n";
    document.entities()[kvr::script::idstring("#13")] = "\r";
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><log>" + log + "</log>";
    const bool parsed = document.parse_memory(text);
    if (!parsed) std::fprintf(stderr, "%s\n", log.c_str());
    require(parsed, "the log does not parse");
    auto line = document.root.children_begin(kvr::XMLNode::element);
    require(line != document.root.children_end(), "no line");
    const std::string* logged_path = (*line)->find_parameter(interned<"path">(), nullptr);
    const std::string* logged_mode = (*line)->find_parameter(interned<"flags">(), nullptr);
    require(logged_path != nullptr && *logged_path == expected, "another path");
    require(logged_mode != nullptr && *logged_mode == "r", "another mode");
    return 0;
}

}  // namespace fuzz::access_log
