// Runs a part of a test where file permissions bind: root may open, list and
// write anything, so a test of access-denied paths needs a user without
// those rights.
//
//  - Not root: `body` runs here, in this process.
//  - Root: a forked child hands the trees of `Unprivileged::own` to the user
//    nobody (uid and gid 65534), gives up root for nobody (supplementary
//    groups, real, effective and saved ids) and runs `body`. Its
//    expectations print as usual; a failure in the child fails the test.
//  - The test is skipped only when root cannot become nobody, or nobody
//    cannot reach what `own` and `programs` name (a temp directory or a
//    build directory closed to others).
//
// Example:
//   TestPlatform pc;
//   run_unprivileged({{pc.root()}, {}}, [&] {
//     ::chmod(pc.host_path("A.BMP").c_str(), 0);
//     EXPECT_EQ(pc.files().open("A.BMP", OpenMode::read, h), 75);
//   });
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace tavir::test {

struct Unprivileged {
  std::vector<std::filesystem::path> own;       // directory trees handed to nobody
  std::vector<std::filesystem::path> programs;  // programs nobody must be able to run
};

void run_unprivileged(const Unprivileged& setup, const std::function<void()>& body);

}  // namespace tavir::test
