// Script folders: dotted import names onto a folder's tree of scripts.
#include <string_view>

#include "script/combined_library.h"
#include "script/language/script_rte.h"
#include "script/language/script_vm.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/ascii.h"
#include "utility/text/near_name.h"

namespace kvr::script {

namespace {

// Deeper trees come only from mounts that show a folder inside itself.
constexpr int max_folder_depth = 32;

// The folder's scripts (file names cut at their last '.') and, under the
// names no script has, its sub-folders. Links to folders are not followed,
// and folders whose names hold a '.' are left out: no dotted name can
// reach them.
void scan(const std::string& folder, ScriptRTE::FolderTree& tree, int depth) {
    VirtualFileSystem& files = VirtualFileSystem::instance();
    std::vector<std::string> names;
    files.list(names, folder, "*.tsf;*.txe", false);
    for (const std::string& name : names) tree.entries.try_emplace(remove_extension(name));
    if (depth >= max_folder_depth) return;
    names.clear();
    files.list(names, folder, "*", true);
    for (const std::string& name : names) {
        if (name.find('.') != std::string::npos || tree.entries.count(name) != 0) continue;
        const std::string path = folder + name + "\\";
        if (files.is_link(folder + name)) continue;
        auto subtree = std::make_unique<ScriptRTE::FolderTree>();
        scan(path, *subtree, depth + 1);
        tree.entries.emplace(name, std::move(subtree));
    }
}

}  // namespace

const ScriptRTE::FolderTree& ScriptRTE::folder_tree(const std::string& folder) {
    const std::string key = ascii_lower(folder);
    auto found = folder_trees_.find(key);
    if (found == folder_trees_.end()) {
        auto tree = std::make_unique<FolderTree>();
        scan(folder, *tree, 0);
        found = folder_trees_.emplace(key, std::move(tree)).first;
    }
    return *found->second;
}

ScriptRTE::DirectoryLibrary::DirectoryLibrary(ScriptRTE& environment, const std::string& folder,
                                              Library* parent)
    : environment_(&environment),
      folder_(normalize_path(folder, true, false)),
      scope_(std::make_unique<UnionLibrary>()) {
    scope_->add_library(this);
    scope_->add_library(parent);
}

ScriptRTE::DirectoryLibrary::~DirectoryLibrary() {
    for (auto& [path, loaded] : scripts_) {
        loaded.machine.reset();
        environment_->release_program(loaded.program);
    }
    scripts_.clear();
}

ScriptRTE::DirectoryLibrary::Found ScriptRTE::DirectoryLibrary::find_script(const std::string& name) {
    Found result;
    std::string rest = name;
    const FolderTree* tree = &environment_->folder_tree(folder_);
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string part = ascii_lower(rest.substr(0, dot));
        rest = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
        result.path += (result.path.empty() ? "" : "\\") + part;
        const auto entry = tree->entries.find(part);
        if (entry == tree->entries.end()) return {};
        if (!entry->second) {
            result.found = true;
            result.rest = rest;
            return result;
        }
        // A folder alone is not importable.
        tree = entry->second.get();
    }
    return {};
}

bool ScriptRTE::DirectoryLibrary::has_member(idstring member) { return find_script(member.text()).found; }

void ScriptRTE::DirectoryLibrary::member_names(std::vector<std::string>& names) {
    // Bounded: a slip is compared with the names of a few folders' depth.
    constexpr int deepest = 8;
    const auto walk = [&names](const auto& self, const FolderTree& tree, const std::string& prefix,
                               int depth) -> void {
        for (const auto& [name, subtree] : tree.entries) {
            if (!subtree) {
                names.push_back(prefix + name);
            } else if (depth < deepest) {
                self(self, *subtree, prefix + name + ".", depth + 1);
            }
        }
    };
    walk(walk, environment_->folder_tree(folder_), std::string(), 0);
}

ScriptValue ScriptRTE::DirectoryLibrary::get_member(idstring member) {
    const std::string name = member.text();
    const Found found = find_script(name);
    if (!found.found) throw TSError("Script error: Cant find object to import (" + name + ")");

    auto loaded = scripts_.find(found.path);
    if (loaded == scripts_.end()) {
        std::int32_t program = -1;
        try {
            program = environment_->compile_or_load(folder_ + found.path);
        } catch (const Error& error) {
            if (environment_->failed_imports_.empty()) throw;
            throw Error(environment_->with_failed_imports(error.what(), *scope_));
        }
        environment_->add_program_ref(program);
        // Entered before its code runs, so that a script importing the one
        // that imports it meets the machine instead of loading it again.
        loaded =
            scripts_.emplace(found.path, Loaded{std::make_unique<ScriptVM>(scope_.get()), program}).first;
        // A failed load leaves nothing behind: the next import tries again.
        auto forget = [&] {
            const auto entry = scripts_.find(found.path);
            if (entry != scripts_.end()) {
                entry->second.machine.reset();
                scripts_.erase(entry);
            }
            environment_->release_program(program);
        };
        try {
            const ScriptRTE::Program& code = environment_->programs_[static_cast<std::size_t>(program)];
            loaded->second.machine->start(code.code.get(), code.code_size);
        } catch (const VMError& error) {
            const std::string text = environment_->format_error(error);
            forget();
            throw Error(text);
        } catch (...) {
            forget();
            throw;
        }
        loaded = scripts_.find(found.path);
    }
    ScriptVM& machine = *loaded->second.machine;
    if (found.rest.empty()) return machine.to_value();
    const idstring rest(found.rest);
    if (!machine.has_member(rest)) {
        // The script is there; the slip is in its member.
        const std::string script = name.substr(0, name.size() - found.rest.size());
        std::vector<std::string> names;
        for (const std::string& function : machine.function_names()) names.push_back(script + function);
        const std::vector<std::string_view> candidates(names.begin(), names.end());
        throw TSError("Script error: Cant find object to import (" + name + ")" +
                      did_you_mean(name, candidates));
    }
    return machine.get_member(rest);
}

void ScriptRTE::DirectoryLibrary::collect_classes(std::vector<ClassRecord>& records) {
    for (auto& [path, loaded] : scripts_) loaded.machine->collect_classes(records);
}

}  // namespace kvr::script
