// scroll_image: a 4-bit image larger than a window of the 640 x 480
// 16-colour screen, one screen pixel per image pixel, moved over with the
// arrow keys.
//
// scroll_image(state, name, left, top, right, bottom) -> status
//   The window is the screen rectangle left..right, top..bottom (inclusive):
//   vw = right - left + 1 columns, vh = bottom - top + 1 rows. The caller
//   has loaded the image's colours and written the help text; the window
//   keeps the last picture when the call returns.
//
// Status, checked in this order (nothing is drawn before all pass):
//    0  the user left with Esc
//   -3  the file is shorter than 118 bytes
//   -4  it does not begin with "BM"
//   -3  bfSize is not the file's length
//   -4  bfOffBits is not 118, or the bit count is not 4
//   -5  biWidth above 1024 or biHeight above 768, taken as the signed 32-bit
//       header values (biWidth 65,936 is refused, not read as 400)
//   -4  biWidth or biHeight below 1
//   -3  the length is not 118 + stored row length * biHeight exactly (a
//       stored row: the width rounded up to 8 pixels, halved, in bytes)
//   -2  the window leaves the screen, or vw is odd or not positive, or vh is
//       not positive
//   -7  the image is not larger than the window: W < vw + 1 or H < vh + 1
//
// The view: the window is filled with colour 0 and shows the picture from
// first_row = first_col = 0 (picture row 0 at the top). Keys, each read after
// every key already waiting has been discarded (Alt+X and the window's
// events are served while it waits):
//   Esc           ends the call (status 0);
//   "+"           doubles the step while it is below min(vw, vh) / 3;
//   "-"           halves it, never below 2 (the step starts at 2);
//   Up, Down, Left, Right (scan codes 72, 80, 75, 77, on the keypad too)
//                 move by the step, only as far as the picture's edges;
//   anything else is read and ignored.
// A move of d pixels shifts the window's picture with one rectangle copy
// (through a save buffer) and draws only the strip of d rows or columns
// that came into view, reading only its rows (1024 bytes each, from
// 118 + (H - 1 - R) * stored row length for picture row R). No move (d = 0,
// at an edge) copies and draws nothing; a move of at least the window's side
// in its direction redraws the whole window. Pixels come in pairs from the
// stored bytes; when first_col is odd, the pair halves that fall outside the
// window are not drawn.
//
// A file that cannot be opened or read ends the program through the
// runtime-error handler (viewer_file.h).
//
// Example (the window view_image computes for a 1024 x 768 image):
//   std::int16_t status = scroll_image(state, state.source_name, 256, 64, 629, 343);
#pragma once

#include <cstdint>
#include <string>

namespace tavir {

struct ProgramState;

std::int16_t scroll_image(ProgramState& state, const std::string& name, std::int16_t left,
                          std::int16_t top, std::int16_t right, std::int16_t bottom);

}  // namespace tavir
