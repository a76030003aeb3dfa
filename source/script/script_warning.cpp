#include "script/script_warning.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include "script/library_helper.h"
#include "script/object_handle_table.h"
#include "script/registry.h"
#include "script/string_class.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/near_name.h"

namespace kvr::script {

std::string calling_position() {
    const ScriptPosition& position = Registry::instance().handlers<ScriptPosition>();
    return position.calling != nullptr ? position.calling() : std::string();
}

std::string warning_text(std::string_view component, std::string_view text, const std::string& where) {
    std::string line = "[" + std::string(component) + "] ";
    if (!where.empty()) line += where + ": ";
    line += text;
    return line;
}

void warn(std::string_view component, std::string_view text, const std::string& where) {
    const std::string line = warning_text(component, text, where) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void warn_once(std::string_view component, std::string_view text, const std::string& where) {
    const std::string line = warning_text(component, text, where);
    static std::set<std::string> said;
    if (!said.insert(line).second) return;
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void say_not_found(std::string_view component, std::string_view member, std::string_view kind,
                   std::string_view name, std::string_view owner, const std::vector<std::string_view>& known,
                   std::string_view consequence) {
    std::string text = std::string(member) + ": No " + std::string(kind) + " \"" + std::string(name) + "\"";
    if (!owner.empty()) text += " in " + std::string(owner);
    text += "; " + std::string(consequence) + did_you_mean(name, known);
    warn_once(component, text);
}

bool refuse_text_for_function(const ScriptValue& function, std::string_view member,
                              std::string_view consequence) {
    // A number, a flag or a vector calls nothing either: kept, it would end
    // the run where it is called, far from the line that gave it.
    const std::string kind = function.type_name();
    if (kind == "<number>" || kind == "<boolean>" || kind == "<vector3>" || kind == "<rotation>" ||
        kind == "<polar>") {
        warn("Script", std::string(member) + ": the function is given as the " +
                           kind.substr(1, kind.size() - 2) + " " + function.to_string() +
                           ", which calls nothing; " + std::string(consequence));
        return true;
    }
    if (is_deleted_object(function)) {
        warn("Script", std::string(member) +
                           ": the function is given as a deleted object, which calls nothing; " +
                           std::string(consequence));
        return true;
    }
    // A native object that only refuses calls (a vector, a unit) would be
    // refused at its time, far from here.
    if (function.is(LibraryHelper::cpp_class())) {
        const LibraryHelper* const object =
            ObjectHandleTable::instance().object(static_cast<std::int32_t>(function.payload()));
        if (object != nullptr && !object->answers_calls()) {
            warn("Script", std::string(member) + ": the function is given as an object " +
                               object->description() + ", which calls nothing; " + std::string(consequence));
            return true;
        }
    }
    if (!function.is(ClassString::instance())) return false;
    warn("Script", std::string(member) + ": the function is given as the text \"" + function.to_string() +
                       "\", which calls nothing (name the function without quotes); " +
                       std::string(consequence));
    return true;
}

void warn_cache_without_source(std::string_view component, const std::string& cache,
                               const std::string& source) {
    VirtualFileSystem& files = VirtualFileSystem::instance();
    const std::string extension = path_extension(path_file_name(source));
    if (extension.empty()) return;
    const std::string name = path_file_name(source);
    std::vector<std::string> others;
    try {
        files.list(others, source.substr(0, source.size() - name.size()), "*." + extension, false);
    } catch (const std::exception&) {
        return;
    }
    if (others.empty()) return;
    // Keyed by where the cache lies, so that two data folders mounted in
    // turn each say theirs.
    std::string key = files.system_path(cache);
    if (key.empty()) key = normalize_path(cache);
    static std::mutex guard;
    static std::set<std::string> said;
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (!said.insert(key).second) return;
    }
    warn(component, cache + ": its source " + source + " is gone; the cache's content is used (delete " +
                        path_file_name(cache) + " if the source was removed on purpose)");
}

}  // namespace kvr::script
