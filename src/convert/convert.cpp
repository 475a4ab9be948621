// The format change dispatcher and the rules shared by its conversions.
#include "convert/convert.h"

#include <memory>
#include <numeric>

#include "convert/colour.h"
#include "convert/convert_steps.h"

namespace tavir {

// Dispatches a format change by the source bit count and holds what the conversions share: the
// fixed palette, the nearest-colour search, the rank sort, a small hash index and the colour table
// transfer. convert_format hands one fresh ColourTables to the chosen conversion, which calls back
// into these helpers. The table must be written before any row, because both are appended to the
// target in call order.
std::array<std::uint32_t, 256> fixed_palette() {
  std::array<std::uint32_t, 256> p{};
  // The last cube entry, i = j = k = 5, lands on index 1 + 180 + 30 + 5 = 216 with level 255, just
  // below the first gray at 217.
  for (std::uint32_t i = 0; i < 6; ++i)
    for (std::uint32_t j = 0; j < 6; ++j)
      for (std::uint32_t k = 0; k < 6; ++k)
        p[1 + 36 * i + 6 * j + k] = colour_value(55 + 40 * i, 55 + 40 * j, 55 + 40 * k);
  for (std::uint32_t m = 1; m <= 21; ++m) p[216 + m] = colour_value(12 * m + 3, 12 * m + 3, 12 * m + 3);
  const std::uint32_t tail[14][3] = {{0, 0, 171},   {0, 171, 0},   {0, 171, 171}, {171, 0, 0}, {171, 0, 171},
                                     {171, 171, 0}, {171, 171, 171}, {0, 0, 255},   {0, 255, 0}, {0, 255, 255},
                                     {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  for (int i = 0; i < 14; ++i) p[242 + std::size_t(i)] = colour_value(tail[i][0], tail[i][1], tail[i][2]);
  p[0] = colour_value(0, 0, 0);  // black, as are 238 to 241
  return p;
}

int nearest_of_16(const std::array<std::uint32_t, 16>& palette16, std::uint32_t colour) {
  // The search starts from the centre of the colour's cell, not from the colour: a channel of 255
  // becomes 248, so an entry at 250 beats an exact 255. Callers that need exact matches must test
  // for them first.
  auto centre = [](std::uint32_t v) { return std::int32_t(16 * (v / 16) + 8); };
  const std::int32_t r = centre(red_of(colour)), g = centre(green_of(colour)), b = centre(blue_of(colour));
  std::int32_t best = 999999999;
  int result = 0;
  for (int f = 0; f < 16; ++f) {
    const std::uint32_t p = palette16[std::size_t(f)];
    const std::int32_t db = std::int32_t(blue_of(p)) - b, dg = std::int32_t(green_of(p)) - g,
                       dr = std::int32_t(red_of(p)) - r;
    const std::int32_t d = db * db + dg * dg + dr * dr;
    // Strictly less, so the lowest index wins a tie.
    if (d < best) {
      best = d;
      result = f;
    }
  }
  return result;
}

void sort_ranks(std::int32_t* count, std::uint32_t* colour, std::int32_t* number, int n) {
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // Sorts positions, not data: counts 3, 7, 7 give the order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(), [count](int a, int b) { return count[a] > count[b]; });
  // Copies are needed because the loop below overwrites entries that later ranks still read.
  const std::vector<std::int32_t> old_count(count, count + n), old_number(number, number + n);
  const std::vector<std::uint32_t> old_colour(colour, colour + n);
  for (int rank = 0; rank < n; ++rank) {
    const auto from = std::size_t(order[std::size_t(rank)]);
    count[rank] = old_count[from];
    colour[rank] = old_colour[from];
    number[rank] = old_number[from];
  }
}

// Must run before the first find or insert: positions start as 0, which reads as occupied, and a
// probe would find no free slot to stop at. Old keys may stay, since the position is tested first.
void ColourIndex::clear() { position_.fill(-1); }

int ColourIndex::find(std::uint32_t value) const {
  // Linear probing, wrapping from slot 1023 to 0. It ends because free slots remain, and chains
  // stay unbroken because nothing is removed.
  for (std::uint32_t s = slot_of(value);; s = (s + 1) % kSlots) {
    if (position_[s] < 0) return -1;
    if (key_[s] == value) return position_[s];
  }
}

// Does not look for an existing key, so call find first.
void ColourIndex::insert(std::uint32_t value, int position) {
  std::uint32_t s = slot_of(value);
  while (position_[s] >= 0) s = (s + 1) % kSlots;
  key_[s] = value;
  position_[s] = std::int16_t(position);
}

void read_colour_table(FileState& state, std::uint32_t* table, int count) {
  // Room for 256 entries of four bytes; count must not exceed that.
  std::array<std::uint8_t, 4 * 256> bytes{};
  read_source_bytes(state, 1, colour_table_at(state.src_header), bytes.data(), 4 * std::size_t(count));
  for (int i = 0; i < count; ++i) table[i] = entry_value(&bytes[4 * std::size_t(i)]);
}

void write_colour_table(FileState& state, const std::uint32_t* table, int count) {
  std::array<std::uint8_t, 4 * 256> bytes{};
  for (int i = 0; i < count; ++i) put_entry(&bytes[4 * std::size_t(i)], table[i]);
  write_target_bytes(state, bytes.data(), 4 * std::size_t(count));
}

void convert_format(FileState& state) {
  const auto tables = std::make_unique<ColourTables>();  // every entry 0
  switch (state.src_header.bi_bit_count()) {
    case 4: convert_4_to_8(state, *tables); break;
    case 8: convert_8_to_4(state, *tables); break;
    case 24: convert_24_to_8(state, *tables); break;
    default: break;  // the BMP layer refuses other bit counts
  }
}

}  // namespace tavir
