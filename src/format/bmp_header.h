// BmpHeader: the first 54 bytes of a BMP file (BITMAPFILEHEADER followed by
// BITMAPINFOHEADER), little-endian, no padding. The bytes are kept as read, so
// a header copied from a source carries every field it had.
//
//   offset width field            offset width field
//    0     2     bfType            26     2     biPlanes
//    2     4     bfSize            28     2     biBitCount     (4, 8 or 24)
//    6     2     bfReserved1       30     4     biCompression  (0 = none)
//    8     2     bfReserved2       34     4     biSizeImage
//   10     4     bfOffBits         38     4     biXPelsPerMeter
//   14     4     biSize            42     4     biYPelsPerMeter
//   18     4     biWidth (signed)  46     4     biClrUsed
//   22     4     biHeight (signed) 50     4     biClrImportant
//
// After the header: the colour table (4-byte entries blue, green, red, 0) up
// to bfOffBits, then the stored rows, bottom row of the picture first, each
// padded to a multiple of 4 bytes (row_bytes). A 4-bit pixel pair keeps the
// left pixel in the high nibble.
#pragma once

#include <array>
#include <cstdint>

namespace tavir {

inline constexpr std::size_t kBmpHeaderBytes = 54;
// Where the pixels of an 8-bit file with the plain header begin: behind the
// header and a full 256-entry colour table.
inline constexpr std::uint32_t kOffBits8 = 54 + 256 * 4;  // 1078
// The largest width and height the program works on.
inline constexpr int kMaxImageSide = 4096;
// bfType of every BMP file: "BM".
inline constexpr std::uint32_t kBmpType = 'B' | ('M' << 8);

struct BmpHeader {
  std::array<std::uint8_t, kBmpHeaderBytes> bytes{};

  std::uint32_t u16(std::size_t at) const {
    return std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 1]) << 8);
  }
  std::uint32_t u32(std::size_t at) const {
    return std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 1]) << 8) |
           (std::uint32_t(bytes[at + 2]) << 16) | (std::uint32_t(bytes[at + 3]) << 24);
  }
  void set_u16(std::size_t at, std::uint32_t v) {
    bytes[at] = std::uint8_t(v);
    bytes[at + 1] = std::uint8_t(v >> 8);
  }
  void set_u32(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(v >> (8 * i));
  }

  std::uint32_t bf_type() const { return u16(0); }
  std::uint32_t bf_size() const { return u32(2); }
  std::uint32_t bf_off_bits() const { return u32(10); }
  std::uint32_t bi_size() const { return u32(14); }
  std::int32_t bi_width() const { return std::int32_t(u32(18)); }
  std::int32_t bi_height() const { return std::int32_t(u32(22)); }
  std::uint32_t bi_planes() const { return u16(26); }
  std::uint32_t bi_bit_count() const { return u16(28); }
  std::uint32_t bi_compression() const { return u32(30); }
  std::uint32_t bi_size_image() const { return u32(34); }
  std::uint32_t bi_clr_used() const { return u32(46); }
  std::uint32_t bi_clr_important() const { return u32(50); }

  void set_bf_type(std::uint32_t v) { set_u16(0, v); }
  void set_bf_size(std::uint32_t v) { set_u32(2, v); }
  void set_bf_off_bits(std::uint32_t v) { set_u32(10, v); }
  void set_bi_size(std::uint32_t v) { set_u32(14, v); }
  void set_bi_width(std::int32_t v) { set_u32(18, std::uint32_t(v)); }
  void set_bi_height(std::int32_t v) { set_u32(22, std::uint32_t(v)); }
  void set_bi_bit_count(std::uint32_t v) { set_u16(28, v); }
  void set_bi_size_image(std::uint32_t v) { set_u32(34, v); }
  void set_bi_clr_used(std::uint32_t v) { set_u32(46, v); }
  void set_bi_clr_important(std::uint32_t v) { set_u32(50, v); }
};

// Bytes that hold the pixels of a row of `width` pixels, without the
// padding: 24-bit width * 3, 8-bit width, 4-bit (width + 1) / 2. Other bit
// counts have no rows here: 0.
constexpr std::int64_t pixel_bytes(std::int64_t width, std::uint32_t bit_count) {
  switch (bit_count) {
    case 24: return width * 3;
    case 8: return width;
    case 4: return (width + width % 2) / 2;
    default: return 0;
  }
}

// Bytes of one stored row: pixel_bytes rounded up to a multiple of 4.
constexpr std::int64_t row_bytes(std::int64_t width, std::uint32_t bit_count) {
  const std::int64_t n = pixel_bytes(width, bit_count);
  std::int64_t pad = 4 - n % 4;
  if (pad == 4) pad = 0;
  return n + pad;
}

}  // namespace tavir
