#include "screen/put_text.h"

#include <array>

#include "platform/emu/vga.h"
#include "core/program_state.h"

namespace tavir {
namespace {

constexpr std::size_t kFontTableWords = 2048;
constexpr std::size_t kDrawnWords = 7;  // 14 rows, also of 16-row glyphs

// Text mode: cell by cell at the page's cursor; blanks are skipped when the
// background is transparent, but the cursor moves on in every case.
void draw_text_mode(Vga& vga, const std::string& text, int page, int row0, int col0, int fg,
                    int bg, int back) {
  const auto attribute = std::uint8_t(16 * back + fg);
  vga.set_cursor(page, row0, col0);
  int col = col0;
  for (const char ch : text) {
    if (ch != ' ' || bg >= 0) vga.write_char(page, std::uint8_t(ch), attribute);
    vga.set_cursor(page, row0, ++col);
  }
}

// Graphics: an opaque background fills the whole text first; each non-blank
// is then its glyph's 14 rows, painted as the background form says (blanks
// leave what is under them).
void draw_graphics(const ProgramState& state, Vga& vga, const std::string& text, int x, int y,
                   int fg, int bg, int back) {
  const int n = int(text.size());
  if (bg >= 0) vga.fill_rect(x, y, x + kCellWidth * n - 1, y + kCellHeight - 1, std::uint8_t(bg));
  const bool xor_mode = bg >= -32 && bg <= -17;
  const Vga::GlyphPaint paint = back >= 0 ? Vga::GlyphPaint::fg_on_bg
                                : xor_mode ? Vga::GlyphPaint::xor_fg
                                           : Vga::GlyphPaint::fg_only;
  std::array<std::uint8_t, kCellHeight> rows{};
  for (const char ch : text) {
    if (ch != ' ') {
      // glyph_words is 7 or 8, so the last word read (8 * 255 + 6) is inside the table.
      const std::size_t first = std::size_t(state.glyph_words) * std::uint8_t(ch);
      for (std::size_t j = 0; j < kDrawnWords; ++j) {
        const std::uint16_t word = state.font_table[first + j];
        rows[2 * j] = std::uint8_t(word & 0xff);
        rows[2 * j + 1] = std::uint8_t(word >> 8);
      }
      vga.draw_glyph(x, y, rows, paint, std::uint8_t(fg), std::uint8_t(back >= 0 ? back : 0));
    }
    x += kCellWidth;
  }
}

}  // namespace

void put_text(ProgramState& state, const std::string& text, std::int16_t a, std::int16_t b,
              std::int16_t fg, std::int16_t bg, std::int16_t screen, std::int16_t& status) {
  // Status 0 (too little free memory) never comes: the font table is allocated
  // for the whole run.
  status = 0;
  if (state.font_table.size() != kFontTableWords) {
    status = 5;
    return;
  }
  if (text.empty()) {
    status = -1;
    return;
  }
  Vga& vga = state.pc->vga();
  const bool text_mode = vga.mode() == kModeText;
  if (text_mode ? (screen < 0 || screen > 3) : screen >= 0) {
    status = 1;
    return;
  }

  int x = 0;
  int y = 0;
  bool on_screen = false;
  if (screen >= 0) {
    on_screen = a - 1 >= 0 && a - 1 <= 24 && b - 1 >= 0 && b - 1 <= 79;
  } else if (screen >= -9) {
    x = kCellWidth * (b - 1);
    y = kCellHeight * (a - 1);
    on_screen = x >= 0 && x <= 632 && y >= 0 && y <= 466;
  } else {
    x = a - 3;
    y = b - 7;
    on_screen = x >= 0 && x <= 635 && y >= 0 && y <= 473;
  }
  if (!on_screen) {
    status = 2;
    return;
  }

  const int n = int(text.size());
  const bool fits = screen >= -9 ? b + n <= kTextColumns + 1 : n + x / double(kCellWidth) <= kTextColumns;
  if (!fits) {
    status = 3;
    return;
  }
  if (fg < 0 || fg > 15 || bg > 15 || (text_mode && bg < -16)) {
    status = 4;
    return;
  }
  const int back = bg >= -16 && bg <= -1 ? -bg % 16 : bg;

  if (text_mode)
    draw_text_mode(vga, text, screen, a - 1, b - 1, fg, bg, back);
  else
    draw_graphics(state, vga, text, x, y, fg, bg, back);
  status = -1;
}

}  // namespace tavir
