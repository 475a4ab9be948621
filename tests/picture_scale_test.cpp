// How the window scales the picture: whole multiples repeat pixels exactly;
// other sizes give every picture pixel the same share of the window with one
// blended window pixel per edge; the drawing (rows scaled across once, kept
// for the next window row) equals a plain pixel-by-pixel evaluation, also
// for a part of the area.
#include "platform/real/picture_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tavir {
namespace {

struct Size {
  int picture, length;
};
// The modes over the areas they meet: 640 over 1280 (whole), 932 (1000 x
// 700) and 1600 (full screen 1600 x 1200); 480, 200 and 350 rows over 699,
// 960 and 1200; the 320 x 200 mode over 1280; a window smaller than a mode.
const Size kSizes[] = {{640, 1280}, {640, 932}, {640, 1600}, {480, 699}, {200, 960}, {350, 960},
                       {320, 1280}, {400, 1200}, {480, 1200}, {640, 400}, {480, 300}, {7, 19}};

// How much of window pixel t is picture pixel i.
double share(const PictureScale::Axis& axis, int t, int i) {
  const int a = axis.first[std::size_t(t)];
  const double w = axis.weight[std::size_t(t)] / 256.0;
  return i == a ? 1 - w : i == a + 1 ? w : 0;
}

TEST(PictureScale, EveryPicturePixelTakesTheSameShareWithOneBlendPerEdge) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.picture) + " over " + std::to_string(size.length));
    PictureScale scale;
    scale.lay_out(size.picture, 1, Area{3, 0, size.length, 1});
    const PictureScale::Axis& axis = scale.x_axis();
    ASSERT_EQ(axis.first.size(), std::size_t(size.length));
    const double exact = double(size.length) / size.picture;
    const bool whole = size.length % size.picture == 0;
    for (int i = 0; i < size.picture; ++i) {
      double covered = 0;
      int blends = 0;
      for (int t = axis.reach_begin[std::size_t(i)]; t < axis.reach_end[std::size_t(i)]; ++t) {
        covered += share(axis, t, i);
        if (axis.weight[std::size_t(t)] != 0) ++blends;
      }
      if (size.length >= size.picture) {
        EXPECT_NEAR(covered, exact, 2.0 / 256) << i;  // two rounded blends at most
        EXPECT_LE(blends, 2) << i;                       // one on each edge
        if (whole) {
          EXPECT_EQ(blends, 0) << i;
        }
      }
    }
    for (int t = 0; t < size.length; ++t) {
      const int a = axis.first[std::size_t(t)];
      ASSERT_GE(a, 0);
      ASSERT_LT(a + (axis.weight[std::size_t(t)] != 0 ? 1 : 0), size.picture);
      if (t > 0) {
        EXPECT_GE(a, axis.first[std::size_t(t - 1)]) << t;  // in order
      }
      EXPECT_GE(t, axis.reach_begin[std::size_t(a)]);
      EXPECT_LT(t, axis.reach_end[std::size_t(a)]);
    }
  }
}

std::uint32_t channel_mix(std::uint32_t a, std::uint32_t b, unsigned w) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double v = ((a >> shift) & 255) * (256.0 - w) / 256 + ((b >> shift) & 255) * w / 256.0;
    out |= std::uint32_t(std::floor(v + 0.5)) << shift;
  }
  return out;
}

// The plain evaluation: window pixel (x, y) straight from the two axes.
std::uint32_t plain_pixel(const PictureScale& scale, const std::vector<std::uint32_t>& picture, int w, int x,
                          int y) {
  const PictureScale::Axis& ax = scale.x_axis();
  const PictureScale::Axis& ay = scale.y_axis();
  const std::size_t tx = std::size_t(x - ax.start), ty = std::size_t(y - ay.start);
  const int a = ax.first[tx], b = ay.first[ty];
  const unsigned wx = ax.weight[tx], wy = ay.weight[ty];
  const auto at = [&](int px, int py) { return picture[std::size_t(py) * std::size_t(w) + std::size_t(px)]; };
  const std::uint32_t upper = channel_mix(at(a, b), wx != 0 ? at(a + 1, b) : 0, wx);
  const std::uint32_t lower = wy != 0 ? channel_mix(at(a, b + 1), wx != 0 ? at(a + 1, b + 1) : 0, wx) : upper;
  return 0xff000000u | channel_mix(upper, lower, wy);
}

TEST(PictureScale, DrawingIsThePlainEvaluationAndWholeMultiplesRepeat) {
  struct Case {
    int w, h;
    Area area;
  };
  const Case cases[] = {{64, 48, {0, 0, 128, 96}}, {64, 48, {20, 4, 93, 70}}, {32, 20, {5, 0, 128, 96}},
                        {64, 35, {0, 10, 160, 96}}, {72, 40, {0, 0, 50, 30}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " over " + std::to_string(c.area.w) + "x" +
                 std::to_string(c.area.h));
    std::vector<std::uint32_t> picture(std::size_t(c.w * c.h));
    for (std::size_t i = 0; i < picture.size(); ++i)
      picture[i] = std::uint32_t((i * 2654435761u) & 0xffffff);  // distinct channels everywhere
    PictureScale scale;
    scale.lay_out(c.w, c.h, c.area);
    const int cw = c.area.x + c.area.w + 2, ch = c.area.y + c.area.h + 1;
    std::vector<std::uint32_t> canvas(std::size_t(cw * ch), 0);
    const Span all = scale.reach(0, 0, c.w, c.h);
    EXPECT_EQ(all.x0, c.area.x);
    EXPECT_EQ(all.x1, c.area.x + c.area.w);
    EXPECT_EQ(all.y0, c.area.y);
    EXPECT_EQ(all.y1, c.area.y + c.area.h);
    scale.draw(picture.data(), all, canvas.data(), cw * 4);
    const bool whole = c.area.w % c.w == 0 && c.area.h % c.h == 0;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        const std::uint32_t got = canvas[std::size_t(y * cw + x)];
        const bool inside = x >= all.x0 && x < all.x1 && y >= all.y0 && y < all.y1;
        if (!inside) {
          ASSERT_EQ(got, 0u) << x << "," << y;  // nothing drawn outside the area
          continue;
        }
        ASSERT_EQ(got, plain_pixel(scale, picture, c.w, x, y)) << x << "," << y;
        if (whole) {
          const int px = (x - c.area.x) * c.w / c.area.w, py = (y - c.area.y) * c.h / c.area.h;
          ASSERT_EQ(got, 0xff000000u | picture[std::size_t(py * c.w + px)]) << x << "," << y;
        }
      }
    // A part: picture pixels 5..9 of rows 3..4 changed and drawn again alone.
    for (int y = 3; y < 5; ++y)
      for (int x = 5; x < 10; ++x) picture[std::size_t(y * c.w + x)] ^= 0x5a5a5a;
    const Span part = scale.reach(5, 3, 10, 5);
    scale.draw(picture.data(), part, canvas.data(), cw * 4);
    for (int y = all.y0; y < all.y1; ++y)
      for (int x = all.x0; x < all.x1; ++x)
        ASSERT_EQ(canvas[std::size_t(y * cw + x)], plain_pixel(scale, picture, c.w, x, y)) << x << "," << y;
  }
}

TEST(PictureScale, TheAreaIsFourToThreeOrAWholeMultiple) {
  struct Case {
    int w, h;
    Area area;
  };
  const Case cases[] = {{1280, 960, {0, 0, 1280, 960}}, {1200, 600, {200, 0, 800, 600}},
                        {700, 900, {30, 210, 640, 480}}, {1000, 750, {0, 0, 1000, 750}},
                        {1000, 700, {34, 0, 932, 699}}, {1920, 1080, {320, 60, 1280, 960}},
                        {1600, 1200, {0, 0, 1600, 1200}}, {160, 120, {0, 0, 160, 120}}};
  for (const Case& c : cases) {
    const Area a = picture_area(c.w, c.h);
    EXPECT_EQ(a.x, c.area.x) << c.w << "x" << c.h;
    EXPECT_EQ(a.y, c.area.y) << c.w << "x" << c.h;
    EXPECT_EQ(a.w, c.area.w) << c.w << "x" << c.h;
    EXPECT_EQ(a.h, c.area.h) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace tavir
