// Any bytes as a save-game stream: the records and the script data read
// back, or the read ends with the archive's range error (which names it) or
// a script type error of a stats-block value that refuses the value read.
// Nothing crashes, and nesting never exhausts the stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "application/start_up.h"
#include "game/world/save/save.h"
#include "game/world/save/save_stream.h"
#include "script/script_error.h"
#include "utility/files/Archive.h"

namespace fuzz::save_stream {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::game_world>();
    static kvr::Save save;  // the unit and slot-mask encodings; no world
    Archive archive("fuzz.sav", new kvr::ConstMemoryDataStore(data, size), 0, static_cast<std::int64_t>(size),
                    false);
    kvr::SaveStream stream;
    try {
        stream.read(archive, save.serializer());
    } catch (const std::range_error& error) {
        if (std::string(error.what()).find("fuzz.sav") == std::string::npos) std::abort();
    } catch (const kvr::script::TSError&) {
    }
    if (save.serializer().name_table() != nullptr) std::abort();
    return 0;
}

}  // namespace fuzz::save_stream
