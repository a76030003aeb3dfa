// Any bytes as a save-game stream: the records and the script data read
// back, or the read is refused with a range error that names the archive.
// Nothing crashes, nesting never exhausts the stack, and every record read
// whole has a finite place and a turn that is a unit quaternion.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "application/start_up.h"
#include "game/world/save/save.h"
#include "game/world/save/save_stream.h"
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
        for (const auto& record : stream.units) {
            const kvr::GQuat& q = record->rotation;
            const float turn = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
            if (!std::isfinite(record->position.x + record->position.y + record->position.z) ||
                !(std::fabs(turn - 1.0f) <= kvr::SavedUnit::rotation_tolerance))
                std::abort();
        }
    } catch (const std::range_error& error) {
        if (std::string(error.what()).find("fuzz.sav") == std::string::npos) std::abort();
    }
    if (save.serializer().name_table() != nullptr) std::abort();
    return 0;
}

}  // namespace fuzz::save_stream
