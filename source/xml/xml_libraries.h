// The global libraries of the XML folder: "File", the scripts' file system.
#pragma once

namespace kvr::script {
class GlobalLibraries;
}  // namespace kvr::script

namespace kvr {

void offer_xml_libraries(script::GlobalLibraries& libraries);

}  // namespace kvr
