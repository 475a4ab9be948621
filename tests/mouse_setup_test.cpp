// mouse_setup: reset, the menu's command 902, pair unpacking, cell conversion
// and its bounds, the order in which settings take effect before a refusal,
// and the pointer shapes in text and graphics.
#include <gtest/gtest.h>

#include <string>

#include "screen/mouse_setup.h"
#include "platform/emu/mouse_driver.h"
#include "platform/test/test_platform.h"
#include "core/program_state.h"

namespace tavir {
namespace {

// Two numbers in one value: pair(1, 80) is 2080 and 46024 is (23, 24). The second must lie in 0 to
// 1999 to come back unchanged.
constexpr std::int32_t pair(std::int32_t first, std::int32_t second) { return first * 2000 + second; }

// Command 0 in the constructor resets the driver, and its status becomes mouse_present, which
// later calls depend on. The driver must therefore be installed, and state.pc set, before that
// call. Slots 1 to 5 of pairs hold the ratio, position, x range, y range and hot spot.
class MouseSetup : public ::testing::Test {
 protected:
  MouseSetup() {
    state.pc = &pc;
    pc.mouse().set_installed(true);
    std::int16_t status = 0;
    mouse_setup(state, pairs, masks, 0, 0, status);
    state.mouse_present = status;
    pairs[3] = 2080;
    pairs[4] = 2034;
    pairs[5] = 46024;
  }

  std::int16_t setup(std::int16_t command, std::int16_t char_code = 0) {
    // 99 is no expected status, so a call that fails to set it shows.
    std::int16_t status = 99;
    mouse_setup(state, pairs, masks, command, char_code, status);
    return status;
  }
  MouseDriver& driver() { return pc.mouse(); }

  TestPlatform pc;
  ProgramState state;
  MousePairs pairs{};
  PointerMasks masks{};
};

TEST_F(MouseSetup, ResetReportsWhetherADriverIsThere) {
  EXPECT_EQ(state.mouse_present, -1);
  pc.mouse().set_installed(false);
  EXPECT_EQ(setup(0), 0);
}

TEST_F(MouseSetup, NothingHappensWithoutAMouse) {
  // Only the flag is cleared; the driver stays installed, so it is the flag that has to stop the
  // calls below.
  state.mouse_present = 0;
  const int x_max = driver().x_max();
  pairs[2] = pair(5, 5);
  EXPECT_EQ(setup(902 | 64), 0);
  EXPECT_EQ(driver().x_max(), x_max);
  mouse_show(state);
  EXPECT_FALSE(driver().visible());
  state.mouse_present = -1;
  mouse_show(state);
  EXPECT_TRUE(driver().visible());
  mouse_hide(state);
  EXPECT_FALSE(driver().visible());
}

TEST_F(MouseSetup, MenuCommand902SetsRangesBlockPointerAndHotSpot) {
  masks.fill(0x1234);
  // 902 is 512 (cells) + 256 (y range) + 128 (x range) + 4 (style 1) + 2 (graphics). Cells are 8
  // by 14 pixels and count from 1: columns 1 to 80 give 0 to 80 * 8 - 1 = 639, rows 1 to 34 give 0
  // to 34 * 14 - 1 = 475.
  EXPECT_EQ(setup(902), -1);
  EXPECT_EQ(driver().x_min(), 0);
  EXPECT_EQ(driver().x_max(), 639);
  EXPECT_EQ(driver().y_min(), 0);
  EXPECT_EQ(driver().y_max(), 475);
  // The hot spot is stored with 16 added, so (23, 24) means (7, 8).
  EXPECT_EQ(driver().hot_x(), 7);
  EXPECT_EQ(driver().hot_y(), 8);
  PointerMasks block{};
  block.fill(0xffff);
  // Words 0 to 15 are the screen mask and 16 to 31 the pointer mask, whose first and last rows
  // stay empty.
  for (int r = 16; r < 32; ++r) block[std::size_t(r)] = 0x0ff0;
  block[16] = block[31] = 0;
  EXPECT_EQ(masks, block);  // the caller's table is overwritten
  EXPECT_EQ(driver().graphics_masks(), block);
}

TEST_F(MouseSetup, HotSpotPairs) {
  pairs[5] = pair(16, 16);
  EXPECT_EQ(setup(3), -1);  // mode 3: the table as given
  EXPECT_EQ(driver().hot_x(), 0);
  EXPECT_EQ(driver().hot_y(), 0);
  pairs[5] = pair(32, 0);
  EXPECT_EQ(setup(3), -1);
  EXPECT_EQ(driver().hot_x(), 16);
  EXPECT_EQ(driver().hot_y(), -16);
}

TEST_F(MouseSetup, ModeZeroPassesUnpackedPairsUncheckedEvenInCells) {
  // Unpacking has to round down: -1 is -1 * 2000 + 1999, whereas plain C++ division would give 0
  // and -1.
  pairs[3] = -1;  // (-1, 1999)
  pairs[4] = pair(-3, 1000);
  EXPECT_EQ(setup(128 | 256 | 512), -1);
  EXPECT_EQ(driver().x_min(), -1);
  EXPECT_EQ(driver().x_max(), 1999);
  EXPECT_EQ(driver().y_min(), -3);
  EXPECT_EQ(driver().y_max(), 1000);
}

TEST_F(MouseSetup, RefusalLeavesTheEarlierSettingsOfTheSameCall) {
  pairs[1] = pair(3, 4);
  pairs[2] = pair(10, 20);
  pairs[3] = pair(2, 41);
  pairs[4] = pair(3, 30);
  pairs[5] = pair(23, 33);
  const PointerMasks before = driver().graphics_masks();
  // ratio, x range, y range, position, then the hot spot fails.
  EXPECT_EQ(setup(512 | 256 | 128 | 64 | 32 | 4 | 2), 7);
  // Everything before the hot spot has reached the driver. Its second number, 33, is above the
  // limit of 32, hence status 7.
  EXPECT_EQ(driver().ratio_x(), 3);
  EXPECT_EQ(driver().ratio_y(), 4);
  EXPECT_EQ(driver().x_min(), 8);
  EXPECT_EQ(driver().x_max(), 327);
  EXPECT_EQ(driver().y_min(), 28);
  EXPECT_EQ(driver().y_max(), 419);
  // A position is the top left pixel of its cell: column 10 gives 9 * 8 = 72, row 20 gives 19 * 14
  // = 266.
  EXPECT_EQ(driver().x(), 72);
  EXPECT_EQ(driver().y(), 266);
  EXPECT_EQ(driver().graphics_masks(), before);

  // The position comes after both ranges: a bad position keeps them.
  pairs[3] = pair(1, 80);
  pairs[2] = pair(0, 1);
  EXPECT_EQ(setup(512 | 128 | 64 | 1), 6);
  EXPECT_EQ(driver().x_min(), 0);
  // In text mode the maximum is the first pixel of the last column, 79 * 8 = 632, not its last
  // pixel as in graphics.
  EXPECT_EQ(driver().x_max(), 632);
}

struct StatusCase {
  const char* what;
  std::int16_t command;
  int slot;
  std::int32_t value;
  std::int16_t char_code;
  std::int16_t status;
};

TEST_F(MouseSetup, ChecksEachValueAgainstTheScreenOfItsMode) {
  // Statuses 3 to 9 name the refused value: ratio, x range, y range, position, hot spot, char
  // code, style. Graphics limits apply to the converted pixels: row 35 as a position is 34 * 14 =
  // 476 and passes, but as a maximum it is 35 * 14 - 1 = 489 and fails.
  const StatusCase cases[] = {
      {"text column 80", 512 | 128 | 4 | 1, 3, pair(80, 80), 0, -1},
      {"text column 81", 512 | 128 | 4 | 1, 3, pair(1, 81), 0, 4},
      {"text position column 81", 512 | 64 | 4 | 1, 2, pair(81, 1), 0, 6},
      {"text position row 25", 512 | 64 | 4 | 1, 2, pair(80, 25), 0, -1},
      {"text row 26", 512 | 256 | 4 | 1, 4, pair(1, 26), 0, 5},
      {"text pixels 632", 128 | 4 | 1, 3, pair(0, 632), 0, -1},
      {"text pixels 633", 128 | 4 | 1, 3, pair(0, 633), 0, 4},
      {"graphics column 81 as a minimum is 640", 512 | 128 | 4 | 2, 3, pair(81, 80), 0, -1},
      {"graphics column 81 as a maximum", 512 | 128 | 4 | 2, 3, pair(1, 81), 0, 4},
      {"graphics row 34", 512 | 256 | 4 | 2, 4, pair(1, 34), 0, -1},
      {"graphics row 35", 512 | 256 | 4 | 2, 4, pair(1, 35), 0, 5},
      {"graphics pixel 480", 256 | 4 | 2, 4, pair(0, 480), 0, -1},
      {"graphics pixel -1", 256 | 4 | 2, 4, pair(-1, 5), 0, 5},
      {"graphics position row 35 is 476", 512 | 64 | 4 | 2, 2, pair(1, 35), 0, -1},
      {"graphics position row 36", 512 | 64 | 4 | 2, 2, pair(1, 36), 0, 6},
      {"ratio 1 and 128", 32, 1, pair(1, 128), 0, -1},
      {"ratio 0", 32, 1, pair(0, 5), 0, 3},
      {"ratio 129", 32, 1, pair(8, 129), 0, 3},
      {"hot-spot 33", 4 | 2, 5, pair(33, 16), 0, 7},
      {"hot-spot -1", 4 | 2, 5, pair(-1, 16), 0, 7},
      {"char code 256, graphics", 4 | 2, 5, 46024, 256, 8},
      {"char code -1, text", 4 | 1, 5, 46024, -1, 8},
      {"mode 3 ignores char code and style", 28 | 3, 5, 46024, 300, -1},
      {"style 0, text", 1, 5, 46024, 0, 9},
      {"style 7, graphics", 28 | 2, 5, 46024, 0, 9},
      {"mode 0 ignores everything", 28, 5, 0, 999, -1},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores valid pairs, so a bad value from the case before cannot cause this status.
    pairs[3] = 2080;
    pairs[4] = 2034;
    pairs[5] = 46024;
    pairs[std::size_t(c.slot)] = c.value;
    EXPECT_EQ(setup(c.command, c.char_code), c.status);
  }
}

TEST_F(MouseSetup, TextPointerStyles) {
  struct Case {
    int style;
    std::uint16_t screen_mask, pointer_mask;
  };
  // The driver ANDs the cell with the screen mask, then XORs the pointer mask. Style 3 keeps the
  // attribute, replaces the character with 'A' (0x41) and flips the attribute's high four bits.
  const Case cases[] = {{1, 0xffff, 0xff00}, {2, 0xff00, 0xff41}, {3, 0xff00, 0xf041},
                        {4, 0xff00, 0x0f41}, {5, 0x0000, 0xf041}, {6, 0x0000, 0x0f41}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    EXPECT_EQ(setup(std::int16_t(4 * c.style + 1), 'A'), -1);
    EXPECT_EQ(driver().text_screen_mask(), c.screen_mask);
    EXPECT_EQ(driver().text_pointer_mask(), c.pointer_mask);
  }
  const std::uint16_t kept = driver().text_pointer_mask();
  // 28 is style 7, one past the last, and the refusal must leave the earlier shape in place.
  EXPECT_EQ(setup(28 | 1, 'B'), 9);
  EXPECT_EQ(driver().text_pointer_mask(), kept);
}

// Glyph rows that differ from each other, with row 14 and 15 set as well
// so that using them would show.
TEST_F(MouseSetup, GraphicsPointersFromAGlyph) {
  // Both font layouts must give the same pointer; glyph 200 starts at word 1400 with 7 words a
  // glyph and at 1600 with 8.
  for (const std::int16_t words : {std::int16_t(7), std::int16_t(8)}) {
    SCOPED_TRACE(words);
    state.glyph_words = words;
    state.font_table.fill(0);
    constexpr int c = 200;
    auto row = [](int r) { return std::uint16_t((r * 37 + 11) & 0xff); };
    for (int k = 0; k < words; ++k)
      state.font_table[std::size_t(c * words + k)] = std::uint16_t(row(2 * k) | row(2 * k + 1) << 8);
    struct Case {
      int style;
      std::uint16_t screen_mask;
      std::uint16_t (*pointer)(std::uint16_t g);
    };
    const Case cases[] = {
        {3, 0xffff, [](std::uint16_t g) { return std::uint16_t(g ^ 0x0ff0); }},
        {4, 0xffff, [](std::uint16_t g) { return g; }},
        {5, 0xf00f, [](std::uint16_t g) { return std::uint16_t(g ^ 0x0ff0); }},
        {6, 0xf00f, [](std::uint16_t g) { return g; }},
        {2, 0xf00f, [](std::uint16_t) { return std::uint16_t(0xf00f); }},
    };
    for (const Case& s : cases) {
      SCOPED_TRACE(s.style);
      // A filler that no expected mask contains, so a row left unwritten shows.
      masks.fill(0x5555);
      ASSERT_EQ(setup(std::int16_t(4 * s.style + 2), c), -1);
      // Ones in the screen mask and zeros in the pointer mask leave the background as it is, so
      // the top and bottom rows are transparent.
      EXPECT_EQ(masks[0], 0xffff);
      EXPECT_EQ(masks[15], 0xffff);
      EXPECT_EQ(masks[16], 0);
      EXPECT_EQ(masks[31], 0);
      for (int r = 1; r <= 14; ++r) {
        EXPECT_EQ(masks[std::size_t(r)], s.screen_mask) << r;
        // Glyph row r - 1 lands in mask row r, shifted into the middle eight of 16 columns: row 0
        // is 0x0B and becomes 0x00B0, which styles 3 and 5 invert to 0x0F40.
        EXPECT_EQ(masks[std::size_t(16 + r)], s.pointer(std::uint16_t(row(r - 1) << 4))) << r;
      }
      EXPECT_EQ(driver().graphics_masks(), masks);
    }
  }
}

TEST_F(MouseSetup, ModeThreeTakesTheCallersShape) {
  // Each word differs from the others, so a moved row or exchanged mask halves would show.
  for (std::size_t i = 0; i < masks.size(); ++i) masks[i] = std::uint16_t(i * 0x0101);
  const PointerMasks given = masks;
  EXPECT_EQ(setup(3), -1);
  EXPECT_EQ(masks, given);
  EXPECT_EQ(driver().graphics_masks(), given);
}

}  // namespace
}  // namespace tavir
