// A data folder for the application tests whose context file is
// "Context.XML", so that every test also shows that names are found whatever
// their case on disk.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "application/context_settings.h"
#include "application/data_directory.h"
#include "support/data_tree.h"
#include "support/scoped_environment.h"
#include "xml/xml_parser.h"

namespace kvr::test {

class DataFolder {
public:
    DataFolder() { ::data_directory = tree.root(); }
    ~DataFolder() {
        ::data_directory.clear();
        set_xml_cache_writing(false);
    }

    // Writes the context file and reads it. The settings switch binary
    // caches on; a context file rewritten at once can carry its cache's time
    // stamp (file times are coarser than the tests' pace) and would be read
    // from the older cache, so none is written here.
    std::unique_ptr<ContextSettings> settings(std::string_view context, const std::string& language = "English") {
        tree.write("Context.XML", context);
        set_xml_cache_writing(false);
        return std::make_unique<ContextSettings>("\\context.xml", language);
    }

    DataTree tree;
};

}  // namespace kvr::test
