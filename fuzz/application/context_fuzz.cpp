// Any bytes as the context file of a data folder, and, when they parse, as
// a graphics-card database: the settings read them (mounting the language
// folders they name) or refuse them with "Could not load context.xml", and
// nothing crashes or leaves the data folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "application/context/card_database.h"
#include "application/context/context_settings.h"
#include "application/context/data_directory.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace {

// One data folder for the whole run, with a language folder to find. The
// settings scan a real folder, so it goes on a memory file system where
// there is one, under a name of its own so that parallel runs keep apart;
// it is removed when the run ends.
const std::filesystem::path& data_folder() {
    // Never destroyed, so that it is still there when the exit handler runs.
    static const std::filesystem::path* const folder = [] {
        const std::filesystem::path shared_memory("/dev/shm");
        const std::filesystem::path base = std::filesystem::is_directory(shared_memory)
                                               ? shared_memory
                                               : std::filesystem::temp_directory_path();
        std::random_device random;
        auto* made = new std::filesystem::path;
        do {
            *made = base / ("torvan-context-fuzz-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(*made));
        std::filesystem::create_directories(*made / "Local" / "English");
        std::ofstream(*made / "Local" / "English" / "Menu.xml") << "<menu/>";
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(data_folder(), ignored);
        });
        return made;
    }();
    return *folder;
}

}  // namespace

namespace fuzz::context {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path& folder = data_folder();
    std::filesystem::remove(folder / "context.xml.bin");
    std::ofstream(folder / "context.xml", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(size));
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

}  // namespace fuzz::context
