#include "xml/script_file.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "script/script_warning.h"
#include "utility/files/file_system.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr {

namespace {

VirtualFileSystem& files() { return VirtualFileSystem::instance(); }

// The file system's answer, or the fallback when the system refuses.
template <class Question, class Answer>
Answer unless_disk_error(Question&& question, Answer fallback) {
    try {
        return question();
    } catch (const DiskError&) {
        return fallback;
    }
}

void write_text(Archive& archive, const std::string& text) {
    // One write, as long as a 32-bit count carries it.
    archive.checked_write(text.data(), static_cast<std::uint32_t>(text.size()));
}

}  // namespace

// ScriptFile.

void ScriptFile::close() { delete this; }

void ScriptFile::puts(const std::string& text) { archive_.write_line(text); }

std::string ScriptFile::gets() {
    std::string line;
    archive_.read_line(line);
    return line;
}

bool ScriptFile::at_end() const { return archive_.position() >= archive_.size(); }

std::string ScriptFile::read() {
    const std::int64_t left = std::max<std::int64_t>(archive_.size() - archive_.position(), 0);
    std::string text(static_cast<std::size_t>(left), '\0');
    // A read carries at most a 32-bit count: steps until the rest is in or
    // the store delivers less than asked.
    std::size_t done = 0;
    while (done < text.size()) {
        const auto step = static_cast<std::uint32_t>(std::min<std::size_t>(text.size() - done, 0xFFFF'FFFF));
        const std::uint32_t got = archive_.checked_read(text.data() + done, step);
        done += got;
        if (got < step) break;
    }
    text.resize(done);
    return text;
}

void ScriptFile::write(const std::string& text) { write_text(archive_, text); }

void ScriptFile::print(const script::ArgumentList& arguments) {
    for (const script::ScriptValue& value : arguments) write_text(archive_, value.to_string());
}

void ScriptFile::printf(const script::ArgumentList& arguments) {
    if (arguments.empty()) return;
    script::ArgumentList rest(arguments.begin() + 1, arguments.end());
    const script::ScriptValue text = arguments.front().call_method(script::interned<"format">(), rest);
    write_text(archive_, text.to_string());
}

// NullScriptFile.

// ScriptFileSystem.

script::ScriptValue ScriptFileSystem::open(const std::string& path, const std::string& mode) {
    script::LibraryHelper* file = nullptr;
    // A file read that is not there is at its end, without a word (a probe);
    // one written that cannot be made would lose what is printed to it.
    const bool writes = !OpenMode::parse(mode).is_read();
    std::string refused;
    try {
        Archive archive = files().open(path, mode);
        if (writes && archive.store() == nullptr) refused = "the file cannot be made there";
        file = new ScriptFile(std::move(archive));
    } catch (const DiskError& error) {
        const std::string folder = path_directory(path);
        // A path the file system refuses (one that leaves the data folder)
        // is said in its words.
        const bool no_folder = folder.size() > 1 && folder.find("..") == std::string::npos &&
                               !unless_disk_error([&] { return files().is_dir(folder); }, false);
        refused = no_folder ? "its folder " + folder + " does not exist" + did_you_mean_path(folder, true)
                            : error_text(error);
        file = new NullScriptFile;
    }
    if (writes && !refused.empty())
        script::warn("File", "The file \"" + path + "\" is not opened for writing (\"" + mode +
                                 "\"): " + refused + "; what is written to it is lost");
    return script::ScriptValue::from_object(file);
}

void ScriptFileSystem::close(script::ScriptValue file) {
    if (void* const part = file.cast_to(ScriptFile::class_id)) {
        delete static_cast<ScriptFile*>(static_cast<script::ScriptInterface*>(part));
    }
}

bool ScriptFileSystem::exists(const std::string& path) {
    return unless_disk_error([&] { return files().exists(path); }, false);
}

bool ScriptFileSystem::is_dir(const std::string& path) {
    return unless_disk_error([&] { return files().is_dir(path); }, false);
}

std::string ScriptFileSystem::system_path(const std::string& path) {
    return unless_disk_error([&] { return files().system_path(path); }, std::string());
}

std::string ScriptFileSystem::full_path(const std::string& path) { return files().full_path(path); }

script::ScriptVector* ScriptFileSystem::list(const std::string& directory, const std::string& patterns,
                                             bool directories) {
    std::vector<std::string> names;
    files().list(names, directory, patterns, directories);
    auto result = std::make_unique<script::ScriptVector>(true);
    for (std::string& name : names) result->push_back(script::ScriptValue::from_string(std::move(name)));
    return result.release();
}

XMLNode* ScriptFileSystem::parse_xml(const std::string& path) {
    auto document = std::make_unique<XMLParser>();
    // A folder is no file: its open would fail with the system's words and
    // the reader's place in the engine's source.
    if (unless_disk_error([&] { return files().is_dir(path); }, false)) {
        script::warn("File", "parse_xml: \"" + path + "\" is a folder, not an XML file; the node is empty");
    } else if (!document->load_file(path) && !unless_disk_error([&] { return files().exists(path); }, false))
        script::warn("File",
                     "parse_xml: No file \"" + path + "\"; the node is empty" + did_you_mean_path(path));
    document->root.set_owned_document(document.get());
    return &document.release()->root;
}

bool ScriptFileSystem::make_dir(const std::string& path) {
    return unless_disk_error([&] { return files().make_dir(path); }, false);
}

bool ScriptFileSystem::delete_file(const std::string& path) {
    // An empty path (a void argument) or "/" names the root: everything the
    // game has would go.
    if (path.find_first_not_of("/\\. ") == std::string::npos) {
        script::warn("File",
                     "delete_file: the path \"" + path +
                         "\" names the root of the file system, the whole data folder; nothing is deleted");
        return false;
    }
    VirtualFileSystem& vfs = files();
    // A link is removed itself: following it would delete what it points to.
    if (!vfs.is_dir(path) || vfs.is_link(path)) return vfs.remove(path);
    std::vector<std::string> names;
    vfs.list(names, path, "*.*", true);
    vfs.list(names, path, "*.*", false);
    for (const std::string& name : names) delete_file(path + "/" + name);
    return vfs.remove(path);
}

bool ScriptFileSystem::can_write_to(const std::string& path) {
    try {
        std::string probe = path;
        bool existed = files().exists(probe);
        if (existed && files().is_dir(probe)) {
            probe += "/__irwk_test_file.txt";
            existed = false;
        }
        // No writable file system covers the path: nothing could be written.
        if (files().open(probe, "a").store() == nullptr) return false;
        if (!existed) delete_file(probe);
        return true;
    } catch (const DiskError&) {
        return false;
    }
}

}  // namespace kvr
