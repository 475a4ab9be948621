// list_select: scripts of keys, clicks and wheel turns against the chosen
// index and the page the screen shows; argument errors in their order; the
// save slots at nested levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/list_select.h"
#include "screen/load_font.h"
#include "screen/mouse_setup.h"
#include "support/scripted_pc.h"
#include "support/screen_text.h"

namespace tavir {
namespace {

using test::Machine;
using test::ScriptedPc;

// The zero byte keeps these keys apart from characters: 81 alone would be the letter Q. It is
// built by count because a "\0" literal would convert to an empty string.
std::string extended(int scan) { return std::string(1, '\0') + char(scan); }
const std::string kUp = extended(72), kDown = extended(80), kPgUp = extended(73), kPgDn = extended(81),
                  kHome = extended(71), kEnd = extended(79), kF1 = extended(59);

// List row r stands on screen row kTop + r, so row 1 is screen row 4.
constexpr std::int16_t kTop = 3, kLeft = 1;

// entry01 .. entryNN: 7 characters, so the list spans columns 2 to 12 and
// the scroll column is 12.
std::vector<std::string> numbered(int count) {
  // Entry 0 is an empty filler because the list counts from 1. The chosen status then indexes the
  // vector directly, and numbered(25) holds 26 strings.
  std::vector<std::string> items(1);
  // The leading zero keeps the width at 7 for counts up to 99, which the column arithmetic relies
  // on.
  for (int i = 1; i <= count; ++i) items.push_back("entry" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  return items;
}
// Left 1, seven characters and four more columns (blank, letter, blank, and the scroll column
// itself) make 12.
constexpr int kScrollColumn = kLeft + 7 + 4;

// A user action at one poll, in cells; converted to the driver's
// coordinates of the screen kind (text: 8 per cell; graphics 8 x 14).
struct Act {
  // For a click, buttons is a mask: 1 left, 2 right, 3 both. For a wheel turn it carries the
  // signed steps instead.
  enum Kind { key, click, wheel } kind;
  std::string text;
  int column = 0, row = 0, buttons = 0;
};
Act key(std::string k) { return {Act::key, std::move(k)}; }
Act click(int column, int row, int buttons) { return {Act::click, "", column, row, buttons}; }
Act wheel(int steps) { return {Act::wheel, "", 0, 0, steps}; }

// Queues the acts for a later list_select, so it has to come before that call. The screen kind is
// read here, so the machine must already be in its final mode.
void play(Machine& m, const std::vector<Act>& acts) {
  const bool graphics = m.pc.vga().graphics();
  // Aims at the middle of the cell: column 6 gives 44, within pixels 40 to 47.
  auto px = [](int column) { return 8 * (column - 1) + 4; };
  // Row 7 gives 91 in graphics, the middle of 84 to 97, and 48 on the text screen.
  auto py = [graphics](int row) { return graphics ? 14 * (row - 1) + 7 : 8 * (row - 1); };
  m.pc.hold_until_shift_read();
  for (const Act& a : acts) {
    // Each act is captured by value because the step runs during list_select, when the caller's
    // temporary vector is already gone.
    m.pc.then([a, px, py](ScriptedPc& pc) {
      switch (a.kind) {
        case Act::key: pc.push_key(a.text); break;
        case Act::wheel: pc.push_wheel(a.buttons); break;
        case Act::click:
          // Both buttons: the left one first, then the right one too.
          if (a.buttons == 3) pc.push_mouse(px(a.column), py(a.row), 1);
          // With both buttons the states run 1, 3, 2, 0. Neither the lone left nor the lone right
          // state on the way may count as a click: on row 5 the left one would choose entry 5 and
          // the right one would cancel.
          pc.push_mouse(px(a.column), py(a.row), a.buttons);
          if (a.buttons == 3) pc.push_mouse(px(a.column), py(a.row), 2);
          pc.push_mouse(px(a.column), py(a.row), 0);
          break;
      }
    });
  }
}

// Columns left + 1 .. left + width + 4 of screen row `row` on text page 0.
std::string list_row(const Vga& vga, int row, int width = 7) {
  // A cell holds its character in the low byte and its colours in the high byte, which the mask
  // drops. Rows and columns count from 0 in cell(), hence row - 1, while kLeft + c is already
  // column left + 1 + c.
  std::string cells;
  for (int c = 0; c < width + 4; ++c) cells += char(vga.cell(0, row - 1, kLeft + c) & 0xff);
  return cells;
}

// One script and its outcome, used on both kinds of screen. Here rows is the page length, index
// the start entry and status the chosen entry, or 0 after a cancel. An empty text in shown stands
// for a blank row.
struct ListCase {
  const char* what;
  int count;
  std::int16_t rows, index;
  std::vector<Act> acts;
  std::int16_t status;
  int beeps;
  std::vector<std::pair<int, std::string>> shown;  // list row -> its cells, the list left on screen
};

// Built once and shared, so the text and graphics screens must answer the same scripts alike.
const std::vector<ListCase>& list_cases() {
  // With 25 entries and 10 rows the pages are 1 to 10, 11 to 20 and 21 to 25. Paging down lands on
  // the last row of a full page (3 to 20) but on row 1 of the short last page (20 to 21); paging
  // up lands on row 1.
  static const std::vector<ListCase> cases = {
      {"Enter on the start entry of page 1", 25, 10, 1, {key("\r")}, 1, 0,
       {{1, " A entry01 "}, {10, " J entry10 "}}},
      {"start 20 shows page 2 on row 10", 25, 10, 20, {key("\r")}, 20, 0, {{1, " A entry11 "}}},
      {"start 21 shows page 3 on row 1; rows 6 to 10 blank", 25, 10, 21, {key("\r")}, 21, 0,
       {{1, " A entry21 "}, {5, " E entry25 "}, {6, "           "}, {10, "           "}}},
      {"PgDn from page 2, row 10, lands on row 1 of page 3", 25, 10, 20, {key(kPgDn), key("\r")}, 21, 0,
       {{1, " A entry21 "}}},
      {"PgDn on page 3 goes to its last row", 25, 10, 21, {key(kPgDn), key("\r")}, 25, 0, {}},
      {"PgUp on page 1 goes to row 1", 25, 10, 5, {key(kPgUp), key("\r")}, 1, 0, {}},
      {"PgUp from page 3 to row 1 of page 2", 25, 10, 23, {key(kPgUp), key("\r")}, 11, 0, {{1, " A entry11 "}}},
      {"Up on row 1 wraps to the last row of the page", 25, 10, 11, {key(kUp), key("\r")}, 20, 0, {}},
      {"Down on the last row wraps to row 1", 25, 10, 20, {key(kDown), key("\r")}, 11, 0, {}},
      {"wrap on the short last page", 25, 10, 21, {key(kUp), key("\r")}, 25, 0, {}},
      {"a row letter chooses at once", 25, 10, 1, {key("C")}, 3, 0, {}},
      {"lower-case letters count", 25, 10, 12, {key("c")}, 13, 0, {}},
      {"a letter of the Russian layout chooses the row of its key", 25, 10, 12, {key("\xe1")}, 13, 0, {}},  // с
      {"a letter past the page beeps", 25, 10, 21, {key("F"), key("E")}, 25, 1, {}},
      {"other keys beep", 25, 10, 1, {key("1"), key(kF1), key("\r")}, 1, 2, {}},
      {"Esc cancels", 25, 10, 4, {key("\x1b")}, 0, 0, {}},
      {"End goes to the last entry, Home to the first", 25, 10, 4, {key(kEnd), key("\r")}, 25, 0,
       {{1, " A entry21 "}}},
      {"Home from the last page", 25, 10, 24, {key(kHome), key("\r")}, 1, 0, {{1, " A entry01 "}}},
      {"one entry: one row", 1, 10, 1, {key("A")}, 1, 0, {{1, " A entry01 "}, {2, ""}}},
      {"left click on a row chooses it", 25, 10, 1, {click(6, kTop + 4, 1)}, 4, 0, {}},
      {"left click on page 2", 25, 10, 15, {click(3, kTop + 2, 1)}, 12, 0, {}},
      {"right click outside the scroll column cancels", 25, 10, 1, {click(6, kTop + 4, 2)}, 0, 0, {}},
      {"left button on the scroll column pages up", 25, 10, 15, {click(kScrollColumn, kTop + 5, 1), key("\r")}, 1,
       0, {{1, " A entry01 "}}},
      {"right button on the scroll column pages down", 25, 10, 3,
       {click(kScrollColumn, kTop + 5, 2), key("\r")}, 20, 0, {{1, " A entry11 "}}},
      {"both buttons together do nothing", 25, 10, 2, {click(6, kTop + 5, 3), key("\r")}, 2, 0, {}},
      {"wheel down pages down, up pages up", 25, 10, 1, {wheel(1), wheel(1), wheel(-1), key("\r")}, 11, 0, {}},
  };
  return cases;
}

TEST(ListSelect, ScriptsOnTheTextScreen) {
  for (const ListCase& c : list_cases()) {
    SCOPED_TRACE(c.what);
    Machine m(kModeText);
    const std::vector<std::string> items = numbered(c.count);
    play(m, c.acts);
    // A value no script expects, so a call that leaves status unset fails.
    std::int16_t status = 1234;
    // after_choice 0 leaves the list on the screen, which lets the rows be read once the call has
    // returned.
    list_select(m.state, items, std::int16_t(c.count), c.rows, kTop, kLeft, 0, 1 + 1, 0, 0, c.index, 0, "",
                status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(m.pc.beeps(), c.beeps);
    // No act may be left over: a list that ended too early would give the right status by chance
    // and still fail here.
    EXPECT_EQ(m.pc.steps_left(), 0u);
    if (status == 0) continue;  // cancelled: the area is blanked
    for (const auto& [row, text] : c.shown) {
      std::string want = text;
      if (want.empty()) want = std::string(11, ' ');
      // A row past a one-page list is not the list's: the screen's blank.
      EXPECT_EQ(list_row(m.pc.vga(), kTop + row), want) << "row " << row;
    }
    // The chosen entry stays, in colour 14 on 4.
    const int row = kTop + (c.status - 1) % c.rows + 1;
    // The high byte is 16 times the background plus the foreground. For status 13 the row is 3 +
    // 12 % 10 + 1 = 6, and kLeft + 3 counted from 0 is the entry's first character.
    EXPECT_EQ(m.pc.vga().cell(0, row - 1, kLeft + 3) >> 8, 16 * 4 + 14);
  }
}

// The same scripts with a font loaded first and screen -1 in place of 0. There are no cells to
// read back, so the text is checked by its drawn shape and colours.
TEST(ListSelect, ScriptsInGraphics) {
  for (const ListCase& c : list_cases()) {
    SCOPED_TRACE(c.what);
    Machine m(kMode640x480);
    std::int16_t font = 0;
    load_font(m.state, "", 0, 12, font);
    const std::vector<std::string> items = numbered(c.count);
    play(m, c.acts);
    std::int16_t status = 1234;
    list_select(m.state, items, std::int16_t(c.count), c.rows, kTop, kLeft, 0, 2, 0, 0, c.index, -1, "", status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(m.pc.beeps(), c.beeps);
    if (status == 0) continue;
    // The number of entries before the chosen page: status 20 gives 19 / 10 * 10 = 10, so row 1 of
    // that page is entry 11.
    const int first = (c.status - 1) / c.rows * c.rows;
    const int row = (c.status - 1) % c.rows + 1;
    EXPECT_TRUE(test::shows_text_at(m.pc.vga(), kTop + row, kLeft + 4, items[std::size_t(c.status)], 14, 4));
    EXPECT_TRUE(test::shows_text_at(m.pc.vga(), kTop + 1, kLeft + 1, " A", 1, 3));
    // When row 1 is the chosen row its entry is in 14 on 4, not 10 on 3. The row letter keeps its
    // colours either way, so the check above needs no such condition.
    if (row != 1) {
      EXPECT_TRUE(test::shows_text_at(m.pc.vga(), kTop + 1, kLeft + 4, items[std::size_t(first + 1)], 10, 3));
    }
  }
}

TEST(ListSelect, KeyboardAloneWithoutAMouse) {
  for (const int mode : {kModeText, kMode640x480}) {
    Machine m(mode, /*with_mouse=*/false);
    const std::vector<std::string> items = numbered(25);
    // PgDn from entry 1 lands on 20, the last row of page 2, and Down wraps from there to 11.
    // Landing on row 1 instead would end at 12.
    play(m, {key(kPgDn), key(kDown), key("\r")});
    std::int16_t status = 0;
    list_select(m.state, items, 25, 10, kTop, kLeft, -2, -2, 0, 0, 1, mode == kModeText ? 0 : -1, "", status);
    EXPECT_EQ(status, 11) << "mode " << mode;
  }
}

// Resting on the scroll column of a paged list the pointer shows "↕" (style
// 6, character 18); elsewhere the block (style 1).
TEST(ListSelect, ScrollColumnPointer) {
  Machine m(kMode640x480);
  std::int16_t font = 0;
  load_font(m.state, "", 0, 12, font);
  // Makes the expected masks on a second machine, so that asking for a pointer style does not
  // disturb the one under test. The glyph tables are copied over because style 6 draws a character
  // of the font.
  auto masks_of = [&](int style) {
    Machine reference(kMode640x480);
    reference.state.font_table = m.state.font_table;
    reference.state.glyph_words = m.state.glyph_words;
    PointerMasks masks{};
    std::int16_t status = 0;
    mouse_setup(reference.state, MousePairs{}, masks, std::int16_t(style * 4 + 2 + 512), 18, status);
    return reference.pc.mouse().graphics_masks();
  };
  std::vector<std::array<std::uint16_t, 32>> seen;
  m.pc.hold_until_shift_read();
  // Each step moves the pointer and the next one reads the shape, which gives the list a poll in
  // between to react. The first move goes to column 6, the second to the scroll column.
  m.pc.then([](ScriptedPc& pc) { pc.push_mouse(8 * 5 + 4, 14 * 5 + 7, 0); });
  m.pc.then([&](ScriptedPc& pc) {
    seen.push_back(pc.mouse().graphics_masks());
    pc.push_mouse(8 * (kScrollColumn - 1) + 4, 14 * 5 + 7, 0);
  });
  std::vector<std::pair<int, int>> hot_spots;
  m.pc.then([&](ScriptedPc& pc) {
    seen.push_back(pc.mouse().graphics_masks());
    hot_spots.emplace_back(pc.mouse().hot_x(), pc.mouse().hot_y());
    pc.push_key("\x1b");
  });
  const std::vector<std::string> items = numbered(25);
  std::int16_t status = 0;
  list_select(m.state, items, 25, 10, kTop, kLeft, -2, -2, 0, 0, 1, -1, "", status);
  EXPECT_EQ(status, 0);
  // Stops here unless both shapes were recorded, as the comparisons below index them.
  ASSERT_EQ(seen.size(), 2u);
  // A new shape keeps the pointer drawn around the point it points at.
  EXPECT_EQ(hot_spots, (std::vector<std::pair<int, int>>{{7, 8}}));
  EXPECT_EQ(seen[0], masks_of(1));
  EXPECT_EQ(seen[1], masks_of(6));
  // The pointer stays on the list: x from column left + 5 to the scroll column.
  EXPECT_EQ(m.pc.mouse().x_min(), 8 * (kLeft + 5) - 8);
  // In pixels the range is 40 to 95: the first pixel of column 6 to the last pixel of column 12.
  EXPECT_EQ(m.pc.mouse().x_max(), 8 * kScrollColumn - 1);
}

// Several cases carry two faults, and the one checked first must give the status: count 0 together
// with index -1 gives -2, not -3.
TEST(ListSelect, ArgumentErrorsInTheirOrder) {
  // The defaults form a valid call, so a case fails through nothing but the members it changes.
  struct Args {
    int count = 25;
    std::int16_t rows = 10, top = kTop, left = kLeft, after_choice = -2, after_cancel = -2, save = 0, level = 0,
                 index = 1, screen = 0;
    std::string colours;
    int item_width = 7;
    int mode = kModeText;
  };
  struct Case {
    const char* what;
    Args args;
    std::int16_t status;
  };
  auto with = [](auto change) {
    Args a;
    change(a);
    return a;
  };
  // The place limits are tested just past their edge: 16 + 10 rows make 26 on the text screen, 25
  // + 10 make 35 in graphics, and width 7 with left 70 makes 77.
  const Case cases[] = {
      {"after_cancel 0", with([](Args& a) { a.after_cancel = 0; }), -1},
      {"after_cancel 0 comes before count 0", with([](Args& a) { a.after_cancel = 0; a.count = 0; }), -1},
      {"count 0", with([](Args& a) { a.count = 0; a.index = -1; }), -2},
      {"count beyond the items", with([](Args& a) { a.count = 26; }), -2},
      {"index -1", with([](Args& a) { a.index = -1; a.rows = 0; }), -3},
      {"index past count", with([](Args& a) { a.index = 26; }), -3},
      {"rows 0", with([](Args& a) { a.rows = 0; a.left = -1; }), -4},
      {"top -1", with([](Args& a) { a.top = -1; }), -4},
      {"text screen: top + rows 26", with([](Args& a) { a.top = 16; }), -4},
      {"graphics: top + rows 35", with([](Args& a) { a.top = 25; a.screen = -1; a.mode = kMode640x480; }), -4},
      {"graphics: 27 rows", with([](Args& a) { a.top = 0; a.rows = 27; a.screen = -1; a.mode = kMode640x480; }), -4},
      {"left -1", with([](Args& a) { a.left = -1; a.screen = 5; }), -5},
      {"width + left 77", with([](Args& a) { a.left = 70; }), -5},
      {"width 1", with([](Args& a) { a.item_width = 1; }), -5},
      {"screen 4", with([](Args& a) { a.screen = 4; a.colours = "ab"; }), -6},
      {"screen -10", with([](Args& a) { a.screen = -10; a.mode = kMode640x480; }), -6},
      {"graphics screen in text mode", with([](Args& a) { a.screen = -1; }), -6},
      {"colours of 4", with([](Args& a) { a.colours = "\x01\x02\x03\x04"; a.level = 10; a.save = 1; }), -7},
      {"colour code 15", with([](Args& a) { a.colours = "\x01\x02\x0f\x04\x05"; }), -7},
      {"level 10 with a save", with([](Args& a) { a.level = 10; a.save = 1; }), -8},
      {"level -1 with a restore", with([](Args& a) { a.level = -1; a.after_choice = 1; }), -8},
      {"restore of an empty slot", with([](Args& a) { a.after_cancel = 1; a.rows = 3; a.item_width = 2; }), -9},
      {"text save with no room", with([](Args& a) { a.save = 1; }), -10},
      {"graphics save never fits", with([](Args& a) {
         a.save = 1; a.rows = 1; a.item_width = 2; a.screen = -1; a.mode = kMode640x480; }), -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Args& a = c.args;
    Machine m(a.mode);
    std::vector<std::string> items(1);
    for (int i = 1; i <= 25; ++i) items.push_back(std::string(std::size_t(a.item_width), 'a'));
    const std::vector<std::uint8_t> before = test::frame(m.pc.vga());
    const std::uint16_t cell = m.pc.vga().cell(0, kTop, kLeft + 1);
    // A call that wrongly passes the checks finds this Enter and ends instead of waiting for a
    // key.
    m.pc.push_keys("\r");
    std::int16_t status = 99;
    list_select(m.state, items, std::int16_t(a.count), a.rows, a.top, a.left, a.after_choice, a.after_cancel, a.save,
                a.level, a.index, a.screen, a.colours, status);
    EXPECT_EQ(status, c.status);
    // The key is still there and the picture unchanged, so a refused call neither read input nor
    // drew.
    EXPECT_EQ(m.pc.keys_left(), 1u);
    EXPECT_TRUE(test::frame(m.pc.vga()) == before);
    EXPECT_EQ(m.pc.vga().cell(0, kTop, kLeft + 1), cell);
  }
}

// Two lists over a patterned text screen: the outer one left on screen with
// its background saved at level 0, an inner one at level 1 restored on
// leaving; then the outer removed by a call with index 0. The screen ends
// as it began; a slot in use refuses a second save; level 9 has its slot.
TEST(ListSelect, SavesAndRestoresAtNestedLevels) {
  Machine m(kModeText);
  Vga& vga = m.pc.vga();
  // Characters run from 33 to 232 and never equal a blank, and the colours change with row and
  // column. A cell left blanked or put back one place off therefore shows.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) vga.set_cell(0, r, c, std::uint16_t(((r * 80 + c) % 200 + 33) | ((r + c) % 128) << 8));
  // Takes whole cells, so the colours are compared along with the characters.
  auto screen = [&] {
    std::vector<std::uint16_t> cells;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) cells.push_back(vga.cell(0, r, c));
    return cells;
  };
  const std::vector<std::uint16_t> original = screen();
  const std::vector<std::string> items = {"", "ab", "cd", "ef"};
  std::int16_t status = 0;

  play(m, {key("B")});
  list_select(m.state, items, 3, 3, 10, 20, 0, 1, -1, 0, 1, 0, "", status);
  ASSERT_EQ(status, 2);
  EXPECT_EQ(m.state.text_used[0], -1);
  // The saved area is 3 rows of 2 + 4 columns, 18 cells, so the next level starts at 18.
  EXPECT_EQ(m.state.text_start[1], 18);
  const std::vector<std::uint16_t> with_outer = screen();
  EXPECT_NE(with_outer, original);

  // The inner list overlaps the outer one on screen row 13, so its restore has to bring back part
  // of the outer list as well as the pattern.
  play(m, {key("\r")});
  list_select(m.state, items, 2, 2, 12, 22, 1, 1, -1, 1, 1, 0, "", status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(m.state.text_used[1], 0);
  EXPECT_EQ(screen(), with_outer);

  // Slot 0 still holds the outer list's background, and a second save would overwrite it. The
  // refusal comes before any key is read, so none is queued.
  list_select(m.state, items, 3, 3, 10, 20, 0, 1, -1, 0, 1, 0, "", status);
  EXPECT_EQ(status, -11);

  // Index 0 shows no list and needs no key. It leaves by after_cancel, here 1, which puts the
  // background of level 0 back and frees the slot.
  list_select(m.state, items, 3, 3, 10, 20, 0, 1, 0, 0, 0, 0, "", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(m.state.text_used[0], 0);
  EXPECT_EQ(screen(), original);

  // Levels 2 to 8 were not used, so the start of level 9 is set by hand. Its 18 cells then end at
  // 28, which is written to entry 10, so text_start needs eleven entries.
  m.state.text_start[9] = 10;
  play(m, {key("\x1b")});
  list_select(m.state, items, 3, 3, 1, 1, 1, 1, -1, 9, 1, 0, "", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(m.state.text_start[10], 28);
  EXPECT_EQ(screen(), original);
}

TEST(ListSelect, ExitActions) {
  const std::vector<std::string> items = numbered(3);
  {  // -2: the list area blanked, 0 on 0
    Machine m(kModeText);
    play(m, {key("\r")});
    std::int16_t status = 0;
    list_select(m.state, items, 3, 10, kTop, kLeft, -2, -2, 0, 0, 2, 0, "", status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(list_row(m.pc.vga(), kTop + 2), std::string(11, ' '));
    // Row 2 was the chosen one, so its highlight must be gone too, not just its text.
    EXPECT_EQ(m.pc.vga().cell(0, kTop + 1, kLeft + 4) >> 8, 0);
  }
  {  // -1: the colours 7 on 8, the screen cleared
    Machine m(kMode640x480);
    // Fills the screen with a non-zero colour first, as a clear that did nothing would otherwise
    // pass.
    m.pc.vga().fill_rect(0, 0, 639, 479, 5);
    play(m, {key("\x1b")});
    std::int16_t status = 0;
    list_select(m.state, items, 3, 10, kTop, kLeft, -2, -1, 0, 0, 2, -1, "", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m.state.ui_fg, 7);
    EXPECT_EQ(m.state.ui_bg, 8);
    int lit = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) lit += m.pc.vga().get_pixel(x, y) != 0;
    EXPECT_EQ(lit, 0);
  }
  {  // colours given: slots 1 to 5
    Machine m(kModeText);
    play(m, {key("\r")});
    std::int16_t status = 0;
    // Slot 1 is the background of ordinary rows and slot 2 that of the chosen entry. Slots 3, 4
    // and 5 colour the entries, the row letters and the chosen text. Five different codes make a
    // mix-up of slots visible.
    list_select(m.state, items, 3, 10, kTop, kLeft, 0, 2, 0, 0, 1, 0, "\x01\x02\x05\x06\x07", status);
    EXPECT_EQ(status, 1);
    const Vga& vga = m.pc.vga();
    EXPECT_EQ(vga.cell(0, kTop + 1, kLeft + 1) >> 8, 16 * 1 + 6);  // the letter of row 2
    EXPECT_EQ(vga.cell(0, kTop + 1, kLeft + 3) >> 8, 16 * 1 + 5);  // its entry
    EXPECT_EQ(vga.cell(0, kTop + 1, kLeft + 10) >> 8, 16 * 1 + 2);  // a blank cell
    EXPECT_EQ(vga.cell(0, kTop, kLeft + 3) >> 8, 16 * 2 + 7);       // the chosen entry
  }
}

}  // namespace
}  // namespace tavir
