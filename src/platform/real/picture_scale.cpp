#include "platform/real/picture_scale.h"

#include <algorithm>
#include <cstring>

namespace tavir {
namespace {

constexpr int kBaseWidth = 640, kBaseHeight = 480;
constexpr int kOne = 256;  // a whole weight

// Picture pixels `size` over window pixels `length` from `start`.
PictureScale::Axis scale_axis(int size, int start, int length) {
  PictureScale::Axis axis;
  axis.start = start;
  axis.first.resize(std::size_t(length));
  axis.weight.assign(std::size_t(length), 0);
  axis.reach_begin.assign(std::size_t(size), length);
  axis.reach_end.assign(std::size_t(size), 0);
  const auto reaches = [&](int i, int t) {
    axis.reach_begin[std::size_t(i)] = std::min(axis.reach_begin[std::size_t(i)], t);
    axis.reach_end[std::size_t(i)] = std::max(axis.reach_end[std::size_t(i)], t + 1);
  };
  for (int t = 0; t < length; ++t) {
    // Window pixel t covers [t, t + 1) * size / length of the picture.
    const std::int64_t lo = std::int64_t(t) * size, hi = std::int64_t(t + 1) * size;  // in 1/length
    int a = 0;
    std::int64_t w = 0;
    if (length >= size) {
      a = int(lo / length);
      const std::int64_t boundary = std::int64_t(a + 1) * length;
      if (hi > boundary) w = ((hi - boundary) * kOne + size / 2) / size;  // the share of pixel a + 1
    } else {
      a = int((lo + hi) / (2 * std::int64_t(length)));  // the nearest, for an area smaller than the picture
    }
    a = std::min(a, size - 1);
    if (a + 1 >= size || w <= 0) w = 0;
    if (w >= kOne) {
      ++a;
      w = 0;
    }
    axis.first[std::size_t(t)] = a;
    axis.weight[std::size_t(t)] = std::uint16_t(w);
    reaches(a, t);
    if (w > 0) reaches(a + 1, t);
  }
  return axis;
}

std::uint32_t blend(std::uint32_t a, std::uint32_t b, unsigned w) {
  if (w == 0) return a;
  const unsigned v = kOne - w;
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned ca = (a >> shift) & 255u, cb = (b >> shift) & 255u;
    out |= ((ca * v + cb * w + kOne / 2) / kOne) << shift;
  }
  return out;
}

}  // namespace

Area picture_area(int w, int h) {
  const int unit = std::max(1, std::min(w / 4, h / 3));
  int area_w = 4 * unit, area_h = 3 * unit;
  const int k = std::min(w / kBaseWidth, h / kBaseHeight);
  if (k >= 1 && 8 * k * kBaseHeight >= 7 * area_h) {
    area_w = k * kBaseWidth;
    area_h = k * kBaseHeight;
  }
  return Area{(w - area_w) / 2, (h - area_h) / 2, area_w, area_h};
}

void PictureScale::lay_out(int picture_w, int picture_h, const Area& area) {
  picture_w_ = picture_w;
  x_ = scale_axis(picture_w, area.x, area.w);
  y_ = scale_axis(picture_h, area.y, area.h);
  across_row_[0] = across_row_[1] = -1;
}

Span PictureScale::reach(int x0, int y0, int x1, int y1) const {
  if (x0 >= x1 || y0 >= y1) return {};
  Span s;
  s.x0 = x_.start + x_.reach_begin[std::size_t(x0)];
  s.x1 = x_.start + x_.reach_end[std::size_t(x1 - 1)];
  s.y0 = y_.start + y_.reach_begin[std::size_t(y0)];
  s.y1 = y_.start + y_.reach_end[std::size_t(y1 - 1)];
  return s;
}

void PictureScale::draw(const std::uint32_t* picture, const Span& span, std::uint32_t* canvas,
                        std::ptrdiff_t pitch) const {
  // The picture row `row` scaled across the window columns of the span, in
  // one of the two row slots.
  const auto across = [&](int row, int slot) -> const std::uint32_t* {
    for (int k = 0; k < 2; ++k)
      if (across_row_[k] == row && across_[k].size() == std::size_t(span.x1 - span.x0)) return across_[k].data();
    std::vector<std::uint32_t>& out = across_[slot];
    out.resize(std::size_t(span.x1 - span.x0));
    const std::uint32_t* in = picture + std::size_t(row) * std::size_t(picture_w_);
    for (int x = span.x0; x < span.x1; ++x) {
      const std::size_t t = std::size_t(x - x_.start);
      const int a = x_.first[t];
      const unsigned w = x_.weight[t];
      out[std::size_t(x - span.x0)] = blend(in[a], w != 0 ? in[a + 1] : 0, w);
    }
    across_row_[slot] = row;
    return out.data();
  };
  across_row_[0] = across_row_[1] = -1;  // the picture may have changed since the last draw
  auto* base = reinterpret_cast<std::uint8_t*>(canvas);
  for (int y = span.y0; y < span.y1; ++y) {
    const std::size_t t = std::size_t(y - y_.start);
    const int a = y_.first[t];
    const unsigned w = y_.weight[t];
    // Keep the row that the next window row needs too: a in slot a % 2.
    const std::uint32_t* upper = across(a, a % 2);
    const std::uint32_t* lower = w != 0 ? across(a + 1, (a + 1) % 2) : upper;
    auto* out = reinterpret_cast<std::uint32_t*>(base + std::ptrdiff_t(y) * pitch) + span.x0;
    for (int i = 0; i < span.x1 - span.x0; ++i) out[i] = 0xff000000u | blend(upper[i], lower[i], w);
  }
}

}  // namespace tavir
