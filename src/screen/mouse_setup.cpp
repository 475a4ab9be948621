/*
 * Turns one command word, a table of packed number pairs and a font glyph into a series of mouse
 * driver calls. setup does the work: it unpacks each pair, converts it with the axis of the
 * current mode, checks it and sends it to the driver before looking at the next one. The pointer
 * shape comes last, built by text_pointer or graphics_pointer. All of it but the reset depends on
 * mouse_present in the program state.
 */
#include "screen/mouse_setup.h"

#include "platform/emu/mouse_driver.h"
#include "core/program_state.h"

namespace tavir {
namespace {

// The pair table and the mask table are fixed-size arrays, so the bound checks
// of statuses 1 and 2 hold by construction; the font table's of status 10 too.
static_assert(std::tuple_size_v<MousePairs> == 6);
static_assert(std::tuple_size_v<PointerMasks> == 32);
// glyph_row indexes the table without a check of its own: the largest index, row 13 of character
// 255 at 8 words a glyph, is 2046.
static_assert(std::tuple_size_v<decltype(ProgramState::font_table)> == 2048);

enum : std::int16_t {
  kDone = -1,
  kNoMouse = 0,
  kBadRatio = 3,
  kBadXRange = 4,
  kBadYRange = 5,
  kBadPosition = 6,
  kBadHotSpot = 7,
  kBadCharCode = 8,
  kBadStyle = 9,
  kBadFont = 10,
};

// The values equal bits 0-1 of a command, so the mode taken from it compares directly with these
// names.
enum Mode { kModeRaw = 0, kModeTextScreen = kMouseText, kModeStyled = kMouseGraphics, kModeGivenShape = kMouseMasks };

struct Pair {
  std::int32_t first;
  std::int32_t second;
};

// Division truncates toward zero, so only a negative remainder needs the step down: -4000 has none
// and stays (-2, 0).
Pair unpack(std::int32_t value) {
  std::int32_t first = value / 2000;
  if (value % 2000 < 0) --first;  // floor, so the second part stays 0..1999
  return {first, value - 2000 * first};
}

bool within(std::int32_t value, std::int32_t low, std::int32_t high) {
  return value >= low && value <= high;
}

// One axis of the screen: how a cell number becomes a driver coordinate for
// the low and the high end of a range, and the coordinates the driver takes.
struct Axis {
  std::int32_t cell_size;
  // Zero in text mode, where a coordinate names a whole cell; in graphics it makes a range take in
  // the last cell fully.
  std::int32_t high_end_extra;  // added to a range maximum: the cell's last pixel
  std::int32_t limit;
};

// Column 80 as a maximum gives 632 in text mode and 639 in graphics.
Axis x_axis(int mode) { return mode == kModeTextScreen ? Axis{8, 0, 632} : Axis{8, 7, 640}; }
Axis y_axis(int mode) { return mode == kModeTextScreen ? Axis{8, 0, 192} : Axis{14, 13, 480}; }

// Converts (cells) and checks one value; mode 0 passes it through untouched.
bool place(std::int32_t& value, const Axis& axis, int mode, bool cells, bool range_max) {
  // The cells bit is ignored here too, so raw values reach the driver as they were packed.
  if (mode == kModeRaw) return true;
  if (cells) value = axis.cell_size * value - axis.cell_size + (range_max ? axis.high_end_extra : 0);
  return within(value, 0, axis.limit);
}

// A range pair: both ends converted, then each checked on its own (a minimum
// above its maximum is not noticed).
bool place_range(std::int32_t value, const Axis& axis, int mode, bool cells, Pair& range) {
  // The range is overwritten even when a check fails, so the caller may use it only after true.
  range = unpack(value);
  const bool low_ok = place(range.first, axis, mode, cells, false);
  const bool high_ok = place(range.second, axis, mode, cells, true);
  return low_ok && high_ok;
}

// The driver ANDs the character cell with the screen mask, then XORs it with the pointer mask.
// Style 1 therefore inverts the attribute and keeps the character, while styles 5 and 6 replace
// both. c must be 0..255, or the sum would carry into the attribute byte; setup checks this first.
bool text_pointer(int style, std::uint16_t c, std::uint16_t& screen_mask,
                  std::uint16_t& pointer_mask) {
  switch (style) {
    case 1: screen_mask = 0xffff; pointer_mask = 0xff00; return true;
    case 2: screen_mask = 0xff00; pointer_mask = 0xff00 + c; return true;
    case 3: screen_mask = 0xff00; pointer_mask = 0xf000 + c; return true;
    case 4: screen_mask = 0xff00; pointer_mask = 0x0f00 + c; return true;
    case 5: screen_mask = 0x0000; pointer_mask = 0xf000 + c; return true;
    case 6: screen_mask = 0x0000; pointer_mask = 0x0f00 + c; return true;
    default: return false;
  }
}

// Glyph row `row` (0..13) of character c, as the font table holds it.
std::uint16_t glyph_row(const ProgramState& state, int c, int row) {
  // Row 5 of character 65 at 8 words a glyph is the high byte of word 522.
  const std::uint16_t word = state.font_table[std::size_t(c * state.glyph_words + row / 2)];
  return row % 2 == 0 ? word & 0xff : word >> 8;
}

// The shape is written into the caller's masks, which stay untouched when the style is refused.
bool graphics_pointer(const ProgramState& state, int style, int c, PointerMasks& masks) {
  if (style < 1 || style > 6) return false;
  masks[0] = masks[15] = 0xffff;
  masks[16] = masks[31] = 0x0000;
  for (int r = 1; r <= 14; ++r) {
    // The shift centres the 8-pixel row in the 16-pixel pointer: 18h becomes 0180h.
    const std::uint16_t g = std::uint16_t(glyph_row(state, c, r - 1) << 4);
    std::uint16_t screen_mask = 0xffff;
    std::uint16_t pointer_mask = 0;
    switch (style) {
      case 1: pointer_mask = 0x0ff0; break;
      // The screen mask clears the middle eight columns, and the XOR inverts the four columns on
      // either side.
      case 2: screen_mask = 0xf00f; pointer_mask = 0xf00f; break;
      case 3: pointer_mask = g ^ 0x0ff0; break;
      case 4: pointer_mask = g; break;
      // With the middle cleared first, the glyph shows dark on a bright block whatever lies
      // beneath; style 3 inverts the screen there instead.
      case 5: screen_mask = 0xf00f; pointer_mask = g ^ 0x0ff0; break;
      case 6: screen_mask = 0xf00f; pointer_mask = g; break;
    }
    masks[std::size_t(r)] = screen_mask;
    masks[std::size_t(r + 16)] = pointer_mask;
  }
  return true;
}

std::int16_t setup(ProgramState& state, const MousePairs& pairs, PointerMasks& masks,
                   std::uint16_t command, std::int16_t char_code) {
  MouseDriver& mouse = state.pc->mouse();
  // The reset must come before the mouse_present test, because its result is what the start-up
  // stores there.
  if (command == 0) return std::int16_t(mouse.reset());
  if (state.mouse_present == 0) return kNoMouse;
  // This applies to every command but the reset, even one that draws no glyph.
  if (state.glyph_words < 7 || state.glyph_words > 8) return kBadFont;  // 14 or 16 rows

  // Command 902 leaves 6 in its low five bits: mode 2, style 1.
  const int mode = (command % 32) % 4;
  const int style = (command % 32) / 4;
  const bool cells = (command & kMouseInCells) != 0;

  if ((command & kMouseRatio) != 0) {
    // The ratio is checked in every mode, raw mode included.
    const Pair ratio = unpack(pairs[kPairRatio]);
    if (!within(ratio.first, 1, 128) || !within(ratio.second, 1, 128)) return kBadRatio;
    mouse.set_ratio(ratio.first, ratio.second);
  }
  Pair range{0, 0};
  if ((command & kMouseXRange) != 0) {
    if (!place_range(pairs[kPairXRange], x_axis(mode), mode, cells, range)) return kBadXRange;
    mouse.set_x_range(range.first, range.second);
  }
  if ((command & kMouseYRange) != 0) {
    if (!place_range(pairs[kPairYRange], y_axis(mode), mode, cells, range)) return kBadYRange;
    mouse.set_y_range(range.first, range.second);
  }
  if ((command & kMousePosition) != 0) {
    Pair position = unpack(pairs[kPairPosition]);
    // A position in cells lands on the cell's top left pixel, as range_max is false for both axes.
    const bool x_ok = place(position.first, x_axis(mode), mode, cells, false);
    const bool y_ok = place(position.second, y_axis(mode), mode, cells, false);
    if (!x_ok || !y_ok) return kBadPosition;
    mouse.set_position(position.first, position.second);
  }

  Pair hot_spot{0, 0};
  if (mode == kModeStyled || mode == kModeGivenShape) {
    hot_spot = unpack(pairs[kPairHotSpot]);
    if (!within(hot_spot.first, 0, 32) || !within(hot_spot.second, 0, 32)) return kBadHotSpot;
    // Removing the bias of 16 gives the driver a hot spot of -16..16.
    hot_spot.first -= 16;
    hot_spot.second -= 16;
  }
  if ((mode == kModeTextScreen || mode == kModeStyled) && !within(char_code, 0, 255))
    return kBadCharCode;

  if (mode == kModeTextScreen) {
    std::uint16_t screen_mask = 0;
    std::uint16_t pointer_mask = 0;
    if (!text_pointer(style, std::uint16_t(char_code), screen_mask, pointer_mask)) return kBadStyle;
    mouse.set_text_pointer(0, screen_mask, pointer_mask);
  } else if (mode == kModeStyled) {
    if (!graphics_pointer(state, style, char_code, masks)) return kBadStyle;
    mouse.set_graphics_pointer(hot_spot.first, hot_spot.second, masks);
  } else if (mode == kModeGivenShape) {
    // The masks go to the driver as the caller filled them, with no check of style or character.
    mouse.set_graphics_pointer(hot_spot.first, hot_spot.second, masks);
  }
  return kDone;
}

}  // namespace

void mouse_setup(ProgramState& state, const MousePairs& pairs, PointerMasks& masks,
                 std::int16_t command, std::int16_t char_code, std::int16_t& status) {
  // The unsigned cast keeps the remainders in setup from going negative when bit 15 is set.
  status = setup(state, pairs, masks, std::uint16_t(command), char_code);
}

void mouse_show(ProgramState& state) {
  if (state.mouse_present != 0) state.pc->mouse().show();
}

// Mouse drivers count hides, so each hide needs a matching show before the pointer appears again.
void mouse_hide(ProgramState& state) {
  if (state.mouse_present != 0) state.pc->mouse().hide();
}

}  // namespace tavir
