// The texts the player reads, by text id.
//
// Localizer is one process-wide object, made on the first call of
// Localizer::instance and never destroyed. Scripts see it as the global
// library "Localizer" ("load", "lookup", "flush"); the GUI's text objects
// look texts up by id through lookup.
//
// A localization file is an XML file whose root holds "string" elements with
// the attributes "id" and "value"; other elements are ignored. Each element
// with both attributes non-empty stores its value under its id, replacing a
// text loaded earlier under that id (also from another file). Texts are kept
// as the XML reader gives them (UTF-8).
//
// Nothing here raises an error: an unknown id gives the empty text, a file
// that cannot be read or parsed gives false and changes nothing. The object
// has no class id, so scripts cannot pass it where a native object is
// expected. Main thread only.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"

class Localizer : public kvr::Class<Localizer>, public kvr::AutoCreatedSingleton<Localizer> {
public:
    // The description's name; no class id (see above).
    static constexpr std::string_view script_name = "Localizer";
    static void register_members(kvr::script::MemberSet& set);

    // True at once for a path loaded before (compared byte-wise), reading
    // nothing; else reads the file through the global virtual file system.
    bool load(const std::string& path);
    // The text under the id; the one empty text when there is none.
    const std::string& lookup(kvr::script::idstring id) const;
    // Every id that has a text.
    std::vector<std::string_view> ids() const;
    // Forgets every text and every loaded path, so files can be read again.
    void flush();

private:
    friend class kvr::AutoCreatedSingleton<Localizer>;
    Localizer() = default;

    std::map<kvr::script::idstring, std::string> texts_;
    std::set<std::string> loaded_files_;
};
