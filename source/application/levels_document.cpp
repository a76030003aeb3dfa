#include "application/levels_document.h"

#include <cstdio>
#include <vector>

#include "script/interned_name.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr {

void read_levels_document(XMLNode& levels, const std::string& folder) {
    // A script may be inside a member of a level node (a for_each whose
    // function reads the levels again): clearing ends the old nodes now and
    // frees them at the safe point.
    levels.clear();
    levels.set_name(script::interned<"levels">());

    // An unreadable or broken level file only leaves its level out, and
    // says so.
    auto append = [&levels](const std::string& file) {
        XMLParser document;
        std::string reason = "the file is no XML document";
        bool loaded = false;
        try {
            loaded = document.load_file(file);
        } catch (const ErrorWithCStack& error) {
            reason = error.what();
        }
        if (!loaded) {
            std::fprintf(stderr, "[Application] Skipped the level file %s: %s\n", file.c_str(),
                         reason.c_str());
            return;
        }
        levels.add_child_copy(document.root);
    };

    VirtualFileSystem& files = VirtualFileSystem::instance();
    if (files.exists(folder + "level.xml")) append(folder + "level.xml");
    std::vector<std::string> names;
    files.list(names, folder, "*.*", true);
    for (const std::string& name : names) {
        const std::string file = folder + name + "/level.xml";
        if (files.is_dir(folder + name) && files.exists(file)) append(file);
    }
}

}  // namespace kvr
