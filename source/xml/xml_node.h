// The nodes of XML documents.
//
// Every data file is read into a tree of XMLNode objects (xml_parser.h) and
// consumed through the typed readers below. A node is an element (name,
// parameters, children), a run of character data, or a macro definition
// that stayed in the tree ("xdefine", xml_macro.h). The file format says
// attributes; the node says parameters.
//
// Ownership: a document owns its root by value, every node owns its
// children. Whoever keeps a node beyond its document's life takes a deep
// copy (copy constructor, assignment, add_child_copy) and owns it; only
// copies set `parent`. Nodes are also script objects (script/library_helper.h):
// their script members are registered in XMLNode::register_members.
//
// Readers leave marks (xml_read_check.h warns of what has none): looking a
// parameter up by name marks it; a look into a node's content (a parameter
// lookup, its parameters, its children, its text) marks the node; a deep
// copy marks everything it copies (the copy is handed on whole). Marks are
// not copied and live in mutable fields, so const readers set them.
//
// Nothing here raises an error: absent parameters answer false or a
// default, a read-only node ignores changes, a child index out of range
// answers null. Typed readers leave their output untouched when the
// parameter is absent. The number readers take a value only when it is
// wholly a finite number within the field's range (utility/text/
// number_reader.h: "7OO", "800x600", "nan" are refused), the hexadecimal
// reader one wholly of 32 bits ("ff00gg" is refused) and the colour reader
// one wholly in its forms ("1 nan 0" is refused); a refused value
// leaves the output untouched, answers false and says so on standard error
// (script::warn, component "XML", with the node's file and line), as does a
// boolean other than "true" or "false" or a word outside the choices.
//
// One thread at a time per tree; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"
#include "utility/text/number_reader.h"
#include "xml/xml_macro.h"

namespace kvr {

struct Color;
class XMLParser;
struct XMLParseContext;
struct XMLCacheCursor;
struct XMLCacheNames;
class XMLCacheTexts;
class XMLNodeIterator;
namespace script {
class ScriptMap;
class ScriptVector;
}  // namespace script

class XMLNode : public Class<XMLNode> {
public:
    using idstring = script::idstring;

    // Also bits: child iteration visits the kinds that share a bit with a mask.
    enum Kind : std::int32_t { none = 0, element = 1, text_node = 2, macro_definition = 4 };

    static constexpr std::uint32_t class_id = 0x14c37ef0;
    static constexpr std::string_view script_name = "XMLNode";
    // Values convert to nodes by the id, but a node answers no class id.
    static constexpr bool answers_class_id = false;

    // Walks the children whose kind shares a bit with the mask.
    class ChildIterator {
    public:
        ChildIterator(XMLNode* const* position, std::int32_t mask, const XMLNode* owner);

        XMLNode* operator*() const { return *position_; }
        XMLNode* operator->() const { return *position_; }
        ChildIterator& operator++();
        friend bool operator==(const ChildIterator& a, const ChildIterator& b) {
            return a.position_ == b.position_;
        }

    private:
        void skip();

        XMLNode* const* position_;
        std::int32_t mask_;
        const XMLNode* owner_;
    };

    XMLNode();
    // A deep copy; the copied children's `parent` is this node.
    XMLNode(const XMLNode& other);
    // Copies kind, name, parameters, read_only, text, line and source and
    // replaces the children by deep copies; not the macro, parent, document
    // or script identity.
    XMLNode& operator=(const XMLNode& other);
    ~XMLNode() override;

    // Lets go of every child: the children end at once (script values of
    // them read as destroyed) and are freed at the next safe point, as a
    // script may be inside a member of one of them.
    void destroy_children();
    // Unless read-only: no children (as destroy_children), kind none, empty
    // name, text and parameters (line, source and macro stay).
    void clear();
    // Appends a deep copy with this node's read-only flag on the whole copy.
    void add_child_copy(const XMLNode& node);
    void set_read_only(bool flag);
    void set_name(idstring name);

    // "#text" for a text node.
    idstring name_id() const;
    const std::string& name() const { return name_id().text(); }
    std::int32_t num_children() const {
        read_ = true;
        return static_cast<std::int32_t>(children_.size());
    }
    // Any kind; null out of range.
    XMLNode* child(std::int32_t index) const;
    ChildIterator children_begin(std::int32_t mask) const;
    ChildIterator children_end() const;
    // The character data below this node, in document order.
    std::string collect_text() const;
    std::string source_file() const { return source_.text(); }
    // source + "(" + line + ")", for loaders' messages.
    std::string location_text() const;

    bool has_parameter_id(idstring name) const;
    // The value, or `fallback` when absent.
    const std::string* find_parameter(idstring name, const std::string* fallback) const;
    bool has_parameter(const std::string& name) const;
    // The value, or the empty text when absent.
    const std::string& parameter(const std::string& name) const;
    // Sets or replaces; a new name goes last. Ignores read_only (the parser
    // checks it).
    void set_parameter(idstring name, std::string value);
    // Appends without looking for the name (the cache reader keeps what the
    // cache holds).
    void append_parameter(idstring name, std::string value) { parameters_.emplace_back(name, std::move(value)); }

    // The typed readers: false when the parameter is absent or its value is
    // refused (output untouched either way).
    bool read_string(std::string& out, idstring name) const;
    // A whole number within the range ("3", "1e3"; not "1.5" or "3px").
    bool read_int(std::int32_t& out, idstring name, NumberRange<std::int32_t> range = {}) const;
    bool read_long(std::int32_t& out, idstring name) const;  // as read_int (32-bit)
    bool read_hex(std::uint32_t& out, idstring name) const;  // sscanf "%x"; no match leaves out
    bool read_float(float& out, idstring name, NumberRange<float> range = {}) const;
    bool read_bool(bool& out, idstring name) const;  // exactly "true"
    bool read_id(idstring& out, idstring name) const;
    // One or two numbers apart by white space; one number stands for both.
    bool read_vector2(float& x, float& y, idstring name) const;
    // One to three numbers apart by white space; components not given keep
    // their values.
    bool read_vector3(Vector3& out, idstring name) const;
    bool read_color_attribute(Color& out, idstring name) const;  // no colour names
    bool get_color(std::uint32_t& argb, idstring name) const;
    idstring parameter_id(idstring name, idstring fallback) const;

    // The value compared with `names` (ended by an empty text, which matches
    // an empty value); on a match the value at the same index of `values` is
    // stored. No match: false, output untouched, and a warning.
    template <class T>
    bool read_choice(T& out, idstring name, const char* const* names, const T* values) const {
        const std::string* value = find_parameter(name, nullptr);
        if (value == nullptr) return false;
        for (std::size_t i = 0;; ++i) {
            if (*value == names[i]) {
                out = values[i];
                return true;
            }
            if (names[i][0] == '\0') break;
        }
        std::string words;
        for (std::size_t i = 0; names[i][0] != '\0'; ++i) words += (i == 0 ? "" : ", ") + std::string(names[i]);
        warn_unread(name, *value, "is none of " + words + "; it is ignored");
        return false;
    }
    // The interned value compared with `ids` (ended by the id 0, which takes
    // no part in the comparison).
    template <class T>
    bool read_enum(T& out, idstring name, const idstring* ids, const T* values) const {
        const std::string* value = find_parameter(name, nullptr);
        if (value == nullptr) return false;
        const idstring id(*value);
        for (std::size_t i = 0; !ids[i].empty(); ++i) {
            if (ids[i] == id) {
                out = values[i];
                return true;
            }
        }
        std::string words;
        for (std::size_t i = 0; !ids[i].empty(); ++i) words += (i == 0 ? "" : ", ") + ids[i].text();
        warn_unread(name, *value, "is none of " + words + "; it is ignored");
        return false;
    }
    // The warning of the typed readers: "<name>="<value>" <what>", with the
    // node's file and line (the calling script's, for a node of no file).
    void warn_unread(idstring name, const std::string& value, const std::string& what) const;

    // For a reader that needs `name` and finds it absent: the name of an
    // attribute that no reader took and that is a slip of `name`
    // (utility/text/near_name.h), marked read, as the absence is said with
    // it (data_mistakes.h); empty when none is near.
    idstring take_near_unread_parameter(idstring name) const;

    // What readers took (see above). mark_read: a reader takes the element
    // as it stands (one whose presence alone says something). mark_tree_read:
    // the node, its parameters and everything below, for a subtree handed
    // on whole (to scripts, to a reader that runs later).
    void mark_read() const { read_ = true; }
    void mark_tree_read() const;
    bool was_read() const { return read_; }
    // Parameters past the 64th always answer true.
    bool parameter_was_read(std::size_t index) const {
        return index >= 64 || (read_parameters_ >> index & 1) != 0;
    }

    // Reads an element starting at "<" into this node (xml_parser.cpp).
    void parse(XMLParseContext& context);
    // Takes in what an "xi:include" child names; the include element is
    // deleted by the caller afterwards (xml_include.cpp). An include that
    // leads back to a document being parsed, or an "xpointer" fragment too
    // short to hold "xpointer()", raises a parse error.
    void process_include(const XMLNode& include, XMLParseContext& context);
    // On the root of a document: appends the nodes that an XPointer-style
    // path selects ("/root/a/*"; "*" matches any name; elements and macro
    // definitions only). A path not starting with "/" or whose first step is
    // not the root's name selects nothing.
    void select_path(const std::string& path, std::vector<const XMLNode*>& selected) const;

    // The binary cache's halves (xml_cache.cpp): the node records, adding
    // their texts to the table, and reading them back (throws
    // std::range_error for a record that does not hold together).
    // An element's record holds its line; a version 3 cache's elements
    // take theirs from the table after the records (XMLCacheNames).
    void write_binary(std::string& out, XMLCacheTexts& texts) const;
    void read_binary(XMLCacheCursor& cursor, idstring source, XMLCacheNames& names, int depth);

    // Script object.
    // A document made for scripts ends with its root's last script value.
    void on_unregistered() override;
    // Ends a tree that its owner lets go of while scripts may be inside a
    // member of one of its nodes: every node is retired now (script values
    // read void) and the memory goes at the safe point. Null does nothing.
    static void dispose_tree(std::unique_ptr<XMLNode> root);
    static void register_members(script::MemberSet& set);
    // Script members that have no native counterpart (xml_node_members.cpp).
    script::ScriptMap* script_parameter_map() const;
    void script_for_each(const std::string& name, script::ScriptValue function) const;
    script::ScriptVector* script_children() const;
    XMLNodeIterator* script_iterator();

    // The fields, read and written as they are: the parser, the binary cache
    // and the include code fill nodes through these.
    Kind kind() const { return kind_; }
    void set_kind(Kind kind) { kind_ = kind; }
    std::int32_t line() const { return line_; }
    void set_line(std::int32_t line) { line_ = line; }
    idstring raw_name() const { return name_; }
    const std::string& text() const { return text_; }
    void set_text(std::string text) { text_ = std::move(text); }
    // An empty macro for nodes that define none.
    const XMLMacro& macro() const { return macro_ ? *macro_ : no_macro; }
    void set_macro(const XMLMacro& macro) { macro_ = std::make_unique<XMLMacro>(macro); }
    // A reader that walks them takes them all (marks them read).
    const std::vector<std::pair<idstring, std::string>>& parameters() const {
        read_ = true;
        read_parameters_ = ~std::uint64_t{0};
        return parameters_;
    }
    void clear_parameters() { parameters_.clear(); }
    const std::vector<XMLNode*>& children() const {
        read_ = true;
        return children_;
    }
    // Takes ownership; `parent` is not set.
    void append_child(XMLNode* node) { children_.push_back(node); }
    XMLNode* parent() const { return parent_; }
    bool read_only() const { return read_only_; }
    const std::string& source() const { return source_.text(); }
    void set_source(const std::string& source) { source_ = idstring(source); }
    XMLParser* owned_document() const { return owned_document_; }
    void set_owned_document(XMLParser* document) { owned_document_ = document; }

private:
    // Up to `most` numbers apart by white space into `out`, their count in
    // `count`; false, with the warning, when absent or any is refused.
    bool read_floats(float* out, std::size_t most, idstring name, std::size_t& count) const;
    // Retires this node and every node below it.
    void retire_tree();
    // Copies `other`'s fields and children; children are copied before this
    // node's are deleted, so `other` may be one of them.
    void assign(const XMLNode& other);
    // Takes the fields assign copies and the children from `other` (not one
    // of this node's), leaving it without children.
    void take(XMLNode& other);

    static const XMLMacro no_macro;

    friend class XMLReadCheck;

    // Documents hold many nodes (a 5 MB level, about a hundred thousand), so
    // what few nodes use lies outside them: the macro of a definition, and
    // the file name, interned once for all nodes of a file.
    Kind kind_ = none;
    std::int32_t line_ = 0;
    idstring name_;
    std::string text_;
    std::unique_ptr<XMLMacro> macro_;
    std::vector<std::pair<idstring, std::string>> parameters_;
    std::vector<XMLNode*> children_;
    XMLNode* parent_ = nullptr;
    bool read_only_ = false;
    mutable bool read_ = false;
    idstring source_;
    // Bit i: parameter i was looked up.
    mutable std::uint64_t read_parameters_ = 0;
    XMLParser* owned_document_ = nullptr;
};

}  // namespace kvr
