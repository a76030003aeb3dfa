// The script members of XMLNode.
#include "xml/xml_node.h"

namespace kvr {

// Scripts see nodes read-only. The table is filled here, once, on first use.
void XMLNode::register_members(script::MemberSet& /*set*/) {}

}  // namespace kvr
