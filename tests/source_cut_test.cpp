// A source that changes while it is read, on the test machine: cut between
// two rows (by a hook at a progress step, when the rows read so far are long
// out of the file's window), it is refused as a source short from the start
// is, for every operation family and for a member of a mix; the new target
// is never linked, an old one stays, and a list stops there. A source that
// grows, or is replaced by a rename, is read on as it was opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bmp/open_and_check.h"
#include "platform/test/test_platform.h"
#include "support/bmp_fixture.h"
#include "support/run_operation.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The test machine with a hook at every progress step (each poll for a key);
// the hook returns true once it has done its work.
class HookedPc : public TestPlatform {
 public:
  std::function<bool(HookedPc&)> at_poll;
  std::string poll_key() override {
    if (at_poll && at_poll(*this)) at_poll = nullptr;
    return TestPlatform::poll_key();
  }
};

const Bytes kOld = {'o', 'l', 'd'};

// Every file of the current directory, by host name.
std::map<std::string, Bytes> files_of(const TestPlatform& pc) {
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::directory_iterator(pc.host_path("")))
    out[e.path().filename().string()] = test::read_file(e.path());
  return out;
}

// A change made to a file while the program reads it.
using Change = std::function<void(const fs::path&)>;

Change cut_to(std::uintmax_t bytes) {
  return [bytes](const fs::path& p) { fs::resize_file(p, bytes); };
}

struct Outcome {
  int status = 0;
  std::string console;
  std::string errors;
  std::map<std::string, Bytes> files;
};

// Runs `line` over `sources` (host name -> bytes, beside OUT.BMP holding
// kOld); at the first progress step at which `when` holds (the first step
// when it is empty), applies `change` to the source `changed`.
Outcome run(const std::string& line, const std::map<std::string, Bytes>& sources, const std::string& changed,
        const Change& change, const std::function<bool(const TestPlatform&)>& when = {}) {
  HookedPc pc;
  for (const auto& [name, bytes] : sources) test::write_file(pc.host_path(name), bytes);
  test::write_file(pc.host_path("OUT.BMP"), kOld);
  if (change) {
    pc.at_poll = [&](HookedPc& m) {
      if (when && !when(m)) return false;
      change(m.host_path(changed));
      return true;
    };
  }
  Outcome r;
  r.status = line[0] == '*' ? test::run_enlarge(pc, "A.BMP", "OUT.BMP", 2) : test::run_line(pc, line);
  EXPECT_FALSE(pc.at_poll) << "the change was never made";
  r.console = pc.console();
  r.errors = pc.errors();
  r.files = files_of(pc);
  return r;
}

// Refused as a short source is, after some progress: its message ends the
// console, standard error names the file, the status is 1.
void expect_refused_under_way(const Outcome& r, const std::string& name) {
  EXPECT_EQ(r.status, 1);
  const std::string tail = "%      \nBad file data or format\n\a";
  ASSERT_GE(r.console.size(), tail.size());
  EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail) << r.console;
  EXPECT_EQ(r.errors, "tavir: " + name + ": Bad file data or format\n");
}

Bytes bmp(int w, int h, int bits, std::uint32_t seed = 1) { return test::encode(test::patterned(w, h, bits, seed)); }

TEST(SourceCut, ACutBetweenRowsRefusesTheSourceInEveryOperation) {
  // Sources of 200 KB and more: the rows read by the first progress step
  // cover only part of the file, so the rest is read after the cut.
  const Bytes rgb = bmp(256, 256, 24), idx8 = bmp(512, 300, 8, 2), idx4 = bmp(2000, 800, 4, 3);
  const Bytes second = bmp(256, 256, 24, 4);
  struct Case {
    const char* what;
    std::string line;  // "*": enlarge A.BMP by 2 (no command line has it)
    const Bytes* source;
    std::uintmax_t keep;  // bytes of A.BMP (or B.BMP for the mix) left
  };
  const std::vector<Case> cases = {
      {"reduce with block means, cut in the middle", "/21 A.BMP OUT.BMP", &rgb, 54 + 150 * 768},
      {"reduce one pixel per block, cut to 100 bytes", "/20 A.BMP OUT.BMP", &rgb, 100},
      {"reduce by 5 an 8-bit source, emptied (an interrupted cp)", "/51 A.BMP OUT.BMP", &idx8, 0},
      {"24 to 8 bits", "- A.BMP OUT.BMP", &rgb, 54 + 200 * 768},
      {"8 to 4 bits", "- A.BMP OUT.BMP", &idx8, 1078 + 250 * 512},
      {"4 to 8 bits", "- A.BMP OUT.BMP", &idx4, 118 + 350 * 1000},
      {"gray from 24 bits", "- A.BMP OUT.BMP/", &rgb, 54 + 255 * 768},
      {"gray from 8 bits", "- A.BMP OUT.BMP/", &idx8, 1078 + 290 * 512},
      {"cut a fragment at the centre", "^5 A.BMP OUT.BMP 200 200", &rgb, 54 + 180 * 768},
      {"cut a fragment at the left top", "^7 A.BMP OUT.BMP 256 256", &rgb, 54 + 255 * 768 + 700},
      {"enlarge by 2", "*", &idx8, 1078 + 200 * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = run(c.line, {{"A.BMP", *c.source}}, "A.BMP", cut_to(c.keep));
    expect_refused_under_way(r, "A.BMP");
    Bytes cut = *c.source;
    cut.resize(std::size_t(c.keep));
    EXPECT_EQ(r.files, (std::map<std::string, Bytes>{{"A.BMP", cut}, {"OUT.BMP", kOld}}));
  }

  SCOPED_TRACE("a member of a mix");
  const Outcome m = run("& ?.BMP OUT.BMP", {{"A.BMP", rgb}, {"B.BMP", second}}, "B.BMP", cut_to(54 + 25 * 768));
  expect_refused_under_way(m, "B.BMP");
  Bytes cut = second;
  cut.resize(54 + 25 * 768);
  EXPECT_EQ(m.files, (std::map<std::string, Bytes>{{"A.BMP", rgb}, {"B.BMP", cut}, {"OUT.BMP", kOld}}));
}

// A file worked on alone with CPUs to spare has its runs read by helpers
// (8 -> 4's census and mapping): a cut met by a helper is met again by the
// caller at the same run, so the source is refused as one thread refuses
// it; cut before the mapping starts, at the same progress step.
TEST(SourceCut, RunsReadByHelpersMeetTheCutAsOneThreadDoes) {
  const Bytes idx8 = bmp(2000, 400, 8, 7);  // runs of 66 rows
  const auto census_done = [](const TestPlatform& pc) {  // the 256 steps of the sort are under way
    return pc.console().find("\r 50%") != std::string::npos && pc.console().find("\r 100%") != std::string::npos;
  };
  std::string console[2];
  for (const int cpus : {1, 4}) {
    SCOPED_TRACE(cpus);
    HookedPc pc;
    pc.set_available_cpus(cpus);
    test::write_file(pc.host_path("A.BMP"), idx8);
    test::write_file(pc.host_path("OUT.BMP"), kOld);
    pc.at_poll = [&](HookedPc& m) {
      if (!census_done(m)) return false;
      fs::resize_file(m.host_path("A.BMP"), 1078 + 150 * 2000);
      return true;
    };
    EXPECT_EQ(test::run_line(pc, "- A.BMP OUT.BMP"), 1);
    EXPECT_FALSE(pc.at_poll);
    Outcome r{1, pc.console(), pc.errors(), files_of(pc)};
    expect_refused_under_way(r, "A.BMP");
    EXPECT_EQ(r.files.at("OUT.BMP"), kOld);
    console[cpus == 1 ? 0 : 1] = pc.console();
  }
  EXPECT_EQ(console[1], console[0]);
  // Cut while the helpers read the mapping's runs: refused all the same
  // (where depends on how far they have read).
  HookedPc pc;
  pc.set_available_cpus(4);
  test::write_file(pc.host_path("A.BMP"), idx8);
  test::write_file(pc.host_path("OUT.BMP"), kOld);
  int polls = 0;  // one a step: 400 rows of the census, 256 of the sort, then the mapping's
  pc.at_poll = [&](HookedPc& m) {
    if (++polls < 400 + 256 + 40) return false;
    fs::resize_file(m.host_path("A.BMP"), 1078 + 250 * 2000);
    return true;
  };
  EXPECT_EQ(test::run_line(pc, "- A.BMP OUT.BMP"), 1);
  expect_refused_under_way(Outcome{1, pc.console(), pc.errors(), files_of(pc)}, "A.BMP");
  EXPECT_EQ(test::read_file(pc.host_path("OUT.BMP")), kOld);
}

TEST(SourceCut, ACutSourceStopsTheListThere) {
  const Bytes a = bmp(256, 256, 24, 1), b = bmp(256, 256, 24, 2), c = bmp(256, 256, 24, 3);
  // The reference: A.BMP alone, untouched.
  HookedPc ref;
  test::write_file(ref.host_path("A.BMP"), a);
  ASSERT_EQ(test::run_line(ref, "/21 A.BMP A.DIB"), 0);
  const Bytes a_dib = test::read_file(ref.host_path("A.DIB"));

  // B.BMP is cut once A's target is in place, while B is being reduced.
  const Outcome r = run("/21 ?.BMP X", {{"A.BMP", a}, {"B.BMP", b}, {"C.BMP", c}}, "B.BMP", cut_to(54 + 100 * 768),
                    [](const TestPlatform& pc) { return fs::exists(pc.host_path("A.dib")); });
  expect_refused_under_way(r, "B.BMP");
  Bytes cut = b;
  cut.resize(54 + 100 * 768);
  EXPECT_EQ(r.files, (std::map<std::string, Bytes>{
                         {"A.BMP", a}, {"A.dib", a_dib}, {"B.BMP", cut}, {"C.BMP", c}, {"OUT.BMP", kOld}}));
}

TEST(SourceCut, ASourceThatGrowsOrIsReplacedIsReadAsItWasOpened) {
  const Bytes rgb = bmp(256, 256, 24, 5), other = bmp(256, 256, 24, 6);
  struct Case {
    const char* what;
    std::string line;
    Change change;
  };
  const std::vector<Case> cases = {
      {"bytes appended", "/21 A.BMP OUT.BMP",
       [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) + 100000); }},
      {"replaced by a rename", "- A.BMP OUT.BMP",
       [&](const fs::path& p) {
         test::write_file(p.parent_path() / "NEW.TMP", other);
         fs::rename(p.parent_path() / "NEW.TMP", p);
       }},
      {"replaced by a shorter file", "^5 A.BMP OUT.BMP 250 250",
       [&](const fs::path& p) {
         test::write_file(p.parent_path() / "NEW.TMP", {'B', 'M'});
         fs::rename(p.parent_path() / "NEW.TMP", p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome quiet = run(c.line, {{"A.BMP", rgb}}, "A.BMP", {});
    ASSERT_EQ(quiet.status, 0);
    const Outcome r = run(c.line, {{"A.BMP", rgb}}, "A.BMP", c.change);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, quiet.console);
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(r.files.at("OUT.BMP") == quiet.files.at("OUT.BMP"));
  }
}

}  // namespace
}  // namespace tavir
