/*
 * Screen contents are checked by comparing pixels with the built-in font's glyph bits, and the
 * first wrong pixel ends the comparison with its character, position and colours. An empty text
 * succeeds without reading a pixel.
 */
#include "support/screen_text.h"

#include <string>

#include "screen/load_font.h"
#include "platform/emu/font_data.h"

namespace tavir::test {

Screen::Screen(int mode) {
  state.pc = &pc;
  pc.vga().set_mode(mode);
  std::int16_t status = 0;
  load_font(state, "", 0, 12, status);
}

::testing::AssertionResult shows_text(const Vga& vga, int x, int y, std::string_view text, int fg,
                                      int bg) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int cx = x + 8 * int(i);
    const auto code = std::uint8_t(text[i]);
    for (int r = 0; r < 14; ++r) {
      // Glyphs lie 16 bytes apart although 14 rows are compared: code 65, row 2 is byte 1042. Bit
      // 7 is the leftmost pixel.
      const std::uint8_t bits = kBuiltinFont[16 * code + r];
      for (int k = 0; k < 8; ++k) {
        const int want = (bits >> (7 - k) & 1) != 0 ? fg : bg;
        const int got = vga.get_pixel(cx + k, y + r);
        if (got != want)
          return ::testing::AssertionFailure()
                 << "character " << i << " (code " << int(code) << ") at pixel (" << cx + k << ", "
                 << y + r << "): colour " << got << ", expected " << want;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult shows_text_at(const Vga& vga, int row, int col, std::string_view text,
                                         int fg, int bg) {
  // Cells are 8 x 14 pixels, so row 2, column 3 starts at (16, 14).
  return shows_text(vga, 8 * (col - 1), 14 * (row - 1), text, fg, bg);
}

std::vector<std::uint8_t> frame(const Vga& vga) {
  return vga.get_image(0, 0, vga.width() - 1, vga.height() - 1);
}

}  // namespace tavir::test
