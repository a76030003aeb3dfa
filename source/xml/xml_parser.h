// XML documents: reading data files into trees of XMLNode.
//
// An XMLParser is one document: it owns its root node (by value) and the
// macro registry its text defines macros in. Loaders create one, call
// load_file (through the global virtual file system) or parse_memory, and
// walk `root`.
//
// The dialect: an optional byte-order mark; an optional XML declaration
// whose only effective pseudo-attribute is the encoding (in a file without a
// byte-order mark: "UTF-8", "ISO-8859-1" or "US-ASCII", in any case, or an
// alias such as "UTF8" or "latin1"; a file that names none is UTF-8 when
// its bytes are, else ISO-8859-1); at most one further
// "<!...>" declaration, skipped; one root element. Names are ASCII letters,
// digits, "_" and ":" (not starting with a digit or ":"); values are double-
// quoted (entities and macros replaced), single-quoted or unquoted (both
// taken as they stand). Character data, CDATA sections, comments (one
// holding "--" is warned of) and the five predefined entities and numeric
// character references; an unknown entity, or a reference to no character
// that XML allows, is kept as written and makes the parse answer false. Macros ("xdefine", "@name") are
// xml_macro.h's; "xi:include" elements are handed to XMLNode::process_include. Everything after the root
// element is ignored. Files may be UTF-8, ISO-8859-1, UTF-16 or UTF-32 of either byte order; all are stored
// as UTF-8.
//
// Failures: parse errors are kvr::ErrorWithCStack "<archive name>
// (<line>): <text>"; the end of the bytes, a zero byte or an undecodable one
// end the input ("Unexpected end of file" where more was due), elements
// nested deeper than XMLParseContext::max_element_depth raise "Elements nest
// too deep", and an include tree past its IncludeWork raises "Includes
// expand beyond N bytes of work (<included path>)". An unreadable encoding raises "Archive <name> empty",
// "Archive <name> holds only zero bytes", "Error in archive <name>: ..." or "Error in archive <name> EBCDIC
// not supported"; the first two are kvr::XMLNoText (xml_no_text.h). While the process-wide switch
// xml_rethrow is on (the start state) they reach the caller,
// and the root keeps what was parsed; while it is off, the root is emptied and the load answers false.
//
// Binary caches: load_file reads "<file>.bin" instead of the text while the
// text's size and time, and those of every file it included that is still
// there, are those the cache records (file_stamp.h: any difference, an older
// time too, makes it stale); a cache without text is read as it is. A
// cache older than version 5 records none: while its text is there, the
// text is read (and the cache written again). After parsing a text, load_file
// writes that cache while the process-wide switch xml_cache_writing is on
// (off at start), through the file writer (file_writer.h), so a reader never
// sees half a cache. A cache that fails to read is replaced by the text when
// there is one; without text the load fails with "[XMLParser] Cannot read
// binary cache <path>: <reason>" (or answers false while xml_rethrow is
// off). Documents loaded for an include are always parsed from their text.
// Layout (u32 little-endian numbers, texts with a zero byte): "XML",
// version byte 5 (cache_format_version), the text's record (16 bytes), the
// name table (archive_name_table.h), the root's node record (an element's
// holds its kind, line, name, parameters and children), the count of the
// included paths and each one's text and record.
//
// One thread per document. The switches are plain process-wide flags.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "utility/files/file_stamp.h"
#include "utility/text/idstring.h"
#include "xml/xml_node.h"

class Archive;

namespace kvr {

class XMLMacroRegistry;

void set_xml_rethrow(bool flag);
bool xml_rethrow_enabled();

// Whether parsed texts get binary caches; the application sets it from its
// settings.
extern bool xml_cache_writing;
void set_xml_cache_writing(bool flag);
bool xml_cache_writing_enabled();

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

// Turns cache writing off for its scope (a settings file that must never
// get a cache) and restores the saved state on every way out.
class XMLCacheWritingGuard {
public:
    XMLCacheWritingGuard() : saved_(xml_cache_writing) { xml_cache_writing = false; }
    XMLCacheWritingGuard(const XMLCacheWritingGuard&) = delete;
    XMLCacheWritingGuard& operator=(const XMLCacheWritingGuard&) = delete;
    ~XMLCacheWritingGuard() { xml_cache_writing = saved_; }

private:
    bool saved_;
};

class XMLParser {
public:
    // Version 2 has version 1's layout; its texts are read as they are
    // written (a file of UTF-8 bytes without a declared encoding as UTF-8).
    // Version 3 adds the elements' lines, so that messages about a document
    // read from its cache name the line as they do after a parse: a table
    // after the records. Version 4 moves each element's line into its
    // record, which the reader fills as it makes the element. Older caches
    // are still read (before version 3 their lines are 0), but for a
    // version 1 cache holding text beyond ASCII while its text file is
    // there: that file is parsed again.
    // Version 5 records what the cache was made from: the text's size and
    // time, and each included file's.
    static constexpr std::int32_t cache_format_version = 5;
    static constexpr std::int32_t stamped_cache_format_version = 5;
    static constexpr std::int32_t record_lines_cache_format_version = 4;
    static constexpr std::int32_t lines_cache_format_version = 3;
    static constexpr std::int32_t first_cache_format_version = 1;

    // The document element after a successful parse. Destroyed last.
    XMLNode root;

    XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;
    ~XMLParser();

    // Loads the file, or its fresh binary cache, through the global virtual
    // file system. False when neither can be read, or it failed to parse
    // (see above); a file of no bytes fails as a parse does, "Archive <name>
    // empty (0 bytes)" (what a write cut short leaves, said as such).
    bool load_file(const std::string& path);
    // Parses a text the caller keeps alive during the call; the archive and
    // the nodes' source are named "#internal_file".
    bool parse_memory(std::string_view text);
    // Reads the archive's text into `root`. False for an empty archive, an
    // unknown entity (the root is still filled) or a caught failure.
    bool parse(Archive& archive);

    // The archive's format version: 0 when it holds fewer than 4 bytes, the
    // fourth byte (signed) after "XML", else -1. The position goes back to 0.
    static std::int32_t cache_version(Archive& archive);
    // The whole tree and included paths as a cache.
    void write_cache(Archive& archive) const;
    // Reads a cache whose header was checked. A cache that does not hold
    // together (cut short, an index or count beyond the table or the file,
    // an unknown node kind, nesting deeper than the text parser allows)
    // empties the root and answers false, or throws while xml_rethrow is on.
    bool read_cache(Archive& archive);

    // An include's href against this document's directory: a leading
    // separator starts at the root, each leading ".." goes up one folder (no
    // further than the root); a "#fragment" is kept as written.
    std::string resolve_include_path(const std::string& href) const;

    // The name as passed, and from its normalised form the directory (up to
    // and including the last '\\') and the rest.
    void set_file_name(const std::string& path);
    const std::string& file_name() const { return file_name_; }
    const std::string& directory() const { return directory_; }
    const std::string& file_part() const { return file_part_; }

    // Files taken in by includes, in normalised form, for the cache's
    // freshness, with their size and time as read (none: not known).
    void add_included_file(const std::string& path, const FileStamp& stamp = {});
    // Takes in what an included document read: its files and its bytes.
    void add_included_files(const XMLParser& other);
    const std::set<std::string>& included_files() const { return included_files_; }
    void clear_included_files() {
        included_files_.clear();
        included_stamps_.clear();
    }
    // The size and time of the text that load_file read (none after a
    // parse of memory or a load from the cache).
    const FileStamp& source_stamp() const { return source_stamp_; }
    // The bytes the tree was read from: the text's and those of every text
    // it included (as often as it was included), or the cache's. Loaders
    // bound what a file may make by them.
    std::uint64_t input_bytes() const { return input_bytes_; }
    // Whether the last load_file took the binary cache instead of the text.
    bool from_cache() const { return from_cache_; }

    // What the includes below one top document did, in bytes of text read
    // (each read of a file counting per_read more, each node taken in
    // per_node), and what they may: min_include_work and
    // include_work_per_byte for each byte of the distinct files of the tree.
    // A few small files that each include the next several times would
    // otherwise make a tree of millions of elements. Kept by the top
    // document for the whole include tree.
    struct IncludeWork {
        static constexpr std::uint64_t min_include_work = std::uint64_t{1} << 18;
        static constexpr std::uint64_t include_work_per_byte = 32;
        static constexpr std::uint64_t per_read = 1024;
        static constexpr std::uint64_t per_node = 32;

        std::uint64_t done = 0;
        std::uint64_t limit = min_include_work;
        std::set<std::string> files;  // normalised; each raised the limit once
    };
    IncludeWork& include_work() { return includer_ != nullptr ? includer_->include_work() : include_work_; }

    std::map<script::idstring, std::string>& entities() { return entities_; }
    XMLMacroRegistry& macros() { return *macros_; }
    // Makes the document use another's registry (an included document),
    // deleting its own.
    void share_macros(XMLMacroRegistry& registry);
    bool parse_text_only() const { return parse_text_only_; }
    void set_parse_text_only(bool flag) { parse_text_only_ = flag; }

    // The document whose include loads this one (null for a top document),
    // and the element depth at that include, so that limits and cycle
    // checks see the whole chain.
    XMLParser* includer() const { return includer_; }
    void set_includer(XMLParser* document, int depth) {
        includer_ = document;
        base_depth_ = depth;
    }

private:
    enum class CacheResult { loaded, use_text, failed };

    // Steps of parse that may throw; the caller applies xml_rethrow.
    void parse_text(Archive& archive, bool& failed);
    // Steps of read_cache that may throw; with `beyond_ascii_text`, says
    // whether a text of the tree holds a character beyond ASCII.
    void decode_cache(Archive& archive, bool* beyond_ascii_text = nullptr);
    // With the text's stamp when there is a text.
    CacheResult load_cache(const std::string& cache_path, const FileStamp* text);
    // write_cache through the file writer: a failure leaves the old cache as
    // it was and is said.
    void store_cache(const std::string& cache_path) const;
    void reset_root();

    std::map<script::idstring, std::string> entities_;
    XMLMacroRegistry* macros_;
    bool owns_macros_ = true;
    std::string directory_;
    std::string file_part_;
    std::string file_name_;
    bool parse_text_only_ = false;
    std::set<std::string> included_files_;
    std::map<std::string, FileStamp> included_stamps_;
    FileStamp source_stamp_;
    FileStamp cached_stamp_;  // what the cache last read was made from
    std::uint64_t input_bytes_ = 0;
    bool from_cache_ = false;
    IncludeWork include_work_;
    XMLParser* includer_ = nullptr;
    int base_depth_ = 0;
};

}  // namespace kvr
