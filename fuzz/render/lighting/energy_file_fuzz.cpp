// Any bytes as the energy file of a 3 x 2 lightmap, read plain and, as a
// super-sampled bake reads it, at twice the size and folded. A short file
// throws the archive's range error, and one holding a float that is no
// finite number (NaN, infinities) the generator's error; both leave the
// images as they were. Longer ones are cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "render/lighting/radiosity_generator.h"
#include "utility/files/Archive.h"
#include "utility/system/error.h"

namespace fuzz::energy_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    for (const std::int32_t scale : {1, 2}) {
        kvr::Image gathered = kvr::make_raw_image(kvr::format_a32b32g32r32f, 3 * scale, 2 * scale);
        const std::vector<std::uint8_t> before = gathered.bytes;
        Archive file("energy.raw", new kvr::ConstMemoryDataStore(data, size), 0,
                     static_cast<std::int64_t>(size), false);
        try {
            kvr::read_energy_file(file, gathered);
        } catch (const std::range_error&) {
            if (gathered.bytes != before) std::abort();
            continue;
        } catch (const kvr::ErrorWithCStack&) {
            if (gathered.bytes != before) std::abort();
            continue;
        }
        if (gathered.bytes.size() != before.size()) std::abort();
        kvr::Image lightmap = kvr::make_raw_image(kvr::format_a32b32g32r32f, 3, 2);
        if (scale == 2) kvr::fold_image(gathered, lightmap);
    }
    return 0;
}

}  // namespace fuzz::energy_file
