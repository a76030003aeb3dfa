// XML documents: reading data files into trees of XMLNode.
//
// An XMLParser is one document: it owns its root node (by value) and the
// macro registry its text defines macros in. Loaders create one, call
// load_file (through the global virtual file system) or parse_memory, and
// walk `root`.
//
// The dialect: an optional byte-order mark; an optional XML declaration
// whose only effective pseudo-attribute is the encoding ("UTF-8" or
// "ISO-8859-1" in a file without a byte-order mark); at most one further
// "<!...>" declaration, skipped; one root element. Names are ASCII letters,
// digits, "_" and ":" (not starting with a digit or ":"); values are double-
// quoted (entities and macros replaced), single-quoted or unquoted (both
// taken as they stand). Character data, CDATA sections, comments and the
// five predefined entities; an unknown entity is kept as written and makes
// the parse answer false. Macros ("xdefine", "@name") are xml_macro.h's;
// "xi:include" elements are handed to XMLNode::process_include. Everything
// after the root element is ignored. Files may be UTF-8, ISO-8859-1, UTF-16
// or UTF-32 of either byte order; all are stored as UTF-8.
//
// Failures: parse errors are kvr::ErrorWithCStack "<archive name>
// (<line>): <text>"; the end of the bytes, a zero byte or an undecodable one
// end the input ("Unexpected end of file" where more was due), and elements
// nested deeper than XMLParseContext::max_element_depth raise "Elements nest
// too deep". An unreadable encoding raises "Archive <name> empty", "Error in
// archive <name>" or "Error in archive <name> EBCDIC not supported". While
// the process-wide switch xml_rethrow is on (the start state) they reach the
// caller, and the root keeps what was parsed; while it is off, the root is
// emptied and the load answers false.
//
// One thread per document. The switch is a plain process-wide flag.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "utility/idstring.h"
#include "xml/xml_node.h"

class Archive;

namespace kvr {

class XMLMacroRegistry;

void set_xml_rethrow(bool flag);
bool xml_rethrow_enabled();

// Calls the setter with the saved value when it goes.
class ScopedFlagRestore {
public:
    ScopedFlagRestore(bool saved, void (*setter)(bool)) : saved_(saved), setter_(setter) {}
    ScopedFlagRestore(const ScopedFlagRestore&) = delete;
    ScopedFlagRestore& operator=(const ScopedFlagRestore&) = delete;
    ~ScopedFlagRestore() { setter_(saved_); }

private:
    bool saved_;
    void (*setter_)(bool);
};

class XMLParser {
public:
    // The document element after a successful parse. Destroyed last.
    XMLNode root;

    XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;
    ~XMLParser();

    // Loads the file through the global virtual file system. False when it
    // cannot be opened, is empty, or failed to parse (see above).
    bool load_file(const std::string& path);
    // Parses a text the caller keeps alive during the call; the archive and
    // the nodes' source are named "#internal_file".
    bool parse_memory(std::string_view text);
    // Reads the archive's text into `root`. False for an empty archive, an
    // unknown entity (the root is still filled) or a caught failure.
    bool parse(Archive& archive);

    // The name as passed, and from its normalised form the directory (up to
    // and including the last '\\') and the rest.
    void set_file_name(const std::string& path);
    const std::string& file_name() const { return file_name_; }
    const std::string& directory() const { return directory_; }
    const std::string& file_part() const { return file_part_; }

    // Files taken in by includes, in normalised form, for the cache's
    // freshness.
    void add_included_file(const std::string& path);
    void add_included_files(const XMLParser& other);
    const std::set<std::string>& included_files() const { return included_files_; }
    void clear_included_files() { included_files_.clear(); }

    std::map<script::idstring, std::string>& entities() { return entities_; }
    XMLMacroRegistry& macros() { return *macros_; }
    // Makes the document use another's registry (an included document),
    // deleting its own.
    void share_macros(XMLMacroRegistry& registry);
    bool parse_text_only() const { return parse_text_only_; }
    void set_parse_text_only(bool flag) { parse_text_only_ = flag; }

private:
    // Steps of parse that may throw; the caller applies xml_rethrow.
    void parse_text(Archive& archive, bool& failed);

    std::map<script::idstring, std::string> entities_;
    XMLMacroRegistry* macros_;
    bool owns_macros_ = true;
    std::string directory_;
    std::string file_part_;
    std::string file_name_;
    bool parse_text_only_ = false;
    std::set<std::string> included_files_;
};

}  // namespace kvr
