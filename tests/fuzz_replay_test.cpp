// Every input that ever made a fuzz harness crash or report an unsound
// outcome, replayed through the same harness body (fuzz/fuzz_families.h):
// tests/fuzz_fixtures/<family>/<name>. Under the sanitizer build a fault
// that comes back ends the run with a report; in every build the outcome
// (status, messages, files left) must be sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fuzz_families.h"
#include "support/bmp_fixture.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;

TEST(FuzzReplay, EveryKeptInputRunsSoundly) {
  const fs::path root = TAVIR_SOURCE_DIR "/tests/fuzz_fixtures";
  ASSERT_TRUE(fs::is_directory(root)) << root;
  std::vector<fs::path> inputs;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) inputs.push_back(e.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no kept inputs under " << root;
  for (const fs::path& input : inputs) {
    const std::string family_name = input.parent_path().filename().string();
    const fuzz::FamilyInfo* family = fuzz::find_family(family_name);
    ASSERT_NE(family, nullptr) << input << ": the folder names no fuzz family";
    const std::vector<std::uint8_t> bytes = test::read_file(input);
    EXPECT_EQ(fuzz::run_input(family->family, bytes.data(), bytes.size()), "") << input;
  }
}

}  // namespace
}  // namespace tavir
