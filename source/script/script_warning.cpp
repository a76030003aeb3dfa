#include "script/script_warning.h"

#include <cstdio>

#include "script/registry.h"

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

}  // namespace kvr::script
