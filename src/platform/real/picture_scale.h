// How the window shows the adapter's picture: where it goes, and how its
// pixels become window pixels. Pure code (no SDL), built into the window
// module and into the tests.
//
// picture_area(w, h): the part of a w x h window that every mode fills: the
// largest 4:3 area, centred (black bars on two sides when the window has
// another shape); a whole multiple of 640 x 480 instead when one reaches
// 7/8 of that area's height, so that the 640 x 480 mode keeps every pixel
// the same size in a window a little larger than a multiple (full screen on
// 1920 x 1080: 1280 x 960).
//
// PictureScale: a picture of w x h pixels over an area of the window, each
// axis on its own.
//  - A whole multiple (640 over 1280) is plain repetition: every picture
//    pixel is n window pixels, nothing is blended.
//  - Otherwise the picture is sharp-scaled: first scaled up by whole pixels
//    to the first multiple at least as large as the area, then brought down
//    to the area linearly, each window pixel the mean of what it covers.
//    So every picture pixel covers the same share of the window (640 over
//    932: 1.456 window pixels each, 200 over 960: 4.8), and only the one
//    window pixel on each edge between two picture pixels is a blend of the
//    two: edges stay crisp, with none of the 1-or-2 (4-or-5) pixel columns
//    of nearest-neighbour scaling.
//  - An area smaller than the picture shows each window pixel's nearest
//    picture pixel.
// Weights are in 1/256; a window pixel is blended channel by channel,
// rounded to nearest; a pure window pixel is its picture pixel exactly.
//
// Usage (sdl_window.cpp):
//   PictureScale scale;
//   scale.lay_out(w, h, area);                 // when the size or the area changes
//   const Span dirty = scale.reach(x0, y0, x1, y1);  // window pixels picture
//                                              // pixels x0..x1-1, y0..y1-1 reach
//   scale.draw(picture, dirty, canvas_pixels, canvas_pitch_bytes);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavir {

// A rectangle of window pixels: x0 <= x < x1, y0 <= y < y1.
struct Span {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

struct Area {
  int x = 0, y = 0, w = 0, h = 0;
};

Area picture_area(int window_w, int window_h);

class PictureScale {
 public:
  void lay_out(int picture_w, int picture_h, const Area& area);

  // The window pixels that picture pixels x0..x1 - 1, y0..y1 - 1 show in.
  Span reach(int x0, int y0, int x1, int y1) const;

  // Draws window pixels `span` (within the area) from `picture` (w x h,
  // 0x00RRGGBB row by row) into `canvas` (0xAARRGGBB, alpha set), whose rows
  // are `pitch` bytes apart.
  void draw(const std::uint32_t* picture, const Span& span, std::uint32_t* canvas, std::ptrdiff_t pitch) const;

  // One axis: window pixel t shows picture pixel first[t] blended with
  // first[t] + 1 by weight[t] / 256.
  struct Axis {
    int start = 0;  // the area's first window pixel
    std::vector<int> first;
    std::vector<std::uint16_t> weight;
    std::vector<int> reach_begin, reach_end;  // by picture pixel: window pixels it shows in
  };
  const Axis& x_axis() const { return x_; }
  const Axis& y_axis() const { return y_; }

 private:
  Axis x_, y_;
  int picture_w_ = 0;
  // The picture rows scaled across, two at a time (the rows of one window
  // row's blend), kept between window rows.
  mutable std::vector<std::uint32_t> across_[2];
  mutable int across_row_[2] = {-1, -1};
};

}  // namespace tavir
