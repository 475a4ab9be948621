/*
 * Under root the body runs in a forked child, whose test failures stay in its own copy of the
 * GoogleTest state, so the exit status carries the result back: 0 for success, kCannot for a skip,
 * anything else for a failure. The child first hands over the trees, then drops root, then checks
 * its access, and only then calls the body.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <string>

namespace tavir::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr int kCannot = 77;  // the child's exit status when nobody cannot run the part

// Hands the tree at `root` to nobody (as root, before the drop).
bool hand_over(const std::filesystem::path& root) {
  // lchown changes a symbolic link itself, not the file it points to.
  if (::lchown(root.c_str(), kNobody, kNoGroup) != 0) return false;
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return true;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (::lchown(it->path().c_str(), kNobody, kNoGroup) != 0) return false;
  return !error;
}

[[noreturn]] void cannot(const std::string& why) {
  std::printf("cannot run as nobody: %s\n", why.c_str());
  std::fflush(stdout);
  ::_exit(kCannot);
}

// The child: becomes nobody and runs the body; never returns.
[[noreturn]] void child(const Unprivileged& setup, const std::function<void()>& body) {
  for (const std::filesystem::path& tree : setup.own)
    if (!hand_over(tree)) cannot("cannot hand " + tree.string() + " over");
  // Groups change before the user, because after setresuid the process no longer has the right to
  // change them.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0)
    cannot("setgroups, setresgid or setresuid refused");
  // Regaining root has to fail, which proves that no saved id was left behind.
  if (::geteuid() != kNobody || ::setuid(0) == 0) cannot("root was not given up");
  // access tests with the real user id, which is nobody's by now.
  for (const std::filesystem::path& tree : setup.own)
    if (::access(tree.c_str(), R_OK | W_OK | X_OK) != 0) cannot(tree.string() + " is out of reach");
  for (const std::filesystem::path& program : setup.programs)
    if (::access(program.c_str(), X_OK) != 0) cannot(program.string() + " cannot be run");
  // An exception must not unwind into the child's copy of the test runner, so it is recorded as a
  // failure here.
  try {
    body();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "exception: " << e.what();
  } catch (...) {
    ADD_FAILURE() << "unknown exception";
  }
  // _exit does not flush stdio, so the messages are written out first.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace

void run_unprivileged(const Unprivileged& setup, const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  // Nothing buffered may be written twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << "fork";
  if (pid == 0) child(setup, body);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // GTEST_SKIP returns from this function only; the caller's statements after it still run.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannot) GTEST_SKIP() << "root cannot act as nobody here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the part run as nobody failed (its messages are above)";
}

}  // namespace tavir::test
