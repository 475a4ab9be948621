// The kept listing of a directory against a fresh reading, through the file
// system: random changes by someone else (seen through change notices) and
// by the program itself (applied to the listing in place), in any order.
// The body is the listing fuzz harness's (fuzz/fuzz_listing.cpp), whose
// kept inputs FuzzReplay runs as well.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz_families.h"

namespace tavir {
namespace {

TEST(KeptListing, RandomChangesGiveTheListingOfAFreshReading) {
  std::mt19937 random(6);
  for (int round = 0; round < 100; ++round) {
    std::vector<std::uint8_t> ops;
    for (int i = 0; i < 3 * 24; ++i) ops.push_back(std::uint8_t(random()));
    ASSERT_EQ(fuzz::run_listing(ops.data(), ops.size()), "") << "round " << round;
  }
}

}  // namespace
}  // namespace tavir
