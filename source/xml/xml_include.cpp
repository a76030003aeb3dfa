// Taking elements in from another document ("xi:include").
#include "xml/xml_node.h"
#include "xml/xml_reader.h"

namespace kvr {

// Resolving the href, loading the other document and copying the selected
// elements in is not written yet: until it is, an include element leaves no
// trace in the tree.
void XMLNode::process_include(const XMLNode& /*include*/, XMLParseContext& /*context*/) {}

}  // namespace kvr
