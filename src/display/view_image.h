// view_image: the menu's "V" and "S" for the file in source_name.
//
// view_image(state) uses operation ("V" or "S"), source_name and ui_bg; every
// text goes through put_text in cells (screen -1), colour 15 on ui_bg, and
// every refusal through show_message. No file is written.
//
// The file is checked first (its length L, the header's W, H, bit count):
//   L below 54, or below the least a picture needs: 118 + one stored row
//   for a 4-bit file, 1079 for any other          "Bad file data"
//   bit count neither 4 nor 8                      "Bad file format"
//   W or H below 1 (also a negative, top-down H), or above 4096;
//   bfOffBits not 118 (4-bit) or 1078 (8-bit); L below
//   bfOffBits + stored row length * H              "Bad file data"
//
// 4-bit images are shown on the 640 x 480 16-colour screen itself; the
// whole screen takes the image's 16 colours (read_palette16) until the view
// ends. With w = min(376, W), h = min(282, H) the viewport is
//   left 256, top 64, right max(256 + w - 3, 256), bottom max(64 + h - 3, 64)
// (two pixels less than w x h, at least one pixel).
//   "V": "<Esc>-exit" at row 28, column 54; the picture is drawn; only Esc
//        ends the view (other keys are read and ignored).
//   "S": for an odd viewport width the viewport is made one pixel narrower
//        (one wider when it is a single pixel), so that the scroller takes
//        it; the help text (kScrollHelp) at row 28, column 33; then
//        scroll_image over the viewport (scroll_image.h).
//   Then the viewport is filled with colour 0, the default palette comes
//   back, a scroller status other than 0 shows "Bad file data", and 47
//   blanks at row 28, column 33 clear the help text.
// 8-bit images ("V" or "S" alike) are shown in the 320 x 200 256-colour mode
// with the image's 256 colours (component \ 4 each), in the viewport
// (0, 0)-(min(307, W) - 1, min(160, H) - 1); any key ends the view, which
// then returns to 640 x 480 with 16 colours (a cleared screen, the default
// palette). No text, no message.
//
// Drawing: over the viewport lies a logical window from (0, 0) at the top
// left to (W, H) at the bottom right; picture pixel (x, y), y = 0 the top row
// (stored row H - 1 - y), is plotted at the logical point (x, y). The
// adapter maps logical points linearly, x and y separately, rounded to the
// nearest pixel with halves up:
//   screen x = floor(left + x * (right - left) / W + 0.5), likewise y,
// so the picture is shrunk or stretched to fit (the aspect is not kept), and
// where several pixels meet on one screen pixel the last drawn (lower
// right) stays. Every row is read and plotted, also of images far larger
// than the viewport. While an image of 65,536 pixels or more is drawn, the
// keys are polled after every 65,536 pixels and after the last row (Alt+X
// and the window's events are served there): an Esc (for 8-bit images any
// key) read then ends the view as soon as the picture is complete.
//
// A file that cannot be opened or read ends the program through the
// runtime-error handler (viewer_file.h).
//
// Example (what the menu does after the file dialog):
//   state.operation = "V";
//   state.source_name = "C:\\IMG\\A.BMP";
//   view_image(state);
#pragma once

#include <string_view>

namespace tavir {

struct ProgramState;

// The scroller's help text: "<" and the arrows up, down, left, right of code
// page 866, then ">-scroll; <->/<+>-change step; <Esc>-exit".
inline constexpr std::string_view kScrollHelp = "<\x18\x19\x1b\x1a>-scroll; <->/<+>-change step; <Esc>-exit";
inline constexpr std::string_view kViewHelp = "<Esc>-exit";

void view_image(ProgramState& state);

}  // namespace tavir
