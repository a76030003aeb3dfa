# Run by torvan_embed_file: writes OUTPUT, a C++ file holding the bytes of
# INPUT as kvr::embedded::<SYMBOL> and its size as <SYMBOL>_size.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Made from ${INPUT}; do not edit.
#include <cstddef>

namespace kvr::embedded {

extern const unsigned char ${SYMBOL}[];
extern const std::size_t ${SYMBOL}_size;

const unsigned char ${SYMBOL}[] = {
    ${bytes}
};
const std::size_t ${SYMBOL}_size = sizeof(${SYMBOL});

}  // namespace kvr::embedded
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
