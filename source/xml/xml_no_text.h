// The error of an XML file that holds no text: empty, shorter than any XML
// text, or only zero bytes (what a write cut short leaves). A caller that can
// go without the file, as without one that is missing, catches it apart
// from the parse errors that still end its load.
#pragma once

#include "utility/system/error.h"

namespace kvr {

class XMLNoText : public ErrorWithCStack {
public:
    using ErrorWithCStack::ErrorWithCStack;
};

}  // namespace kvr
