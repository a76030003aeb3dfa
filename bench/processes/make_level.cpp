// make_level FILE UNITS: writes the generated level of bench/xml with that
// many units (14,000 give about 5 MB), for the whole-process comparison.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../xml/generated_level.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_level FILE UNITS\n");
        return 2;
    }
    const std::string text = kvr::bench::generate_level(std::atoi(argv[2]));
    std::ofstream out(argv[1], std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return out ? 0 : 1;
}
