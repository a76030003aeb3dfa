#include "utility/system/platform_layer.h"

#include <stdexcept>
#include <string>

namespace kvr::platform {

void throw_not_installed(const char* name) {
    throw std::logic_error(std::string("[Platform] No ") + name + " installed");
}

}  // namespace kvr::platform
