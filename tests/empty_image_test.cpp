// Images without pixels (width or height 0, which the header checks
// accept) through every operation, in process: each gives a target of the
// right shape whose header matches its length. A width-0 mix once handed a
// null row of sums to memset (found by the mix fuzz harness).
#include <gtest/gtest.h>

#include "platform/test/test_platform.h"
#include "support/bmp_fixture.h"
#include "support/run_operation.h"

namespace tavir {
namespace {

struct EmptyCase {
  const char* what;
  const char* line;  // "" = enlarge by 2
  const char* target;
  int width_num, width_den;   // target width = source width * num / den, or
  int height_num, height_den; // the cut's own size when den is 0
};

constexpr EmptyCase kCases[] = {
    {"reduce", "/21 A.BMP OUT.BMP", "OUT.BMP", 1, 2, 1, 2},
    {"format", "- A.BMP OUT.BMP", "OUT.BMP", 1, 1, 1, 1},
    {"gray", "- A.BMP OUT.BMP /", "OUT.BMP", 1, 1, 1, 1},
    {"cut", "^5 A.BMP OUT.BMP 3 2", "OUT.BMP", 3, 0, 2, 0},
    {"enlarge", "", "OUT.BMP", 2, 1, 2, 1},
    {"mix", "& *.BMP MIX.BMP", "MIX.BMP", 1, 1, 1, 1},
};

TEST(EmptyImages, EveryOperationGivesAConsistentTarget) {
  for (int bits : {4, 8, 24}) {
    for (auto [w, h] : {std::pair{0, 4}, std::pair{6, 0}, std::pair{0, 0}}) {
      for (const EmptyCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << w << " x " << h << " x " << bits);
        TestPlatform pc;
        const auto source = test::encode(test::patterned(w, h, bits));
        test::write_file(pc.host_path("A.BMP"), source);
        if (std::string(c.what) == "mix") test::write_file(pc.host_path("B.BMP"), source);
        const int status =
            *c.line == '\0' ? test::run_enlarge(pc, "A.BMP", c.target, 2) : test::run_line(pc, c.line);
        EXPECT_EQ(status, 0) << pc.console();
        const test::Image out = test::decode(test::read_file(pc.host_path(c.target)));
        EXPECT_EQ(out.width, c.width_den == 0 ? c.width_num : w * c.width_num / c.width_den);
        EXPECT_EQ(out.height, c.height_den == 0 ? c.height_num : h * c.height_num / c.height_den);
        EXPECT_EQ(test::read_file(pc.host_path("A.BMP")), source);
      }
    }
  }
}

}  // namespace
}  // namespace tavir
