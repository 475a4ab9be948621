/*
 * Reads the colour table of a 4-bit BMP in one go and repacks each entry for the display, leaving
 * table untouched on refusal.
 */
#include "display/read_palette16.h"

#include <array>

#include "display/viewer_file.h"
#include "format/bmp_header.h"

namespace tavir {
namespace {

constexpr std::size_t kEntries = 16;
constexpr std::uint64_t kTableEnd = kBmpHeaderBytes + 4 * kEntries;  // 118

}  // namespace

std::int16_t read_palette16(ProgramState& state, const std::string& name,
                            std::span<std::uint32_t> table) {
  if (table.size() != kEntries) return -1;
  ViewerFile file(state, name);
  if (file.length() < kTableEnd) {
    file.close();
    return -3;
  }
  std::array<std::uint8_t, 4 * kEntries> bytes{};
  file.read_at(kBmpHeaderBytes, bytes.data(), bytes.size());
  file.close();
  for (std::size_t i = 0; i < kEntries; ++i) {
    const std::uint32_t blue = bytes[4 * i], green = bytes[4 * i + 1], red = bytes[4 * i + 2];
    // Blue 255, green 128 and red 4 become 63, 32 and 1, packed as 4136961; the fourth byte is
    // skipped.
    table[i] = (blue / 4) * 65536 + (green / 4) * 256 + red / 4;
  }
  return 0;
}

}  // namespace tavir
