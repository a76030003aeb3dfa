#include "xml/xml_libraries.h"

#include <memory>

#include "script/global_libraries.h"
#include "xml/script_file.h"

namespace kvr {

void offer_xml_libraries(script::GlobalLibraries& libraries) {
    libraries.offer("File", libraries.keep(std::make_unique<ScriptFileSystem>()));
}

}  // namespace kvr
