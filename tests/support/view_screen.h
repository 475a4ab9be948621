// The oracle of the viewer tests: where a viewer's picture lands on the
// screen, worked out from the image alone.
//
// plotted(image, left, top, right, bottom): the viewport left..right x
// top..bottom with the logical window (0, 0)-(W, H) over it; each picture
// pixel (x, y), y = 0 the top row (stored row H - 1 - y), lands on
//   (left + round(x * (right - left) / W), top + round(y * (bottom - top) / H))
// with halves rounded up, and the pixel drawn last (rows top first, each
// left to right) stays. The result has one palette index per viewport pixel,
// row by row, or -1 where nothing lands.
// shown_rgb(entry): the 0xRRGGBB a window shows for a BMP colour-table
// entry loaded into a colour register (each component \ 4).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/emu/default_palette.h"
#include "support/bmp_fixture.h"

namespace tavir::test {

inline std::vector<int> plotted(const Image& im, int left, int top, int right, int bottom) {
  const int vw = right - left + 1, vh = bottom - top + 1;
  std::vector<int> grid(std::size_t(vw) * std::size_t(vh), -1);
  auto round_map = [](std::int64_t v, std::int64_t span, std::int64_t whole) {
    return int((2 * v * span + whole) / (2 * whole));
  };
  for (int y = 0; y < im.height; ++y) {
    const int sy = round_map(y, bottom - top, im.height);
    if (sy >= vh) continue;
    for (int x = 0; x < im.width; ++x) {
      const int sx = round_map(x, right - left, im.width);
      if (sx < vw) grid[std::size_t(sy) * std::size_t(vw) + std::size_t(sx)] = int(im.get(x, im.height - 1 - y));
    }
  }
  return grid;
}

inline std::uint32_t shown_rgb(std::uint32_t entry) {
  return palette_to_rgb(std::uint32_t(red(entry) / 4 | green(entry) / 4 << 8 | blue(entry) / 4 << 16));
}

}  // namespace tavir::test
