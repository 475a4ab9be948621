#include "display/view_image.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bmp/open_and_check.h"
#include "display/read_palette16.h"
#include "display/scroll_image.h"
#include "display/view_keys.h"
#include "display/viewer_file.h"
#include "format/bmp_header.h"
#include "platform/emu/vga.h"
#include "platform/text/dos_chars.h"
#include "platform/text/scan_codes.h"
#include "screen/put_text.h"
#include "core/hot_key.h"
#include "core/program_state.h"
#include "report/progress.h"

namespace tavir {
namespace {

constexpr char kBadData[] = "Bad file data";
constexpr char kBadFileFormat[] = "Bad file format";
constexpr std::uint64_t kLeast8 = 1079;   // headers, the 1024-byte table and one pixel
constexpr std::uint32_t kPixelsAt4 = 118;
constexpr std::uint32_t kPixelsAt8 = 1078;
constexpr std::int64_t kMaxSide = 4096;   // rows wider than the work buffer would overrun it
constexpr std::int64_t kPollPixels = 65536;
constexpr std::size_t kRunBytes = 256 * 1024;

struct Viewport {
  int left = 0, top = 0, right = 0, bottom = 0;
};

void write_help(ProgramState& state, std::string_view text, std::int16_t col) {
  put_text(state, std::string(text), 28, col, 15, state.ui_bg, -1, state.text_status);
}

// Draws the whole picture into the viewport (see the header); true when a
// key that ends the view was read while drawing. The stored rows are read
// in runs of up to kRunBytes from the end of the file backwards (one read a
// run, so memory stays bounded whatever the image's size).
bool draw_image(ProgramState& state, ViewerFile& file, const BmpHeader& header, const Viewport& v,
                bool any_key_ends) {
  Vga& vga = state.pc->vga();
  const std::int32_t w = header.bi_width(), h = header.bi_height();
  const std::uint32_t bits = header.bi_bit_count();
  const std::size_t length = std::size_t(row_bytes(w, bits));
  const std::int32_t run_rows = std::int32_t(std::max<std::size_t>(1, kRunBytes / length));
  std::vector<std::uint8_t> run(std::size_t(std::min(run_rows, h)) * length);
  std::vector<std::uint8_t> pixels(bits == 4 ? std::size_t(w) : 0);
  const bool long_image = std::int64_t(w) * h >= kPollPixels;
  bool ends = false;
  std::int64_t since_poll = 0;

  vga.set_viewport(v.left, v.top, v.right, v.bottom, 0, 0, w, h);
  for (std::int32_t top = h - 1; top >= 0; top -= run_rows) {
    // Stored rows first..top, drawn from the top of the picture (stored
    // row top) down.
    const std::int32_t first = std::max(0, top - run_rows + 1);
    file.read_at(header.bf_off_bits() + std::uint64_t(first) * length, run.data(),
                 std::size_t(top - first + 1) * length);
    for (std::int32_t r = top; r >= first; --r) {
      const std::uint8_t* row = &run[std::size_t(r - first) * length];
      const std::uint8_t* colours = row;
      if (bits == 4) {
        for (std::int32_t x = 0; x < w; ++x)
          pixels[std::size_t(x)] = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
        colours = pixels.data();
      }
      vga.set_logical_row(h - 1 - r, colours, w);
      since_poll += w;
      if (long_image && (since_poll >= kPollPixels || r == 0)) {
        since_poll = 0;
        poll_hot_key(state);
        const std::string key = state.pc->poll_key();
        if (is_esc(key) || (any_key_ends && !key.empty())) ends = true;
      }
    }
  }
  vga.clear_viewport();
  return ends;
}

void view_4bit(ProgramState& state, const std::string& name, const BmpHeader& header) {
  Vga& vga = state.pc->vga();
  const int w = std::min<std::int32_t>(376, header.bi_width());
  const int h = std::min<std::int32_t>(282, header.bi_height());
  Viewport v{256, 64, std::max(256 + w - 3, 256), std::max(64 + h - 3, 64)};

  std::array<std::uint32_t, 16> display_palette16{};
  read_palette16(state, name, display_palette16);  // the file is known to be long enough
  vga.load_palette(0, display_palette16);

  std::int16_t status = 0;
  if (state.operation == "S") {
    // The viewport of an odd width (an odd W below 376) would be refused.
    if ((v.right - v.left + 1) % 2 != 0) v.right += v.right > v.left ? -1 : 1;
    write_help(state, kScrollHelp, 33);
    status = scroll_image(state, name, std::int16_t(v.left), std::int16_t(v.top),
                          std::int16_t(v.right), std::int16_t(v.bottom));
  } else {
    write_help(state, kViewHelp, 54);
    ViewerFile file(state, name);
    bool ended = draw_image(state, file, header, v, false);
    file.close();
    while (!ended) ended = is_esc(wait_for_key(state));
  }
  vga.fill_rect(v.left, v.top, v.right, v.bottom, 0);
  vga.restore_palette();
  if (status != 0) show_message(state, kBadData);
  write_help(state, std::string(47, ' '), 33);
}

void view_8bit(ProgramState& state, const std::string& name, const BmpHeader& header) {
  Vga& vga = state.pc->vga();
  vga.set_mode(kMode320x200);
  ViewerFile file(state, name);
  std::array<std::uint8_t, 1024> table{};
  file.read_at(kBmpHeaderBytes, table.data(), table.size());
  std::array<std::uint32_t, 256> display_palette256{};
  for (std::size_t i = 0; i < display_palette256.size(); ++i) {
    const std::uint32_t blue = table[4 * i], green = table[4 * i + 1], red = table[4 * i + 2];
    display_palette256[i] = red / 4 + (green / 4) * 256 + (blue / 4) * 65536;
  }
  vga.load_palette(0, display_palette256);

  const int w = std::min<std::int32_t>(307, header.bi_width());
  const int h = std::min<std::int32_t>(160, header.bi_height());
  const bool ended = draw_image(state, file, header, Viewport{0, 0, w - 1, h - 1}, true);
  file.close();
  if (!ended) wait_for_key(state);
  vga.set_mode(kMode640x480);
  vga.restore_palette();
}

}  // namespace

void view_image(ProgramState& state) {
  const std::string name = without_trailing_blanks(state.source_name);
  BmpHeader header;
  std::uint64_t length = 0;
  {
    ViewerFile file(state, name);
    length = file.length();
    if (length >= kBmpHeaderBytes) file.read_at(0, header.bytes.data(), header.bytes.size());
    file.close();
  }
  if (length < kBmpHeaderBytes) {
    show_message(state, kBadData);
    return;
  }
  const std::uint32_t bits = header.bi_bit_count();
  const std::int64_t w = header.bi_width(), h = header.bi_height();
  // A 4-bit picture may be smaller than the 1024-byte table of an 8-bit one.
  const std::uint64_t least = bits == 4 ? kPixelsAt4 + std::uint64_t(row_bytes(std::max<std::int64_t>(w, 0), 4))
                                        : kLeast8;
  if (length < least) {
    show_message(state, kBadData);
    return;
  }
  if (bits != 4 && bits != 8) {
    show_message(state, kBadFileFormat);
    return;
  }
  // No size, no picture; wider rows would overrun the work buffer, and a
  // file shorter than its rows would be drawn from stale buffer bytes.
  const std::uint32_t pixels_at = bits == 4 ? kPixelsAt4 : kPixelsAt8;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || header.bf_off_bits() != pixels_at ||
      length < pixels_at + std::uint64_t(row_bytes(w, bits)) * std::uint64_t(h)) {
    show_message(state, kBadData);
    return;
  }
  if (bits == 4)
    view_4bit(state, name, header);
  else
    view_8bit(state, name, header);
}

}  // namespace tavir
