#include "script/making.h"

#include <string>

#include "script/script_error.h"

namespace kvr::script {

void MakingFlag::refuse(std::string_view component, std::string_view member, std::string_view making) const {
    if (!under_way_) return;
    throw TSError("[" + std::string(component) + "] " + std::string(member) + ": " + std::string(making));
}

}  // namespace kvr::script
