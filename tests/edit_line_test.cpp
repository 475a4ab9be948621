// edit_line: scripts of keys against the edited text, the status, the field
// as the screen shows it, and the beeps; on the text screen and in graphics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_pc.h"
#include "screen/put_text.h"
#include "screen/load_font.h"
#include "screen/edit_line.h"

namespace tavir {
namespace {

using test::Machine;
using test::ScriptedPc;

// An extended key is a zero byte followed by its scan code. The zero has to be built with a count,
// because a string made from the literal "\0" would end before it and be empty.
std::string extended(int scan) { return std::string(1, '\0') + char(scan); }
const std::string kHome = extended(71), kLeft = extended(75), kRight = extended(77),
                  kEnd = extended(79), kIns = extended(82), kDel = extended(83), kF1 = extended(59);
// Enter and line feed both end the edit, with status -1 and -2.
const std::string kEsc = "\x1b", kEnter = "\r", kLineFeed = "\n", kBackspace = "\b";

// Row and column count from 1, while the cells of the simulated screen count from 0; that is why
// the helpers subtract 1.
constexpr std::int16_t kRow = 5, kColumn = 20;

struct EditCase {
  const char* what;
  // The absolute value is the width of the field. A negative length edits the given text, a
  // positive one ignores it and starts empty.
  std::int16_t length;
  std::string given;
  // The foreground colour from 0 to 15; adding 16 hides what is typed, so the field stays blank
  // while the text is still collected.
  std::int16_t style;
  bool insert;
  std::vector<std::string> keys;
  std::string text;
  std::int16_t status;
  std::string field;  // the field's cells afterwards, without the trailing blanks
  int beeps;
};

// Both the text and the graphics test run this one table, so the two kinds of screen are held to
// the same behaviour. The cursor starts behind the given text. With Insert off, "ABC", Left, "x",
// "y", "z" overwrites the C and then appends, giving "ABxyz"; Backspace after "ABC" just steps
// back onto the C, which "D" then replaces. A key that cannot act, such as Backspace at the start
// or a letter typed at the end of a full field, beeps and leaves the text as it was.
const std::vector<EditCase>& edit_cases() {
  static const std::vector<EditCase> cases = {
      {"insert at home", 12, "", 15, true, {"A", "B", "C", kHome, "X", kEnter}, "XABC", -1, "XABC", 0},
      {"full field drops its last character", -12, "ABCDEFGHIJKL", 15, true, {kHome, "x", kEnter},
       "xABCDEFGHIJK", -1, "xABCDEFGHIJK", 0},
      {"typing at the end of a full field beeps", 3, "", 15, true, {"a", "b", "c", "d", kEnter},
       "abc", -1, "abc", 1},
      {"Insert off: backspace only moves", 12, "", 15, false, {"A", "B", "C", kBackspace, "D", kEnter},
       "ABD", -1, "ABD", 0},
      {"Insert off: delete does nothing", -12, "ABC", 15, false, {kHome, kDel, kEnter}, "ABC", -1, "ABC", 0},
      {"Insert off: overwrite and append", -12, "ABC", 15, false, {kLeft, "x", "y", "z", kEnter},
       "ABxyz", -1, "ABxyz", 0},
      {"backspace deletes with Insert on", -12, "ABCD", 15, true, {kLeft, kBackspace, kEnter}, "ABD", -1,
       "ABD", 0},
      {"delete at the cursor", -12, "ABCD", 15, true, {kHome, kRight, kDel, kEnter}, "ACD", -1, "ACD", 0},
      {"delete at the end keeps the text", -12, "AB", 15, true, {kDel, kEnter}, "AB", -1, "AB", 0},
      {"backspace at the start beeps", -12, "AB", 15, true, {kHome, kBackspace, kEnter}, "AB", -1, "AB", 1},
      {"cursor stays inside the text", -12, "AB", 15, true, {kLeft, kLeft, kLeft, "x", kRight, kRight,
       kRight, "y", kEnter}, "xABy", -1, "xABy", 0},
      {"home and end", -12, "AB", 15, true, {kHome, kEnd, "C", kEnter}, "ABC", -1, "ABC", 0},
      {"Insert key and other extended keys", -12, "AB", 15, true, {kIns, kF1, "C", kEnter}, "ABC", -1,
       "ABC", 1},
      {"Esc starts again with an empty text", -12, "OLD", 15, true, {"A", "B", kEsc, "C", kEnter}, "C", -1,
       "C", 0},
      {"a positive length starts empty", 12, "OLD", 15, true, {"n", "e", "w", kEnter}, "new", -1, "new", 0},
      {"Ctrl+Enter", 12, "", 15, true, {"a", kLineFeed}, "a", -2, "a", 0},
      {"control characters are typed", 12, "", 15, true, {"\t", kEnter}, "\t", -1, "\t", 0},
      {"hidden input", 12, "", 16 + 14, true, {"p", "w", kBackspace, "x", kEnter}, "px", -1, "", 0},
  };
  return cases;
}

// The low byte of a cell is its character; the attribute in the high byte is dropped here.
std::string field_on_text_screen(const Vga& vga, int width) {
  std::string cells;
  for (int i = 0; i < width; ++i) cells += char(vga.cell(0, kRow - 1, kColumn - 1 + i) & 0xff);
  return cells;
}

// A field of `width` cells holding `field`: the text, then blanks.
std::string padded(const std::string& field, int width) {
  // The field must not be longer than the width: the subtraction is unsigned and would wrap to a
  // huge count.
  return field + std::string(std::size_t(width) - field.size(), ' ');
}
// The high byte of a cell: 16 times the background plus the foreground.
std::uint8_t attribute_at(const Vga& vga, int i) { return std::uint8_t(vga.cell(0, kRow - 1, kColumn - 1 + i) >> 8); }

std::vector<std::uint8_t> frame(const Vga& vga) {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < vga.height(); ++y)
    for (int x = 0; x < vga.width(); ++x) pixels.push_back(vga.get_pixel(x, y));
  return pixels;
}

// A failed ASSERT leaves only this helper. The test is marked as failed but runs on without the
// font.
void load_builtin_font(ProgramState& state) {
  std::int16_t status = 0;
  load_font(state, "", 0, 12, status);
  ASSERT_EQ(status, -1);
}

// The order matters. The first keys are in the buffer before the editor starts and must be thrown
// away; the script is held back until the editor reads the shift state, otherwise its keys would
// be discarded with them. The check at the end proves that the editor asked for every scripted key
// and did not return early.
void run(Machine& m, const EditCase& c, std::int16_t screen, std::string& text, std::int16_t& status) {
  // Bit 128 of the shift state is Insert.
  m.pc.set_shift_state(c.insert ? 128 : 0);
  m.pc.push_keys("typed ahead");  // discarded when the editor starts
  m.pc.hold_until_shift_read();
  m.pc.type_keys(c.keys);
  text = c.given;
  edit_line(m.state, text, kRow, kColumn, c.length, c.style, 1, screen, status);
  EXPECT_EQ(m.pc.steps_left(), 0u);
}

TEST(EditLine, KeyScriptsOnTheTextScreen) {
  for (const EditCase& c : edit_cases()) {
    SCOPED_TRACE(c.what);
    Machine m(kModeText);
    const int width = std::abs(c.length);
    // The cell just right of the field is saved before the run, so that a write one cell too far
    // is noticed.
    const std::uint16_t beyond = m.pc.vga().cell(0, kRow - 1, kColumn - 1 + width);
    std::string text;
    std::int16_t status = 0;
    run(m, c, 0, text, status);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(field_on_text_screen(m.pc.vga(), width), padded(c.field, width));
    // The last cell is a blank in many cases, so this also checks that the padding takes the
    // field's colours. Style 15 on background 1 gives 31; the hidden style 30 gives 16 + 14 = 30.
    EXPECT_EQ(attribute_at(m.pc.vga(), width - 1), 16 * 1 + c.style % 16);
    EXPECT_EQ(m.pc.vga().cell(0, kRow - 1, kColumn - 1 + width), beyond);  // nothing beyond the field
    EXPECT_EQ(m.pc.beeps(), c.beeps);
  }
}

// In graphics the screen afterwards must be exactly what drawing the
// expected field with put_text gives: no cursor left, no stray pixels.
TEST(EditLine, KeyScriptsInGraphics) {
  for (const EditCase& c : edit_cases()) {
    SCOPED_TRACE(c.what);
    Machine m(kMode640x480);
    load_builtin_font(m.state);
    std::string text;
    std::int16_t status = 0;
    run(m, c, -1, text, status);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(status, c.status);

    // A second machine in the same mode and with the same font draws the expected field once, as
    // the picture to compare with. Both fonts must be the same, or every glyph would differ.
    Machine reference(kMode640x480);
    load_builtin_font(reference.state);
    const int width = std::abs(c.length);
    std::int16_t drawn = 0;
    put_text(reference.state, padded(c.field, width), kRow, kColumn,
             std::int16_t(c.style % 16), 1, -1, drawn);
    // Without this check a put_text that drew nothing would leave a blank reference.
    ASSERT_EQ(drawn, -1);
    EXPECT_TRUE(frame(m.pc.vga()) == frame(reference.pc.vga()));
  }
}

TEST(EditLine, CursorFollowsTheInsertState) {
  Machine m(kModeText);
  std::vector<std::uint16_t> shapes;
  m.pc.hold_until_shift_read();
  // Each step notes the cursor shape before it supplies its key, so it sees the cursor the editor
  // shows while waiting. Turning Insert off after the "a" takes effect by the next wait.
  m.pc.then([&](ScriptedPc& pc) {
    shapes.push_back(pc.vga().cursor_shape());
    pc.push_key("a");
    pc.set_shift_state(0);  // Insert pressed
  });
  m.pc.then([&](ScriptedPc& pc) {
    shapes.push_back(pc.vga().cursor_shape());
    pc.push_key(kEnter);
  });
  std::string text;
  std::int16_t status = 0;
  edit_line(m.state, text, kRow, kColumn, 8, 7, 0, 0, status);
  EXPECT_EQ(shapes, (std::vector<std::uint16_t>{0x0607, 0x0407}));
  // One typed character moves the cursor one cell from the start of the field, and Enter leaves it
  // there.
  EXPECT_EQ(m.pc.vga().cursor_col(0), kColumn - 1 + 1);
}

// A text longer than its field: the field shows the part around the cursor,
// whose cell stays inside the field.
TEST(EditLine, LongTextScrollsInItsField) {
  const std::string forty = "C:\\PHOTOS\\2026\\SUMMER\\HOLIDAYS\\*.bmp....";
  // The expected parts below are cut for exactly this length. With the cursor behind character 40
  // in a field of 20 cells, the window starts at 40 - 19 = 21: it shows the last 19 characters and
  // a blank for the cursor.
  ASSERT_EQ(forty.size(), 40u);
  struct Case {
    const char* what;
    // The length gives the visible cells, with its sign as in edit_line; the capacity limits the
    // whole text.
    std::int16_t length, capacity;
    std::string given;
    std::vector<std::string> keys;
    std::string text;
    std::string field;  // all |length| cells afterwards
    int beeps;
  };
  const std::string abc = "abcdefghijklmno";
  // With capacity 6 and width 4, the "g" beeps; the cursor stands at 6, so the window starts at 3
  // and shows "def" and a blank. In the scrolled insert the window starts at 6, two Left keys put
  // the cursor at 13, and the "X" goes in there without moving the window, which then shows
  // characters 6 to 15.
  const Case cases[] = {
      {"a given text shows its end", -20, 127, forty, {kEnter}, forty, forty.substr(21) + " ", 0},
      {"Home shows the start", -20, 127, forty, {kHome, kEnter}, forty, forty.substr(0, 20), 0},
      {"Home then End", -20, 127, forty, {kHome, kEnd, kEnter}, forty, forty.substr(21) + " ", 0},
      {"Right past the field moves the window one cell", -20, 127, forty,
       {kHome, extended(77), extended(77), kEnter}, forty, forty.substr(0, 20), 0},
      {"typing past the field scrolls", 10, 30, "",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", kEnter}, abc,
       abc.substr(6) + " ", 0},
      {"the capacity ends the text", 4, 6, "", {"a", "b", "c", "d", "e", "f", "g", kEnter}, "abcdef", "def ", 1},
      {"insert in the middle of a scrolled text", -10, 30, abc, {kLeft, kLeft, "X", kEnter},
       "abcdefghijklmXno", "ghijklmXno", 0},
      {"delete at the cursor redraws the window", -10, 30, abc, {kHome, kDel, kEnter}, abc.substr(1),
       abc.substr(1, 10), 0},
      {"Esc clears the field and starts again at its left", -10, 30, abc, {kEsc, "z", kEnter}, "z",
       "z         ", 0},
  };
  for (const int mode : {kModeText, kMode640x480}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (mode == kModeText ? " (text)" : " (graphics)"));
      Machine m(mode);
      if (mode != kModeText) load_builtin_font(m.state);
      // The shift state is left as the machine starts with it. The insert and delete cases need
      // Insert on.
      m.pc.hold_until_shift_read();
      m.pc.type_keys(c.keys);
      std::string text = c.given;
      std::int16_t status = 0;
      edit_long_line(m.state, text, kRow, kColumn, c.length, c.capacity, 15, 1, mode == kModeText ? 0 : -1,
                     status);
      EXPECT_EQ(status, -1);
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(m.pc.beeps(), c.beeps);
      if (mode == kModeText) {
        EXPECT_EQ(field_on_text_screen(m.pc.vga(), std::abs(c.length)), c.field);
        EXPECT_EQ(m.pc.vga().cell(0, kRow - 1, kColumn - 1 + std::abs(c.length)) & 0xff, 0x20);
        // The neighbouring cell must keep attribute 7; the field's own would be 16 + 15 = 31.
        EXPECT_EQ(m.pc.vga().cell(0, kRow - 1, kColumn - 1 + std::abs(c.length)) >> 8, 7);  // untouched
      } else {
        Machine reference(kMode640x480);
        load_builtin_font(reference.state);
        std::int16_t drawn = 0;
        put_text(reference.state, c.field, kRow, kColumn, 15, 1, -1, drawn);
        EXPECT_TRUE(frame(m.pc.vga()) == frame(reference.pc.vga()));
      }
    }
  }
  Machine m(kModeText);
  std::string text = forty;
  std::int16_t status = 0;
  // Forty characters against a capacity of 39: a given text that is too long is refused with a
  // status, not cut.
  edit_long_line(m.state, text, kRow, kColumn, -20, 39, 15, 1, 0, status);
  EXPECT_EQ(status, 3);  // longer than the capacity
}

// Host text (UTF-8): one cell a character in code page 866, the cursor on
// the character's cell, the untouched characters back byte for byte, those
// code page 866 lacks shown as "?" and kept.
TEST(EditLine, HostTextIsEditedOneCellACharacter) {
  // Eight characters of directory, three letters of two bytes each and four of extension make 15
  // cells from 18 bytes, so a cursor that counted bytes would stand in the wrong cell.
  const std::string cat = "C:\\WORK\\\xd0\xba\xd0\xbe\xd1\x82.dib";  // C:\WORK\кот.dib
  const std::string euro = "\xe2\x82\xac";                               // €, not in code page 866
  struct Case {
    const char* what;
    std::int16_t length, capacity;
    std::string given;
    std::vector<std::string> keys;  // each also checks the cursor column before it
    std::string text;
    std::string field;  // the cells afterwards, without trailing blanks
    int beeps;
    // Counted from 0 within the field, after any scrolling.
    int start_cell;  // the cursor's cell in the field at the start
  };
  // Eight Right keys pass "C:\WORK\" and stop on the first Cyrillic letter; Delete must take both
  // of its bytes, and the typed 0x8A goes in as two. The literal with 0xFF is split because the
  // "b" would otherwise be read as part of the hex escape. In the capacity case five letters fill
  // ten bytes and the sixth beeps. In the field of 6 the window starts at 15 - 5 = 10, on the last
  // Cyrillic letter.
  const Case cases[] = {
      {"a Cyrillic name shows its letters and comes back as it was", -30, 127, cat, {kEnter}, cat,
       "C:\\WORK\\\xaa\xae\xe2.dib", 0, 15},
      {"a letter typed as code page 866 goes in as UTF-8", -30, 127, cat,
       {kHome, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kDel, "\x8a", kEnter},
       "C:\\WORK\\\xd0\x9a\xd0\xbe\xd1\x82.dib", "C:\\WORK\\\x8a\xae\xe2.dib", 0, 15},
      {"a character code page 866 lacks shows as ? and is kept", -30, 127, euro + "uro.bmp",
       {kBackspace, kBackspace, kBackspace, "d", "i", "b", kEnter}, euro + "uro.dib", "?uro.dib", 0, 8},
      {"a byte that is no UTF-8 is one ? cell and is kept", -30, 127, "a\xff" "b", {kLeft, "x", kEnter},
       "a\xff" "xb", "a?xb", 0, 3},
      {"the capacity counts characters", 5, 5, "", {"\xaa", "\xae", "\xe2", "\xaa", "\xae", "\xe2", kEnter},
       "\xd0\xba\xd0\xbe\xd1\x82\xd0\xba\xd0\xbe", "\xaa\xae\xe2\xaa\xae", 1, 0},
      {"a long name scrolls by characters", -6, 127, cat, {kEnter}, cat, "\xe2.dib", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(kModeText);
    m.pc.hold_until_shift_read();
    std::vector<int> columns;
    for (const std::string& k : c.keys)
      m.pc.then([&columns, k](ScriptedPc& pc) {
        columns.push_back(pc.vga().cursor_col(0));
        pc.push_key(k);
      });
    std::string text = c.given;
    std::int16_t status = 0;
    edit_host_line(m.state, text, kRow, kColumn, c.length, c.capacity, 15, 1, 0, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(text, c.text);
    const int width = std::abs(c.length);
    EXPECT_EQ(field_on_text_screen(m.pc.vga(), width), padded(c.field, width));
    EXPECT_EQ(m.pc.beeps(), c.beeps);
    ASSERT_FALSE(columns.empty());
    // The first column was noted before any key arrived, so it shows where the editor put the
    // cursor for the given text.
    EXPECT_EQ(columns[0], kColumn - 1 + c.start_cell);
  }
}

// Bad arguments must be found before the editor touches anything: the text, the waiting keys and
// the screen have to be as they were.
TEST(EditLine, RefusedCallsDrawAndReadNothing) {
  struct Case {
    const char* what;
    std::int16_t length, style, bg, screen;
    std::string given;
    std::int16_t status;
  };
  // Status 1 stands for a colour out of range, 2 for a screen that does not fit the current mode,
  // 3 for a length of zero or one too short for the given text. Each row breaks one rule, so the
  // order of the checks does not matter here.
  const Case cases[] = {
      {"style 32", 12, 32, 0, 0, "AB", 1},
      {"style -1", 12, -1, 0, 0, "AB", 1},
      {"bg 16", 12, 15, 16, 0, "AB", 1},
      {"bg -1", 12, 15, -1, 0, "AB", 1},
      {"screen 4", 12, 15, 0, 4, "AB", 2},
      {"pixel screen", 12, 15, 0, -10, "AB", 2},
      {"graphics screen in text mode", 12, 15, 0, -1, "AB", 2},
      {"length 0", 0, 15, 0, 0, "AB", 3},
      {"given text longer than the field", -2, 15, 0, 0, "ABC", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(kModeText);
    m.pc.push_keys("a\r");
    const std::string row_before = field_on_text_screen(m.pc.vga(), 20);
    std::string text = c.given;
    std::int16_t status = 0;
    edit_line(m.state, text, kRow, kColumn, c.length, c.style, c.bg, c.screen, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(text, c.given);
    // Both keys must still be waiting; an editor that emptied the buffer before checking its
    // arguments would leave none.
    EXPECT_EQ(m.pc.keys_left(), 2u);
    EXPECT_EQ(field_on_text_screen(m.pc.vga(), 20), row_before);
    // Comparing the characters would miss a field that was only recoloured, so the attribute is
    // checked as well.
    EXPECT_EQ(attribute_at(m.pc.vga(), 0), 7);
  }
}

}  // namespace
}  // namespace tavir
