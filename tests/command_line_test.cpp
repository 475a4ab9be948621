// The batch command line: what is accepted, what each accepted line sets,
// and what reaches the usage screen.
#include <gtest/gtest.h>

#include "platform/real/real_platform.h"
#include "platform/test/test_platform.h"
#include "core/read_number.h"
#include "shell/command_line.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "shell/run_program.h"

namespace tavir {
namespace {

// Checks the command line from host arguments to parsed fields and exit status. parse gives each
// line a new platform and state, runs parse_command_line and returns either the resulting fields
// or just the usage flag. Other tests call read_number and dos_command_line directly, or go
// through run_program where the console, waiting keys or preparation of the line matter.
struct Parsed {
  bool usage = false;
  std::string operation, source, target;
  double factor = 0, sum = 0, anchor = 0, dx = 0, dy = 0;
  int gray = 0;
};

Parsed parse(const std::string& line) {
  TestPlatform pc;
  ProgramState state;
  state.pc = &pc;
  state.command_line = line;
  Parsed out;
  try {
    parse_command_line(state);
  } catch (const ProgramEnd& end) {
    // The parser reports a malformed line by throwing; a ProgramEnd with another status fails the
    // test but still returns as usage, with the other fields at their defaults.
    EXPECT_EQ(end.status, kExitUsage);
    out.usage = true;
    return out;
  }
  // The values are matched by position, so their order must follow the members of Parsed; two
  // swapped doubles would compile without complaint.
  out = {false, state.operation, state.source_name, state.target_name, state.scale_factor, state.sum_mode,
         state.cut_anchor, state.cut_dx, state.cut_dy, state.gray};
  return out;
}

TEST(CommandLine, AcceptedLinesSetTheirFields) {
  struct Case {
    std::string line;
    std::string op, source, target;
    // The digit after the factor sets sum: 1 gives -1, while 0, another character or nothing gives
    // 0. Operations without a factor leave both at 0.
    double factor, sum;
    // A slash ending a "-" line sets gray to -1 and is cut off the target, but a blank before it
    // stays: "B.BMP /" leaves "B.BMP ".
    int gray;
  } cases[] = {
      {"/21 A.BMP B.BMP", "/", "A.BMP", "B.BMP", 2, -1, 0},
      {"/20 A.BMP B.BMP", "/", "A.BMP", "B.BMP", 2, 0, 0},
      {"/2X A.BMP B.BMP", "/", "A.BMP", "B.BMP", 2, 0, 0},
      {"/2 A.BMP B.BMP", "/", "A.BMP", "B.BMP", 2, 0, 0},
      {"/31 A.BMP B.BMP", "/", "A.BMP", "B.BMP", 3, -1, 0},
      {"/51 A.BMP B.BMP", "/", "A.BMP", "B.BMP", 5, -1, 0},
      {"/21 A.BMP B.BMP C D", "/", "A.BMP", "B.BMP C D", 2, -1, 0},
      {"- A.BMP B.BMP /", "-", "A.BMP", "B.BMP ", 0, 0, -1},
      {"- A.BMP B.BMP/", "-", "A.BMP", "B.BMP", 0, 0, -1},
      {"- A.BMP B.BMP", "-", "A.BMP", "B.BMP", 0, 0, 0},
      {"& M.BMP DIB", "&", "M.BMP", "DIB", 0, 0, 0},
      {"&XYZ M.BMP DIB", "&", "M.BMP", "DIB", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed p = parse(c.line);
    ASSERT_FALSE(p.usage);
    EXPECT_EQ(p.operation, c.op);
    EXPECT_EQ(p.source, c.source);
    EXPECT_EQ(p.target, c.target);
    EXPECT_EQ(p.factor, c.factor);
    EXPECT_EQ(p.sum, c.sum);
    EXPECT_EQ(p.gray, c.gray);
  }
}

TEST(CommandLine, CutLinesReadAnchorAndSize) {
  const Parsed p = parse("^5 A.BMP B.BMP 100 50");
  ASSERT_FALSE(p.usage);
  EXPECT_EQ(p.anchor, 5);
  EXPECT_EQ(p.target, "B.BMP");
  EXPECT_EQ(p.dx, 100);
  EXPECT_EQ(p.dy, 50);
  // Sizes may have fractions or exponents: 2E1 is 20.
  const Parsed q = parse("^7 A.BMP B.BMP 10.5 2E1");
  ASSERT_FALSE(q.usage);
  EXPECT_EQ(q.dx, 10.5);
  EXPECT_EQ(q.dy, 20);
}

TEST(CommandLine, MalformedLinesShowTheUsageScreen) {
  // Factors 2, 3 and 5 pass elsewhere, so 1, 4 and 6 are tried here. A second blank leaves an
  // empty name, and a size of X reads as 0, which is refused like a written 0.
  for (const std::string line : {
           "/41 A.BMP B.BMP", "/11 A.BMP B.BMP", "/61 A.BMP B.BMP", "/A1 A.BMP B.BMP", "/21",
           "/21 A.BMP  B.BMP", "/21 A.BMP", "/21 A.BMP ", "- A.BMP", "& M.BMP ",
           "^4 A.BMP B.BMP 100 50", "^5 A.BMP B.BMP 0 50", "^5 A.BMP B.BMP 100",
           "^5 A.BMP B.BMP 100 X", "^5 A.BMP B.BMP -3 5", "X A.BMP B.BMP", "/?", "-  A.BMP B.BMP",
       }) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(parse(line).usage);
  }
}

TEST(CommandLine, NumbersReadLikeTheOriginal) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"7", 7}, {"X", 0}, {" 1 2", 12}, {"1.5", 1.5}, {"-2", -2}, {"3E2", 300}, {"2D1", 20},
               {"12abc", 12}, {"", 0}, {".", 0}, {"\t4\n", 4}, {"5E", 5}};
  // Blanks are skipped even between digits, so " 1 2" is 12; D works as an exponent like E, and
  // reading stops at what does not fit: "12abc" is 12, "5E" is 5. Text without a number gives 0.
  for (const Case& c : cases) EXPECT_EQ(read_number(c.text), c.value) << c.text;
}

TEST(CommandLine, UsageScreenPrintsWithoutClearingOrWaitingAndEndsWithStatus2) {
  for (const char* line : {"/21", "--HELP", "-H"}) {
    SCOPED_TRACE(line);
    TestPlatform pc;
    pc.set_command_line(line);
    // A key is ready so that a screen that waited would consume it; the count further down shows
    // it was left.
    pc.push_keys("q");
    ProgramState state;
    EXPECT_EQ(run_program(state, pc), kExitUsage);
    const std::string& out = pc.console();
    EXPECT_EQ(out.substr(0, 42), "\n TAVIR - program for work with BMP-files\n");
    // A form feed would clear the screen and \a would ring the bell.
    EXPECT_EQ(out.find_first_of("\f\a"), std::string::npos);
    EXPECT_NE(out.find("\n    tavir /n? sourcename.bmp|'mask.bmp' targetname.bmp|ext\n"), std::string::npos);
    EXPECT_NE(out.find("\n    tavir '&' 'mask.bmp' targetname.bmp\n"), std::string::npos);
    EXPECT_EQ(out.find("tavir.exe"), std::string::npos);
    EXPECT_EQ(pc.keys_left(), 1u) << "no key is waited for";
    EXPECT_EQ(pc.errors(), "");
  }
}

TEST(CommandLine, HostArgumentsBecomeTheDosLine) {
  struct Case {
    std::vector<const char*> args;
    std::string line;
  } cases[] = {
      {{"tavir", "/21", "img/a.bmp", "out.bmp"}, "/21 img\\a.bmp out.bmp"},
      {{"tavir", "-", "a.bmp", "b.bmp/"}, "- a.bmp b.bmp/"},
      {{"tavir", "-", "a/b.bmp", "c.bmp", "/"}, "- a\\b.bmp c.bmp /"},
      {{"tavir", "/21", "/home/x/*.bmp", "x"}, "/21 \\home\\x\\*.bmp x"},
      {{"tavir"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The literals are only cast to suit the argv type, so dos_command_line must not write into
    // its arguments.
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    // The program name is dropped and the rest joined by blanks. Slashes inside file names become
    // backslashes, but the one that starts the operation and the one that ends the line are kept,
    // since the parser gives them meaning.
    EXPECT_EQ(dos_command_line(int(argv.size()), argv.data()), c.line);
  }
}

TEST(CommandLine, ArrivesInUpperCaseWithoutLeadingBlanks) {
  TestPlatform pc;
  pc.set_command_line("   /21 a.bmp out.bmp\rrest");
  ProgramState state;
  EXPECT_EQ(run_program(state, pc), kExitFailed);  // nothing matches a.bmp
  // The line ends at the carriage return, so "rest" is not part of it. The failure status instead
  // of the usage status shows that the line was parsed and the search for the file failed.
  EXPECT_EQ(state.command_line, "/21 A.BMP OUT.BMP");
  EXPECT_EQ(pc.console(), "\nAccess error or file not found\n");
}

}  // namespace
}  // namespace tavir
