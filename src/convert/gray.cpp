// Shades of gray: 24 and 8 bits to the 8-bit gray ramp, 4 bits to 16 grays.
#include <memory>

#include "convert/colour.h"
#include "convert/convert.h"
#include "convert/convert_steps.h"
#include "convert/row_kernels.h"

namespace tavir {

namespace {

// channel_table rows 1, 2, 3: blue, green and red of each table entry.
void split_palette(ColourTables& tables, const std::uint32_t* table, int count) {
  for (std::size_t c = 0; c < std::size_t(count); ++c) {
    tables.channel_table[1][c] = blue_of(table[c]);
    tables.channel_table[2][c] = green_of(table[c]);
    tables.channel_table[3][c] = red_of(table[c]);
  }
}

// The gray value of each split entry: per-pixel work is one table read.
std::array<std::uint8_t, 256> entry_grays(const ColourTables& tables, int count) {
  std::array<std::uint8_t, 256> gray{};
  for (std::size_t c = 0; c < std::size_t(count); ++c)
    gray[c] = std::uint8_t(gray_value(tables.channel_table[3][c], tables.channel_table[2][c], tables.channel_table[1][c]));
  return gray;
}

void write_gray_ramp(FileState& state, ColourTables& tables) {
  for (std::uint32_t q = 0; q < 256; ++q) tables.palette256[q] = q * 65793;  // (q, q, q)
  write_colour_table(state, tables.palette256.data(), 256);
}

void gray_from_4(FileState& state, ColourTables& tables) {
  read_colour_table(state, tables.palette16.data(), 16);
  split_palette(tables, tables.palette16.data(), 16);
  std::array<std::uint8_t, 256> nibble{};  // the new index: the top four bits of the gray
  const auto gray = entry_grays(tables, 16);
  for (std::size_t c = 0; c < 16; ++c) nibble[c] = gray[c] >> 4;
  for (std::uint32_t q = 0; q < 16; ++q) tables.palette16[q] = gray_16(q);
  write_colour_table(state, tables.palette16.data(), 16);
  map_rows(state, [&nibble](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    const std::int64_t pairs = width / 2;
    for (std::int64_t p = 0; p < pairs; ++p) out[p] = std::uint8_t(nibble[px[p] >> 4] << 4 | nibble[px[p] & 15]);
    if (width % 2 != 0) out[pairs] = std::uint8_t(nibble[px[pairs] >> 4] << 4);
  });
}

void gray_from_8(FileState& state, ColourTables& tables) {
  read_colour_table(state, tables.palette256.data(), 256);
  split_palette(tables, tables.palette256.data(), 256);
  const auto gray = entry_grays(tables, 256);
  write_gray_ramp(state, tables);
  map_rows(state, [&gray](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    for (std::int64_t x = 0; x < width; ++x) out[x] = gray[px[x]];
  });
}

void gray_from_24(FileState& state, ColourTables& tables) {
  write_gray_ramp(state, tables);
  map_rows(state, [](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    row_kernels::gray_24(px, out, width);
  });
}

}  // namespace

void convert_gray(FileState& state) {
  const auto tables = std::make_unique<ColourTables>();
  switch (state.src_header.bi_bit_count()) {
    case 4: gray_from_4(state, *tables); break;
    case 8: gray_from_8(state, *tables); break;
    case 24: gray_from_24(state, *tables); break;
    default: break;  // the BMP layer refuses other bit counts
  }
}

}  // namespace tavir
