// The image file formats: TGA (read and written) and DDS (read).
//
// TGA: true-colour and grey images, uncompressed or run-length encoded
// (image types 2, 3, 10 and 11), any origin corner; colour-mapped images
// are refused. 32-bit pixels give A8R8G8B8 and 16-bit colour A1R5G5B5 when
// the descriptor counts alpha bits, X8R8G8B8 and X1R5G5B5 when it counts
// none; 24-bit gives R8G8B8, 8-bit grey L8 and 16-bit grey A8L8. Rows come
// out top row first whatever corner the file starts at. A PNG, JPEG, DDS or
// BMP file under a TGA's name is refused as what it is. Written TGAs are
// uncompressed, top row first, X8R8G8B8 or A8R8G8B8 only.
//
// DDS: the 128-byte header, then every level of every face. Uncompressed
// RGB, luminance and alpha layouts and the block-compressed DXT1, DXT3 and
// DXT5 are read; the blocks are kept as bytes. Another pixel format is
// refused with its FourCC (or Direct3D number, or DXGI number after "DX10")
// or its bit count and masks. A cube map must hold all six
// faces; volume textures are refused. The mip count is at least 1 and at
// most what the top level's size allows.
//
// Both readers check every size, count and offset of the header against the
// bytes of the file before anything is sized, and refuse a header that does
// not fit with kvr::ErrorWithCStack "[ImageParser] <file>: <reason>";
// nothing is returned then. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "render/image.h"

class Archive;

namespace kvr {

// The largest side either reader accepts.
inline constexpr std::int32_t max_image_side = 16384;

Image read_tga_image(const std::uint8_t* data, std::size_t size, const std::string& file);
Image read_dds_image(const std::uint8_t* data, std::size_t size, const std::string& file);

// Writes the top level of an X8R8G8B8 or A8R8G8B8 image as an uncompressed
// TGA (18-byte header, then the pixels; an X8R8G8B8 image's unused byte as
// 255, opaque). False, and nothing written, for any other format or an
// image whose bytes are short. The archive's errors pass through.
bool write_tga_image(Archive& archive, const Image& image);

}  // namespace kvr
