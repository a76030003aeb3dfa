// Any bytes as serialised script values, read one after the other as the
// keyed data of a save reads them (names as texts), each written again:
// what was read can always be written. Errors as the save-stream target's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "application/start_up.h"
#include "game/world/save/save.h"
#include "script/script_error.h"
#include "utility/files/Archive.h"

namespace fuzz::script_values {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::game_world>();
    static kvr::Save save;
    kvr::ScriptValueSerializer& serializer = save.serializer();
    Archive archive("fuzz.values", new kvr::ConstMemoryDataStore(data, size), 0,
                    static_cast<std::int64_t>(size), false);
    try {
        while (archive.position() < archive.size()) {
            const kvr::script::ScriptValue value = serializer.read_value(archive);
            Archive out("out", new kvr::NullDataStore(), 0, 0, true);
            serializer.write_value(out, value);
        }
    } catch (const std::range_error& error) {
        if (std::string(error.what()).find("fuzz.values") == std::string::npos) std::abort();
    } catch (const kvr::script::TSError&) {
    }
    return 0;
}

}  // namespace fuzz::script_values
