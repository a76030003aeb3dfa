// Warnings of what no reader took from a data file: an attribute that no
// reader looked up, an element that no reader looked into. A slip of a
// name ("radios" for "radius", <modle> for <model>) otherwise reads as if
// it were absent, in silence.
//
// Readers leave marks as they go (xml_node.h): looking a parameter up by
// name marks it (every typed reader does); looking into a node (a parameter
// lookup, its parameters, its children, its text) marks the node; a deep
// copy marks all it copies. A reader marks the rest itself: mark_read for
// an element whose presence alone says something, mark_tree_read for a
// subtree it hands on whole (to scripts, or to a reader that runs later).
//
// A loader makes a check before it reads a document and reports after:
//
//     XMLReadCheck check("SoundBank");
//     read_bank(document.root);
//     check.report(document.root);
//
// report walks the tree from the root, which the loader took, and warns
// with one line on standard error (script::warn) for each attribute of a
// read element that was not read and for each child element of a read
// element that was not read (nothing below such a child is looked at):
//
//     [SoundBank] data\sound\demo.xml(12): <sound> attribute "valume" is not read (did you mean "volume"?)
//     [UnitDatabase] data\units\u_slip.xml(3): <unit> element <modle> is not read (did you mean <model>?)
//
// in document order. The line is the element's (a document read from its
// binary cache has no lines: then the file alone). The name suggested is the
// nearest (utility/text/near_name.h) of those that readers asked of elements
// of the same name while the check was the thread's innermost, present or
// not, those read on such elements anywhere in the tree, and, for children,
// those named by know_children. Text, macro definitions and XML's own
// attributes ("xmlns", "xmlns:...", "xml:...") are never warned of.
//
// A check is the thread's innermost from its making to its end; checks
// nest (a level whose reading loads other files with checks of their own),
// and what readers ask goes to the innermost. One thread per check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;

class XMLReadCheck {
public:
    // `component` names the warnings' bracketed prefix.
    explicit XMLReadCheck(std::string_view component);
    ~XMLReadCheck();
    XMLReadCheck(const XMLReadCheck&) = delete;
    XMLReadCheck& operator=(const XMLReadCheck&) = delete;

    // Warns of what no reader took below `root`; answers the number of lines.
    std::size_t report(const XMLNode& root) const;

    // For a reader that matches its children's names against a table: the
    // names it knows below elements named `element`, as suggestions for an
    // unknown child where no element of the file shows the right one.
    static void know_children(script::idstring element, std::span<const script::idstring> names);
    // XMLNode::find_parameter's note of a name it did not find.
    static void note_asked(script::idstring element, script::idstring attribute);

private:
    // Calls visit(node, parent, parameter) in document order for each
    // attribute left unread (parent null) and each element (parameter ~0).
    template <class Visit>
    static void visit_unread(const XMLNode& root, Visit visit);

    static std::uint64_t key(script::idstring element, script::idstring name) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(element.id())) << 32 |
               static_cast<std::uint32_t>(name.id());
    }

    std::string component_;
    XMLReadCheck* outer_;
    // key(element, attribute) of what readers asked.
    std::unordered_set<std::uint64_t> asked_;
    // key(element, child) of what readers know.
    std::unordered_set<std::uint64_t> known_children_;
};

}  // namespace kvr
