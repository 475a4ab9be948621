/*
 * Computes the expected result of the BMP conversions with its own code, and runs the program
 * itself on a TestPlatform so that tests can compare the two. Each reference call builds a fresh
 * Machine, whose work tables start at zero and are shared by the steps: a census counts colours, a
 * sort ranks them, a palette is chosen and written, then the rows are mapped. The simpler
 * conversions skip the first steps. Body bytes and percentages collect in out. Progress reports
 * also consume the scripted keys, so the number and order of reports decide where an abort lands.
 */
#include "support/convert_reference.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "platform/test/test_platform.h"
#include "core/program_state.h"
#include "shell/run_program.h"

namespace tavir::test {
namespace {

// The work tables and counters of the conversion, and its file and key effects.
struct Machine {
  // Held by reference, so the source image must outlive the Machine.
  const Image& src;
  std::deque<char> keys;
  Conversion out;
  bool abort = false;

  // One slot more than a palette has: the census stores up to 257 colours, and a count of 257
  // means more than 256. The same holds for colour_list.
  std::uint32_t palette256[257] = {};
  std::uint32_t palette16[16] = {};
  std::uint32_t cell_colour[4096] = {};
  std::uint32_t used_list[4096] = {};
  std::int32_t cell_number[4096] = {};
  std::int32_t cell_count[4096] = {};
  double colour_list[257] = {};
  std::uint32_t channel_table[4][256] = {};
  double exact_count = 0, cell_total = 0, palette_size = 0;
  int is_gray_ramp = 0;

  Machine(const Image& source, const std::string& k) : src(source), keys(k.begin(), k.end()) {}

  void report(double percent) {
    out.percents.push_back(int(std::floor(percent)));
    if (keys.empty()) return;
    // Takes at most one key per report, so the nth key meets the nth report. Key 27 sets abort,
    // others are just used up. The flag stops nothing by itself; the callers test it at their own
    // points.
    char key = keys.front();
    keys.pop_front();
    if (key == 27) abort = true;
  }
  void report_row(int r) { report((100.0 + 100.0 * r) / src.height); }

  void write(const std::uint8_t* bytes, std::size_t n) { out.body.insert(out.body.end(), bytes, bytes + n); }
  void write_table(const std::uint32_t* table, int n) {
    // Low byte first, which puts blue, green, red and the fourth byte in the order of a BMP colour
    // table.
    for (int i = 0; i < n; ++i)
      for (int b = 0; b < 4; ++b) out.body.push_back(std::uint8_t(table[i] >> (8 * b)));
  }
  std::vector<std::uint8_t> out_row() const {
    int bits = src.bits == 8 ? 4 : 8;
    Image target(src.width, 1, bits);
    // The mappings reuse this one buffer for all rows and put pixels or zeros in it, so the
    // padding goes out as zeros.
    return std::vector<std::uint8_t>(target.row_length(), 0);
  }
  const std::vector<std::uint8_t>& row(int r) const { return src.rows[std::size_t(r)]; }

  // ---- 24 -> 8 ------------------------------------------------------------

  void census_24() {
    exact_count = 0;
    cell_total = 0;
    for (int i = 0; i < 4096; ++i) {
      cell_number[i] = i;
      cell_count[i] = 0;
    }
    for (int r = 0; r < src.height; ++r) {
      const auto& buf = row(r);
      for (int x = 0; x < src.width; ++x) {
        std::uint32_t blue = buf[3 * std::size_t(x)], green = buf[3 * std::size_t(x) + 1], red = buf[3 * std::size_t(x) + 2];
        std::uint32_t colour = blue + 256 * green + 65536 * red;
        // Collects colours in order of first appearance, which becomes their palette index in the
        // exact case. Counting stops at 257, enough to know that a palette cannot hold them.
        if (exact_count < 257) {
          bool found = false;
          for (int i = 0; i < exact_count; ++i)
            if (palette256[i] == colour) found = true;
          if (!found) {
            palette256[int(exact_count)] = colour;
            exact_count += 1;
          }
        }
        // Groups colours into 16 x 16 x 16 cells by the high four bits of each channel. Red 200,
        // green 100, blue 50 gives 12, 6, 3, thus cell 3171 with the centre 200, 104, 56.
        std::uint32_t r4 = red / 16, g4 = green / 16, b4 = blue / 16;
        int cell = int(r4 * 256 + g4 * 16 + b4);
        std::uint32_t centre = (16 * b4 + 8) + 256 * (16 * g4 + 8) + 65536 * (16 * r4 + 8);
        cell_count[cell] += 1;
        cell_colour[cell] = centre;
        if (cell_total < 257) {
          bool found = false;
          for (int i = 0; i < cell_total; ++i)
            if (colour_list[i] == centre) found = true;
          if (!found) {
            colour_list[int(cell_total)] = centre;
            cell_total += 1;
          }
        }
      }
      report_row(r);
      // Tested after the report, so the row that met the key still counts and has its percentage
      // recorded.
      if (abort) break;
    }
  }

  // The three tables must move together: after the sort, cell_number tells which cell holds a
  // rank, and map_popular depends on it.
  void swap_ranks(int q) {
    std::swap(cell_count[q], cell_count[q + 1]);
    std::swap(cell_colour[q], cell_colour[q + 1]);
    std::swap(cell_number[q], cell_number[q + 1]);
  }

  // Bubble sort by falling count with one report per pass. The strict comparison keeps equal
  // counts in cell order, which decides the cells that make the first 256; an unstable sort could
  // choose others. Neither this loop nor convert_24_to_8 after it tests abort, so a key 27
  // consumed here takes effect once the mapping has written the table and its first row.
  void sort_cells() {
    for (int p = 4095; p >= 0; --p) {
      for (int q = 0; q < p; ++q)
        if (cell_count[q] < cell_count[q + 1]) swap_ranks(q);
      // The 4096 passes report from 0 to 100: p = 4095 gives 0, p = 4054 gives 4100 / 4095 and
      // thus 1.
      report((4095.0 - p) * 100 / 4095);
    }
    palette_size = exact_count;
    // Too many colours but few enough cells: the cell centres replace the exact colours. Ranks
    // without pixels have colour 0, and palette_size keeps map_exact from searching them.
    if (exact_count > 256 && cell_total < 257) {
      for (int i = 0; i < 256; ++i) palette256[i] = cell_colour[i];
      palette_size = cell_total;
    }
  }

  template <class Index>
  void map_24(Index index) {
    // The table goes out in full, 1024 bytes, however few entries are in use, and before the first
    // row.
    write_table(palette256, 256);
    auto out_buf = out_row();
    for (int r = 0; r < src.height; ++r) {
      const auto& buf = row(r);
      for (int x = 0; x < src.width; ++x) out_buf[std::size_t(x)] = std::uint8_t(index(buf[3 * std::size_t(x) + 2], buf[3 * std::size_t(x) + 1], buf[3 * std::size_t(x)]));
      write(out_buf.data(), out_buf.size());
      report_row(r);
      if (abort) break;
    }
  }

  void map_exact() {
    map_24([this](std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
      std::uint32_t colour = blue + 256 * green + 65536 * red;
      // Must build the same centre as census_24, or the search below finds nothing and the test
      // fails.
      if (exact_count > 256) colour = (16 * (blue / 16) + 8) + 256 * (16 * (green / 16) + 8) + 65536 * (16 * (red / 16) + 8);
      for (int i = 0; i < palette_size; ++i)
        if (palette256[i] == colour) return i;
      ADD_FAILURE() << "colour " << colour << " not in the palette";
      return 0;
    });
  }

  void map_popular() {
    map_24([this](int red, int green, int blue) {
      int r4 = red / 16, g4 = green / 16, b4 = blue / 16;
      int cell = r4 * 256 + g4 * 16 + b4;
      int best = 999999999, index = 0;
      for (int v = 0; v <= 255; ++v) {
        int s = cell_number[v];
        // A cell among the first 256 ranks maps to its own entry. Otherwise the smallest squared
        // distance wins, measured in cell steps rather than colour values; on a tie the lower rank
        // stays.
        if (s == cell) return v;
        int sr = s / 256, sg = (s % 256) / 16, sb = s % 16;
        int d = (sb - b4) * (sb - b4) + (sg - g4) * (sg - g4) + (sr - r4) * (sr - r4);
        if (d < best) {
          best = d;
          index = v;
        }
      }
      return index;
    });
  }

  void convert_24_to_8() {
    census_24();
    if (abort) return;
    sort_cells();
    // Different cells hold different colours, so 257 cells imply 257 colours. This branch
    // therefore covers every image with at most 256 colours, as well as those that fit only by
    // cell.
    if (cell_total < 257) {
      out.strategy = exact_count > 256 ? Strategy::cells : Strategy::exact;
      map_exact();
      return;
    }
    // At least 257 cells are occupied here, so rank 0 has a count above zero. Counts of 100 and 40
    // at ranks 0 and 255 give 0.4 and the popular palette; 100 and 50 give 0.5, which already
    // selects the fixed one.
    float ratio = float(cell_count[255]) / float(cell_count[0]);
    if (ratio < 0.5f) {
      out.strategy = Strategy::popular;
      for (int i = 0; i < 256; ++i) palette256[i] = cell_colour[i];
      map_popular();
    } else {
      out.strategy = Strategy::fixed;
      auto fixed = reference_fixed_palette();
      for (int i = 0; i < 256; ++i) palette256[i] = fixed[std::size_t(i)];
      map_24(reference_fixed_index);
    }
  }

  // ---- 4 -> 8 and 8 -> 4 -------------------------------------------------

  void convert_4_to_8() {
    for (int i = 0; i < 16; ++i) palette16[i] = src.palette[std::size_t(i)];
    for (int i = 0; i < 256; ++i) palette256[i] = 0;
    for (int i = 0; i < 16; ++i) palette256[i] = palette16[i];
    write_table(palette256, 256);
    auto out_buf = out_row();
    for (int r = 0; r < src.height; ++r) {
      const auto& buf = row(r);
      // Runs over the bytes that hold pixels, (width + 1) / 2 of them. With width 5 the last step
      // writes positions 4 and 5; position 5 lies in the padding of the 8-byte target row.
      for (int p = 0; p <= src.width / 2 + src.width % 2 - 1; ++p) {
        int v = buf[std::size_t(p)];
        out_buf[std::size_t(2 * p)] = std::uint8_t(v / 16);
        // The low nibble behind the last pixel of an odd row is not a pixel: zero.
        out_buf[std::size_t(2 * p + 1)] = std::uint8_t(2 * p + 1 < src.width ? v % 16 : 0);
      }
      write(out_buf.data(), out_buf.size());
      report_row(r);
      if (abort) break;
    }
  }

  void census_8() {
    // Assumes a gray ramp until an entry disagrees: -1 stands for yes, 0 for no.
    is_gray_ramp = -1;
    palette_size = 0;
    exact_count = 0;
    cell_total = 0;
    for (int c = 0; c <= 255; ++c) cell_count[c] = 0;
    for (int c = 0; c <= 255; ++c) {  // analyse_palette_8
      std::uint32_t p = palette256[c];
      std::uint32_t blue = p % 256, green = (p % 65536) / 256, red_part = p / 65536;
      // The red part is not reduced to a byte, so a nonzero fourth byte also rules out the ramp.
      if (blue != std::uint32_t(c) || green != std::uint32_t(c) || red_part != std::uint32_t(c)) is_gray_ramp = 0;
      // Entries of equal colour share one number, that of the first. If entries 3 and 9 are alike,
      // their pixels are counted together and compete for a place in the palette as one colour.
      bool found = false;
      for (int v = 0; v < palette_size && !found; ++v)
        if (cell_colour[v] == p) {
          cell_number[c] = v;
          found = true;
        }
      if (!found) {
        cell_colour[int(palette_size)] = p;
        cell_number[c] = int(palette_size);
        palette_size += 1;
      }
    }
    // A ramp needs no pixel census: no rows are read and no progress is reported. The 16 grays are
    // the centres of bands of 16 values, 8, 24, 40 up to 248.
    if (is_gray_ramp == -1) {
      for (int q = 0; q < 16; ++q) palette16[q] = std::uint32_t(q) * 1052688 + 526344;
      for (int c = 0; c < 256; ++c) cell_number[c] = c / 16;
      return;
    }
    for (int r = 0; r < src.height; ++r) {
      const auto& buf = row(r);
      for (int x = 0; x < src.width; ++x) {
        std::uint32_t b = buf[std::size_t(x)];
        // Counts used indexes, whereas cell_total below counts used colours; with duplicate
        // entries the second can be smaller. Both stop at 17, which means more than 16.
        if (exact_count < 17) {
          bool found = false;
          for (int i = 0; i < exact_count; ++i)
            if (used_list[i] == b) found = true;
          if (!found) {
            used_list[int(exact_count)] = b;
            exact_count += 1;
          }
        }
        cell_count[cell_number[b]] += 1;
        if (cell_total < 17) {
          bool found = false;
          for (int i = 0; i < cell_total; ++i)
            if (colour_list[i] == palette256[b]) found = true;
          if (!found) {
            colour_list[int(cell_total)] = palette256[b];
            cell_total += 1;
          }
        }
      }
      report_row(r);
      if (abort) break;
    }
  }

  // Sorts as sort_cells does, with 256 reports, and sorts even when the counts turn out not to be
  // needed, because the reports are part of the result. Up to 16 used indexes take the first 16
  // source entries, whichever indexes occur; up to 16 used colours take those in order of
  // appearance; otherwise the 16 most frequent colours win.
  void choose_palette_16() {
    for (int p = 255; p >= 0; --p) {
      for (int q = 0; q < p; ++q)
        if (cell_count[q] < cell_count[q + 1]) swap_ranks(q);
      report((255.0 - p) * 100 / 255);
    }
    for (int i = 0; i < 16; ++i) {
      if (exact_count < 17)
        palette16[i] = palette256[i];
      else if (cell_total < 17)
        palette16[i] = std::uint32_t(colour_list[i]);
      else
        palette16[i] = cell_colour[i];
    }
  }

  // Channels of an entry: the fourth byte is not red.
  static int red_of(std::uint32_t c) { return int((c / 65536) % 256); }
  static int green_of(std::uint32_t c) { return int((c % 65536) / 256); }
  static int blue_of(std::uint32_t c) { return int(c % 256); }

  int nearest_of_16(std::uint32_t c) const {
    // Only the searched colour is moved to its cell centre, 100 becoming 104; the palette entries
    // are compared as they are. On a tie the lower index stays.
    int red = 16 * (red_of(c) / 16) + 8, green = 16 * (green_of(c) / 16) + 8, blue = 16 * (blue_of(c) / 16) + 8;
    int best = 999999999, result = 0;
    for (int f = 0; f <= 15; ++f) {
      std::uint32_t p = palette16[f];
      int d = (blue_of(p) - blue) * (blue_of(p) - blue) + (green_of(p) - green) * (green_of(p) - green) +
              (red_of(p) - red) * (red_of(p) - red);
      if (d < best) {
        best = d;
        result = f;
      }
    }
    return result;
  }

  int map_index_8(int index) const {
    if (is_gray_ramp == -1) return index / 16;
    // A colour that is one of the 16 entries maps to it; the others to the
    // nearest by cell centre.
    for (int f = 0; f < 16; ++f)
      if (palette16[f] == palette256[index]) return f;
    return nearest_of_16(palette256[index]);
  }

  void convert_8_to_4() {
    for (int i = 0; i < 256; ++i) palette256[i] = src.palette[std::size_t(i)];
    census_8();
    // In contrast to the 24-bit path, an abort in the census or the sort returns before the table
    // is written, so the body stays empty.
    if (abort) return;
    if (is_gray_ramp == 0) {
      choose_palette_16();
      if (abort) return;
    }
    write_table(palette16, 16);
    auto out_buf = out_row();
    for (int r = 0; r < src.height; ++r) {
      const auto& buf = row(r);
      for (int p = 0; p <= src.width - 1; p += 2) {
        int q = map_index_8(buf[std::size_t(p)]);
        // An odd width leaves the last low nibble zero. Indexes 3 and 10 pack into 16 * 3 + 10 =
        // 58.
        int s = p + 1 <= src.width - 1 ? map_index_8(buf[std::size_t(p + 1)]) : 0;
        out_buf[std::size_t(p / 2)] = std::uint8_t(16 * q + s);
      }
      write(out_buf.data(), out_buf.size());
      report_row(r);
      if (abort) break;
    }
  }

  // ---- gray ----------------------------------------------------------------

  void split_palette(const std::uint32_t* table, int n) {
    for (int c = 0; c < n; ++c) {
      channel_table[1][c] = std::uint32_t(blue_of(table[c]));
      channel_table[2][c] = std::uint32_t(green_of(table[c]));
      channel_table[3][c] = std::uint32_t(red_of(table[c]));
    }
  }
  int entry_gray(int c) const {
    return reference_gray_value(int(channel_table[3][c]), int(channel_table[2][c]), int(channel_table[1][c]));
  }

  void convert_gray() {
    Image target(src.width, 1, src.bits == 24 ? 8 : src.bits);
    std::vector<std::uint8_t> out_buf(target.row_length(), 0);
    if (src.bits == 4) {
      for (int i = 0; i < 16; ++i) palette16[i] = src.palette[std::size_t(i)];
      // The source channels have to be saved first, since the next loop overwrites palette16 with
      // the gray ramp.
      split_palette(palette16, 16);
      for (int q = 0; q < 16; ++q) palette16[q] = std::uint32_t(q) * 1052688 + 526344;
      write_table(palette16, 16);
    } else {
      if (src.bits == 8) {
        for (int i = 0; i < 256; ++i) palette256[i] = src.palette[std::size_t(i)];
        split_palette(palette256, 256);
      }
      // Multiplying by 65793 repeats q in blue, green and red, so an output index equals its gray
      // value.
      for (int q = 0; q < 256; ++q) palette256[q] = std::uint32_t(q) * 65793;
      write_table(palette256, 256);
    }
    for (int r = 0; r < src.height; ++r) {
      const auto& buf = row(r);
      if (src.bits == 24) {
        for (int x = 0; x < src.width; ++x)
          out_buf[std::size_t(x)] = std::uint8_t(reference_gray_value(buf[3 * std::size_t(x) + 2], buf[3 * std::size_t(x) + 1], buf[3 * std::size_t(x)]));
      } else if (src.bits == 8) {
        for (int x = 0; x < src.width; ++x) out_buf[std::size_t(x)] = std::uint8_t(entry_gray(buf[std::size_t(x)]));
      } else {
        for (int p = 0; p <= src.width / 2 + src.width % 2 - 1; ++p) {
          int v = buf[std::size_t(p)];
          int low = 2 * p + 1 < src.width ? entry_gray(v % 16) / 16 : 0;
          // Dividing by 16 picks the entry whose band holds the gray: 205 gives index 12, which
          // the table shows as 200.
          out_buf[std::size_t(p)] = std::uint8_t(16 * (entry_gray(v / 16) / 16) + low);
        }
      }
      write(out_buf.data(), out_buf.size());
      report_row(r);
      if (abort) break;
    }
  }
};

}  // namespace

Conversion reference_format_change(const Image& source, const std::string& keys) {
  // On the heap because the tables of 4096 entries would make a large stack object.
  auto m = std::make_unique<Machine>(source, keys);
  if (source.bits == 24) m->convert_24_to_8();
  if (source.bits == 8) m->convert_8_to_4();
  if (source.bits == 4) m->convert_4_to_8();
  return m->out;
}

Conversion reference_gray(const Image& source, const std::string& keys) {
  auto m = std::make_unique<Machine>(source, keys);
  m->convert_gray();
  return m->out;
}

int reference_fixed_index(int R, int G, int B) {
  // Grays come first, so equal channels never reach the tests below. Gray 100 gives 217 + 8 = 225,
  // whose entry is 111; 1 to 3 give 217 because the negative quotient truncates to zero.
  if (R == G && G == B) {
    if (R == 0) return 0;
    if (R == 255) return 255;
    return 217 + (R - 4) / 12;  // C++ division truncates toward zero, as trunc does
  }
  auto dark = [](int c) { return c == 170 || c == 171; };
  // Maps a channel to 0 to 5, with 0 to 55 all at level 0. Red 200, green 100, blue 50 gives
  // levels 4, 2, 0 and index 157, whose entry is 215, 135, 55.
  auto level = [](int c) { return (c - 16) / 40; };
  int cube = 1 + 36 * level(R) + 6 * level(G) + level(B);
  // With no zero channel only the dark gray entry is special, and as equal channels have already
  // returned, it takes a mix of 170 and 171. Past this line at least one channel is zero.
  if (R != 0 && G != 0 && B != 0) return dark(R) && dark(G) && dark(B) ? 248 : cube;
  if (R == 0 && G == 0 && dark(B)) return 242;
  if (R == 0 && G == 0 && B == 255) return 249;
  if (R == 0 && B == 0 && dark(G)) return 243;
  if (R == 0 && B == 0 && G == 255) return 250;
  if (G == 0 && B == 0 && dark(R)) return 245;
  if (G == 0 && B == 0 && R == 255) return 252;
  if (R == 0 && G == 255 && B == 255) return 251;
  if (R == 255 && G == 255 && B == 0) return 254;
  if (R == 255 && G == 0 && B == 255) return 253;
  if (R == 0 && dark(G) && dark(B)) return 244;
  if (G == 0 && dark(R) && dark(B)) return 246;
  if (B == 0 && dark(R) && dark(G)) return 247;
  return cube;
}

std::vector<std::uint32_t> reference_fixed_palette() {
  // The index layout must match reference_fixed_index: the cube fills 1 to 216, the gray steps 217
  // to 237, the named colours 242 to 255. Entry 0 and entries 238 to 241 stay black.
  std::vector<std::uint32_t> p(256, 0);
  for (int i = 0; i <= 5; ++i)
    for (int j = 0; j <= 5; ++j)
      for (int k = 0; k <= 5; ++k) p[std::size_t(1 + 36 * i + 6 * j + k)] = rgb(55 + 40 * i, 55 + 40 * j, 55 + 40 * k);
  for (int m = 1; m <= 21; ++m) p[std::size_t(216 + m)] = rgb(12 * m + 3, 12 * m + 3, 12 * m + 3);
  p[242] = rgb(0, 0, 171);
  p[243] = rgb(0, 171, 0);
  p[244] = rgb(0, 171, 171);
  p[245] = rgb(171, 0, 0);
  p[246] = rgb(171, 0, 171);
  p[247] = rgb(171, 171, 0);
  p[248] = rgb(171, 171, 171);
  p[249] = rgb(0, 0, 255);
  p[250] = rgb(0, 255, 0);
  p[251] = rgb(0, 255, 255);
  p[252] = rgb(255, 0, 0);
  p[253] = rgb(255, 0, 255);
  p[254] = rgb(255, 255, 0);
  p[255] = rgb(255, 255, 255);
  return p;
}

int reference_gray_value(int R, int G, int B) {
  // The weights add up to slightly more than 1, so the floor maps a gray to itself and white to
  // 255. Rounding them to two decimals could let a product fall just below a whole number. Red
  // 200, green 100, blue 50 gives about 127.5, thus 127.
  const double w_red = 0.33000001311302185, w_green = 0.5600000023841858, w_blue = 0.10999999940395355;
  return int(std::floor(w_red * R + w_green * G + w_blue * B));
}

ProgramRun run_format_change(const Image& source, bool gray, const std::string& keys, int cpus) {
  TestPlatform pc;
  pc.set_available_cpus(cpus);
  write_file(pc.host_path("A.BMP"), encode(source));
  pc.set_command_line(gray ? "- A.BMP B.BMP/" : "- A.BMP B.BMP");
  // Keys are queued before the run starts, because run_program returns only when the conversion is
  // over.
  pc.push_keys(keys);
  auto state = std::make_unique<ProgramState>();
  ProgramRun run;
  run.status = run_program(*state, pc);
  run.target = read_file(pc.host_path("B.BMP"));
  // Matches a carriage return, exactly one space, then the number, so other percentages on the
  // console are not picked up.
  static const std::regex progress("\r (\\d+)%");
  const std::string& console = pc.console();
  for (std::sregex_iterator it(console.begin(), console.end(), progress), end; it != end; ++it)
    run.percents.push_back(std::stoi((*it)[1].str()));
  run.console = console;
  return run;
}

// The same formula as report_row: height 3 gives 33, 66, 100. A height of 0 gives an empty list
// without dividing.
std::vector<int> row_percents(int height) {
  std::vector<int> p;
  for (int r = 0; r < height; ++r) p.push_back(int(std::floor((100.0 + 100.0 * r) / height)));
  return p;
}

std::vector<int> as_written(std::vector<int> values) {
  // Only neighbouring repeats collapse: 0, 0, 1, 1, 0 becomes 0, 1, 0. A value that returns in a
  // later phase must stay, so the list must not be sorted first.
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

}  // namespace tavir::test
