// Reading text back from the graphics screen: a cell shows character c in
// fg on bg when its 8 x 14 pixels are rows 0..13 of c's built-in glyph, set
// pixels fg and the others bg. Also a headless screen ready for put_text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test/test_platform.h"
#include "core/program_state.h"

namespace tavir::test {

// A test machine whose state points at it.
struct Screen {
  TestPlatform pc;
  ProgramState state;
  // Switches to `mode` and loads the built-in 8 x 16 font.
  explicit Screen(int mode);
};

// The cells from (x, y) on, one per character of `text`.
::testing::AssertionResult shows_text(const Vga& vga, int x, int y, std::string_view text, int fg,
                                      int bg);
// The same at a text row and column of the graphics screen (counting from 1).
::testing::AssertionResult shows_text_at(const Vga& vga, int row, int col, std::string_view text,
                                         int fg, int bg);

// Every pixel of the graphics screen, row by row.
std::vector<std::uint8_t> frame(const Vga& vga);

}  // namespace tavir::test
