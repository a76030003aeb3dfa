#include "xml/xml_types.h"

#include "script/interned_name.h"
#include "script/registry.h"
#include "xml/script_file.h"
#include "xml/xml_libraries.h"
#include "xml/xml_node.h"
#include "xml/xml_node_iterator.h"

namespace kvr {

void register_xml_types(Registry& registry) {
    registry.add_class<ScriptFile>();
    registry.add_class<NullScriptFile>();
    // Compared by ScriptFile::printf.
    script::interned<"format">();
    registry.add_class<ScriptFileSystem>();
    registry.add_class<XMLNode>();
    registry.add_class<XMLNodeIterator>();
    registry.add_libraries(&offer_xml_libraries);
}

}  // namespace kvr
