/*
 * The whole BMP is assembled in memory, header first and then the rows from the bottom up, and
 * written in one go. Sizes in the header and the padding of each row both come from row_length, so
 * they agree.
 */
#include "support/screenshot_file.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "format/bmp_header.h"

namespace tavir::test {

void save_screenshot(const TestPlatform& pc, const std::filesystem::path& path) {
  const TestPlatform::Screenshot shot = pc.screenshot();
  const std::int64_t row_length = row_bytes(shot.width, 24);
  const std::uint32_t image_bytes = std::uint32_t(row_length * shot.height);
  BmpHeader header;
  header.set_u16(0, 0x4d42);  // "BM"
  header.set_bf_size(std::uint32_t(kBmpHeaderBytes) + image_bytes);
  header.set_bf_off_bits(std::uint32_t(kBmpHeaderBytes));
  header.set_bi_size(40);
  header.set_bi_width(shot.width);
  header.set_bi_height(shot.height);
  header.set_u16(26, 1);  // planes
  header.set_bi_bit_count(24);
  header.set_bi_size_image(image_bytes);
  std::vector<std::uint8_t> bytes(header.bytes.begin(), header.bytes.end());
  for (int y = shot.height - 1; y >= 0; --y) {  // bottom row first
    const std::size_t start = bytes.size();
    for (int x = 0; x < shot.width; ++x) {
      const std::uint32_t rgb = shot.at(x, y);
      // BMP stores blue, green, red, so the low byte goes first: 0x112233 becomes 33 22 11.
      bytes.push_back(std::uint8_t(rgb));
      bytes.push_back(std::uint8_t(rgb >> 8));
      bytes.push_back(std::uint8_t(rgb >> 16));
    }
    // BMP rows fill multiples of four bytes: a width of 3 gives 9 colour bytes and 3 zeros.
    bytes.resize(start + std::size_t(row_length), 0);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write the screenshot " + path.string());
}

}  // namespace tavir::test
