// Images without pixels (width or height 0) through every operation, in
// process: each is refused with "Bad file data or format", and an old
// target stays as it was (a target of no pixels is a file other readers
// reject). A width-0 mix once handed a null row of sums to memset (found by
// the mix fuzz harness).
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
};

constexpr EmptyCase kCases[] = {
    {"reduce", "/21 A.BMP OUT.BMP", "OUT.BMP"},
    {"format", "- A.BMP OUT.BMP", "OUT.BMP"},
    {"gray", "- A.BMP OUT.BMP /", "OUT.BMP"},
    {"cut", "^5 A.BMP OUT.BMP 3 2", "OUT.BMP"},
    {"enlarge", "", "OUT.BMP"},
    {"mix", "& *.BMP MIX.BMP", "MIX.BMP"},
};

TEST(EmptyImages, EveryOperationRefusesThem) {
  const std::vector<std::uint8_t> old_target = {'o', 'l', 'd'};
  for (int bits : {4, 8, 24}) {
    for (auto [w, h] : {std::pair{0, 4}, std::pair{6, 0}, std::pair{0, 0}}) {
      for (const EmptyCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << w << " x " << h << " x " << bits);
        TestPlatform pc;
        const auto source = test::encode(test::patterned(w, h, bits));
        test::write_file(pc.host_path("A.BMP"), source);
        test::write_file(pc.host_path(c.target), old_target);
        if (std::string(c.what) == "mix") test::write_file(pc.host_path("B.BMP"), source);
        const int status =
            *c.line == '\0' ? test::run_enlarge(pc, "A.BMP", c.target, 2) : test::run_line(pc, c.line);
        EXPECT_EQ(status, 1);
        EXPECT_NE(pc.console().find("Bad file data or format\n"), std::string::npos) << pc.console();
        EXPECT_EQ(test::read_file(pc.host_path(c.target)), old_target);
        EXPECT_EQ(test::read_file(pc.host_path("A.BMP")), source);
      }
    }
  }
}

}  // namespace
}  // namespace tavir
