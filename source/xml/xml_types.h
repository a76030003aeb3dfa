// The XML library's registration (script/registry.h): XML nodes and their
// iterators, script files and the "File" library (xml_libraries.h).
#pragma once

namespace kvr {

class Registry;

void register_xml_types(Registry& registry);

}  // namespace kvr
