// Any bytes as the context file of a data folder, and, when they parse, as
// a graphics-card database: the settings read them (mounting the language
// folders they name) or refuse them with "Could not load context.xml", and
// nothing crashes or leaves the data folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "application/card_database.h"
#include "application/context_settings.h"
#include "application/data_directory.h"
#include "utility/error.h"
#include "xml/xml_parser.h"

namespace {

// One data folder for the whole run, with a language folder to find.
const std::filesystem::path& data_folder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = std::filesystem::temp_directory_path() / "torvan-context-fuzz";
        std::filesystem::create_directories(made / "Local" / "English");
        std::ofstream(made / "Local" / "English" / "Menu.xml") << "<menu/>";
        return made;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path& folder = data_folder();
    std::filesystem::remove(folder / "context.xml.bin");
    std::ofstream(folder / "context.xml", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    ::data_directory = folder.string();
    // A cache would outlive the bytes that made it.
    kvr::set_xml_cache_writing(false);
    try {
        ContextSettings settings("\\context.xml");
        kvr::VirtualFileSystem::open_file("/data/menu.xml", "r");
    } catch (const kvr::ErrorWithCStack&) {
    }
    kvr::set_xml_cache_writing(false);

    kvr::XMLParser document;
    try {
        if (!document.parse_memory(bytes)) return 0;
    } catch (const kvr::ErrorWithCStack&) {
        return 0;
    }
    CardDatabase database;
    database.read(document.root);
    database.find_class(0);
    return 0;
}
