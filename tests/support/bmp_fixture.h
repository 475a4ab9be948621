// Test images in memory: build a BMP with field-annotated headers, encode it,
// decode a target file back, and read pixels by (column, stored row).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavir::test {

struct Image {
  int width = 0;
  int height = 0;
  int bits = 24;                       // 4, 8 or 24
  std::vector<std::uint32_t> palette;  // colour values blue + 256 green + 65536 red
  std::vector<std::vector<std::uint8_t>> rows;  // stored rows, padding included

  Image() = default;
  Image(int w, int h, int bit_count);  // zero pixels; 16 or 256 palette entries

  std::size_t row_length() const;
  // A pixel of stored row r: the palette index (4, 8 bit) or the colour value (24 bit).
  std::uint32_t get(int x, int r) const;
  void set(int x, int r, std::uint32_t value);
};

// Distinct values in every channel and position, so that a swapped channel,
// a skipped pixel or a flipped row shows.
Image patterned(int w, int h, int bits, std::uint32_t seed = 1);

struct Encoding {
  std::uint32_t off_bits = 0;   // 0: the colour table's end
  std::uint32_t bi_size = 40;   // the colour table begins at 14 + biSize (54 for less than 40)
  std::uint32_t compression = 0;
  std::int32_t width_field = 0;   // 0: the image's own
  std::int32_t height_field = 0;  // 0: the image's own
  std::uint32_t clr_used = 0;
};

std::vector<std::uint8_t> encode(const Image& image, const Encoding& how = {});

// Decodes a file that the program wrote; fails the current test (and returns
// an empty image) when the header is not the plain 40-byte one with the full
// table behind it, or is inconsistent with the file length unless
// `allow_short`.
Image decode(const std::vector<std::uint8_t>& bytes, bool allow_short = false);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Writes `count` copies of `bytes` into `dir` as f000<extension>,
// f001<extension>, ...; returns their names without the extension.
std::vector<std::string> write_copies(const std::filesystem::path& dir, int count, const std::string& extension,
                                      const std::vector<std::uint8_t>& bytes);

inline std::uint32_t rgb(int r, int g, int b) {
  return std::uint32_t(b) | (std::uint32_t(g) << 8) | (std::uint32_t(r) << 16);
}
inline int red(std::uint32_t c) { return (c >> 16) & 255; }
inline int green(std::uint32_t c) { return (c >> 8) & 255; }
inline int blue(std::uint32_t c) { return c & 255; }

}  // namespace tavir::test
