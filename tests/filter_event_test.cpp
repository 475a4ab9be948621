// filter_event: the Russian layout under Scroll Lock, upper-casing, which
// events a mask accepts, and the 0.1 s pause of a refused poll in graphics.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/test/test_platform.h"
#include "screen/filter_event.h"
#include "core/program_state.h"

namespace tavir {
namespace {

// Values for the argument after the mask; a refused poll takes time only with kGraphics.
constexpr std::int16_t kText = 0;
constexpr std::int16_t kGraphics = -1;

// The state points to the platform, so pc is declared before state: it is then destroyed last and
// the pointer stays valid.
class FilterEvent : public ::testing::Test {
 protected:
  FilterEvent() { state.pc = &pc; }

  // Filters a key with no mouse activity; returns the key the program sees.
  std::string filtered(std::string key, std::uint8_t shift, std::int16_t mask,
                       std::int16_t* accepted = nullptr) {
    // The key is changed in place, here in the local copy. The six zeros are buttons, x and y, now
    // and at the start, so nothing has moved or changed.
    const std::int16_t result = filter_event(state, key, shift, mask, kText, 0, 0, 0, 0, 0, 0);
    if (accepted != nullptr) *accepted = result;
    return key;
  }

  TestPlatform pc;
  ProgramState state;
};

struct KeyCase {
  std::string key;
  std::uint8_t shift;
  std::int16_t mask;
  std::string expected;
};

TEST_F(FilterEvent, TranslatesAndUpperCasesOneByteKeys) {
  const std::string f1("\0;", 2);
  const std::string extended_q("\0q", 2);
  const KeyCase cases[] = {
      {"q", kShiftScrollLock, 1, "\xa9"},             // й
      {"Q", kShiftScrollLock, 1, "\x89"},             // Й
      {"q", kShiftScrollLock, 1025, "\xa9"},          // translated first, so not Q
      {"q", kShiftScrollLock | kShiftInsert, 1, "\xa9"},
      {"q", kShiftInsert, 1025, "Q"},                 // no Scroll Lock: upper-cased
      {"q", kShiftInsert, 1, "q"},
      {"1", kShiftScrollLock, 1, "1"},
      {"@", kShiftScrollLock, 1, "\""},
      {"^", kShiftScrollLock, 1, ","},
      {"}", kShiftScrollLock, 1, "\x9a"},             // Ъ
      {"\xa9", 0, 1025, "\xa9"},                      // Cyrillic stays as it is
      // Bit 12: a Cyrillic letter as the Latin letter of its key, then raised.
      {"\xac", 0, 4096 | 1024 | 1, "V"},              // м
      {"\x8c", 0, 4096 | 1, "V"},                     // М
      {"\xe1", 0, 4096 | 1, "c"},                     // с, not raised without bit 10
      {"c", kShiftScrollLock, 4096 | 1024 | 1, "C"},   // under Scroll Lock too
      {"\xa6", 0, 4096 | 1024 | 1, "\xa6"},            // ж lies on ";": no letter
      {"\xf0", 0, 4096 | 1024 | 1, "\xf0"},            // Ё: not on the layout
      {"z", 0, 1024, "Z"},
      {"{", 0, 1024, "{"},
      {extended_q, kShiftScrollLock, 1026, extended_q},
      {f1, kShiftScrollLock, 2, f1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE("key " + c.key + " shift " + std::to_string(c.shift) + " mask " +
                 std::to_string(c.mask));
    EXPECT_EQ(filtered(c.key, c.shift, c.mask), c.expected);
  }
}

// Code page 866 puts the upper case of а..п (160..175) 32 lower and that of
// р..я (224..239) 80 lower; the layout must agree with Shift for every letter.
TEST_F(FilterEvent, RussianLayoutKeepsShiftForEveryLetter) {
  std::set<int> produced;
  for (char latin = 'a'; latin <= 'z'; ++latin) {
    // char may be signed, which would make codes above 127 negative and fail the range checks
    // below.
    const int lower = std::uint8_t(filtered(std::string(1, latin), kShiftScrollLock, 1)[0]);
    const int upper = std::uint8_t(filtered(std::string(1, char(latin - 32)), kShiftScrollLock, 1)[0]);
    SCOPED_TRACE(std::string(1, latin));
    ASSERT_TRUE((lower >= 160 && lower <= 175) || (lower >= 224 && lower <= 239)) << lower;
    EXPECT_EQ(upper, lower <= 175 ? lower - 32 : lower - 80);
    produced.insert(lower);
  }
  // 26 different codes mean that no two Latin keys give the same Russian letter.
  EXPECT_EQ(produced.size(), 26u);
}

TEST_F(FilterEvent, MaskZeroAcceptsAnythingAtOnce) {
  std::string key;
  // Even an empty key passes, and in graphics, where a refusal would move the clock checked below.
  EXPECT_EQ(filter_event(state, key, 0, 0, kGraphics, 0, 0, 0, 0, 0, 0), -1);
  std::int16_t accepted = 0;
  // Neither bit names an event, so the key is accepted as with mask 0, yet it is still
  // upper-cased.
  EXPECT_EQ(filtered("x", 0, kEventUpperCase | kEventInCells, &accepted), "X");
  EXPECT_EQ(accepted, -1);
  EXPECT_EQ(pc.virtual_time(), 1000.0);
}

TEST_F(FilterEvent, RefusedPollPausesOnlyInGraphics) {
  std::string key;
  const double start = pc.virtual_time();
  // 515 is 512 + 2 + 1: it wants a key of either kind, and there is none.
  EXPECT_EQ(filter_event(state, key, 0, 515, kGraphics, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_GE(pc.virtual_time() - start, 0.1);
  EXPECT_LT(pc.virtual_time() - start, 0.15);

  const double text_start = pc.virtual_time();
  EXPECT_EQ(filter_event(state, key, 0, 515, kText, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(pc.virtual_time(), text_start);
}

struct EventCase {
  const char* what;
  std::int16_t mask;
  std::string key;
  // The mouse now. Bit 1 of buttons is the left button and bit 2 the right, so 3 is both.
  std::int16_t buttons, x, y;
  std::int16_t buttons_at_start, x_at_start, y_at_start;
  std::int16_t accepted;
};

// Masks 4 to 32 ask how a button stands now. 64 and 128 compare one button with its state at the
// start: from 3 to 2 the left one changed, from 0 to 2 only the right. What the mask does not name
// is ignored, so 515 refuses pressed buttons and a moved mouse when no key came.
TEST_F(FilterEvent, AcceptsTheEventsTheMaskNames) {
  const std::string f1("\0;", 2);
  const EventCase cases[] = {
      {"char wanted", 1, "a", 0, 5, 5, 0, 5, 5, -1},
      {"char, extended wanted", 2, "a", 0, 5, 5, 0, 5, 5, 0},
      {"extended wanted", 2, f1, 0, 5, 5, 0, 5, 5, -1},
      {"extended, char wanted", 1, f1, 0, 5, 5, 0, 5, 5, 0},
      {"no key", 515, "", 3, 9, 9, 0, 5, 5, 0},
      {"left down", 4, "", 1, 5, 5, 1, 5, 5, -1},
      {"right down, left wanted", 4, "", 2, 5, 5, 2, 5, 5, 0},
      {"right down", 8, "", 2, 5, 5, 2, 5, 5, -1},
      {"left up", 16, "", 2, 5, 5, 2, 5, 5, -1},
      {"left up, left down", 16, "", 1, 5, 5, 1, 5, 5, 0},
      {"right up", 32, "", 1, 5, 5, 1, 5, 5, -1},
      {"right up, right down", 32, "", 2, 5, 5, 2, 5, 5, 0},
      {"left changed", 64, "", 1, 5, 5, 0, 5, 5, -1},
      {"left changed back up", 64, "", 2, 5, 5, 3, 5, 5, -1},
      {"only right changed", 64, "", 2, 5, 5, 0, 5, 5, 0},
      {"right changed", 128, "", 2, 5, 5, 0, 5, 5, -1},
      {"only left changed", 128, "", 1, 5, 5, 0, 5, 5, 0},
      {"moved in x", 256, "", 0, 6, 5, 0, 5, 5, -1},
      {"moved in y", 256, "", 0, 5, 4, 0, 5, 5, -1},
      {"not moved", 256, "a", 3, 5, 5, 3, 5, 5, 0},
      {"cells and upper case are no events", 512 | 1024, "", 0, 5, 5, 0, 5, 5, -1},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.what);
    // filter_event may rewrite the key and the table is const, so it gets a copy.
    std::string key = c.key;
    EXPECT_EQ(filter_event(state, key, 0, c.mask, kText, c.buttons, c.x, c.y, c.buttons_at_start,
                           c.x_at_start, c.y_at_start),
              c.accepted);
  }
}

}  // namespace
}  // namespace tavir
