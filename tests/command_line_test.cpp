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

// Tests the batch command line at several depths. parse() runs the parser alone and flattens its
// result into a Parsed, so that a table of cases can compare plain values. Other tests send a line
// through run_program, to see the exit status, both output streams and the state left behind, or
// call read_number and dos_command_line directly. A fresh TestPlatform and ProgramState for each
// parsed or run line keep one case from affecting the next.
struct Parsed {
  bool usage = false;
  std::string operation, source, target;
  double factor = 0, sum = 0, anchor = 0, dx = 0, dy = 0;
  int gray = 0;
  std::string errors;  // standard error
};

// The parser either returns, and its fields are copied from the state, or throws ProgramEnd, and
// only usage and errors are filled. After a refusal the other fields hold their defaults, so a
// caller has to check usage before reading them.
Parsed parse(const std::string& line) {
  TestPlatform pc;
  ProgramState state;
  // The state refers to the platform by address. pc is declared first and so destroyed last, which
  // keeps the pointer valid for the whole life of the state.
  state.pc = &pc;
  state.command_line = line;
  Parsed out;
  try {
    parse_command_line(state);
  } catch (const ProgramEnd& end) {
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function returning Parsed.
    EXPECT_EQ(end.status, kExitUsage);
    out.usage = true;
    out.errors = pc.errors();
    return out;
  }
  // The values are matched by position with the members of Parsed. Reordering the doubles there
  // without changing this list would still compile and mix up the fields.
  out = {false, state.operation, state.source_name, state.target_name, state.scale_factor, state.sum_mode,
         state.cut_anchor, state.cut_dx, state.cut_dy, state.gray, pc.errors()};
  return out;
}

TEST(CommandLine, AcceptedLinesSetTheirFields) {
  struct Case {
    std::string line;
    // Only the first character of the operation word is kept, so "&XYZ" gives "&". With "/" the
    // target is all the text behind the source, blanks included: "B.BMP C D" is one name.
    std::string op, source, target;
    // The digit behind "/" is the factor, and a following 1 makes the sum -1; another character or
    // none leaves it 0. So "/31" gives 3 and -1, while "/2X" and "/2" both give 2 and 0.
    double factor, sum;
    // With "-", a slash at the very end sets gray to -1 and is cut from the target. The blank
    // before it stays, hence "B.BMP " for "B.BMP /".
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
    // A refused line ends the test here, since comparing the default fields would only add
    // misleading failures.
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
  // Here the target ends at the next blank, because two numbers must follow it; the "/" form would
  // have taken "B.BMP 100 50" as the name.
  const Parsed p = parse("^5 A.BMP B.BMP 100 50");
  ASSERT_FALSE(p.usage);
  EXPECT_EQ(p.anchor, 5);
  EXPECT_EQ(p.target, "B.BMP");
  EXPECT_EQ(p.dx, 100);
  EXPECT_EQ(p.dy, 50);
  // Fractions and exponents are accepted: 2E1 is read as 20. Both values are exact in binary, so
  // comparing with EXPECT_EQ is sound.
  const Parsed q = parse("^7 A.BMP B.BMP 10.5 2E1");
  ASSERT_FALSE(q.usage);
  EXPECT_EQ(q.dx, 10.5);
  EXPECT_EQ(q.dy, 20);
}

// Every refusal of the parser, with the one line on standard error that says
// why: the operation word when the fault is there, else the whole line.
TEST(CommandLine, MalformedLinesSayWhyAndShowTheUsageScreen) {
  struct Case {
    const char* line;
    // The text between "tavir: " and the newline. An echoed line keeps its blanks but shows each
    // backslash as a slash, so IMG\A.BMP is reported as IMG/A.BMP. The operation word is judged
    // before the names: "/77" alone is faulted for its factor, not for the missing source.
    const char* why;
  } cases[] = {
      {"/41 A.BMP B.BMP", "/41: the factor must be 2, 3 or 5"},
      {"/11 A.BMP B.BMP", "/11: the factor must be 2, 3 or 5"},
      {"/61 A.BMP B.BMP", "/61: the factor must be 2, 3 or 5"},
      {"/A1 A.BMP B.BMP", "/A1: the factor must be 2, 3 or 5"},
      {"/?", "/?: the factor must be 2, 3 or 5"},
      {"/", "/: the factor must be 2, 3 or 5"},
      {"/77", "/77: the factor must be 2, 3 or 5"},
      {"/21", "/21: the source and the target are missing"},
      {"/21 ", "/21 : the source and the target are missing"},
      {"/21 A.BMP", "/21 A.BMP: the target is missing"},
      {"/21 IMG\\A.BMP", "/21 IMG/A.BMP: the target is missing"},
      {"/21 A.BMP ", "/21 A.BMP : the target is missing"},
      {"/21 A.BMP  B.BMP", "/21 A.BMP  B.BMP: the target begins with a blank"},
      {"-  A.BMP B.BMP", "-  A.BMP B.BMP: the source is missing"},
      {"- A.BMP", "- A.BMP: the target is missing"},
      {"- A.BMP /", "- A.BMP /: the target is missing"},
      {"& M.BMP ", "& M.BMP : the target is missing"},
      {"X A.BMP B.BMP", "X: unknown operation"},
      {"*21 A.BMP B.BMP", "*21: unknown operation"},  // enlarging belongs to the interactive mode
      {"\\21 A.BMP B.BMP", "/21: unknown operation"},
      {"^4 A.BMP B.BMP 100 50", "^4: the anchor must be 7, 9, 5, 1 or 3"},
      {"^5", "^5: the source, the target, DX and DY are missing"},
      {"^5 A.BMP", "^5 A.BMP: the target, DX and DY are missing"},
      {"^5 A.BMP ", "^5 A.BMP : the target, DX and DY are missing"},
      {"^5 A.BMP B.BMP", "^5 A.BMP B.BMP: DX and DY are missing"},
      {"^5 A.BMP B.BMP ", "^5 A.BMP B.BMP : DX and DY are missing"},
      {"^5 A.BMP  100 50", "^5 A.BMP  100 50: the target is missing"},
      {"^5 A.BMP B.BMP 100", "^5 A.BMP B.BMP 100: DY is missing"},
      {"^5 A.BMP B.BMP  50", "^5 A.BMP B.BMP  50: DX is missing"},
      {"^5 A.BMP B.BMP 0 50", "^5 A.BMP B.BMP 0 50: DX must be a number of at least 1"},
      {"^5 A.BMP B.BMP -3 5", "^5 A.BMP B.BMP -3 5: DX must be a number of at least 1"},
      {"^5 A.BMP B.BMP 100 X", "^5 A.BMP B.BMP 100 X: DY must be a number of at least 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed p = parse(c.line);
    EXPECT_TRUE(p.usage);
    // The comparison covers the whole stream, so a second message would fail the case too.
    EXPECT_EQ(p.errors, "tavir: " + std::string(c.why) + "\n");
  }
}

// The options of the Linux edition before the line (and TAVIR_JOBS), and
// the help and version lines, through the whole start of the program. An
// accepted line runs as it would without the options: here it finds no
// A.BMP.
TEST(CommandLine, OptionsBeforeTheLine) {
  const std::string version = "tavir " + std::string(TAVIR_VERSION_TEXT) + " version 5, 23/01/08\n";
  const std::string usage = "\n TAVIR - program for work with BMP-files\n";
  const std::string not_found = "\nAccess error or file not found\n";
  const std::string no_file = "tavir: A.BMP: Access error or file not found\n";
  // Starts with the colon so that a case can put the offending word in front, as in "tavir:
  // --jobs=x".
  const std::string bad_jobs = ": the number of workers must be a whole number from 0 to 1024\n";
  struct Case {
    const char* line;
    // An empty string sets the variable to nothing, which is expected to give 0 workers, just as
    // when it is not set.
    const char* variable;  // TAVIR_JOBS, nullptr: not set
    int status;
    std::string console;   // how standard output begins
    std::string errors;
    // Refused options leave 0 here, even when a valid one came first: "--jobs=4 --quiet" expects
    // 0. Once the options are accepted the count stays, also if the line behind them is refused,
    // as "--jobs=3 /77" shows with 3.
    int jobs = 0;
    const char* operation = "";
  } cases[] = {
      {"--version", nullptr, 0, version, ""},
      {"-V", nullptr, 0, version, ""},
      {"--version /21 A.BMP B.BMP", nullptr, 0, version, ""},
      {"--help", nullptr, 0, usage, ""},
      {"-h", nullptr, 0, usage, ""},
      {"--jobs=4 --help", nullptr, 0, usage, "", 4},
      {"--jobs=4 /21 A.BMP B.BMP", nullptr, 1, not_found, no_file, 4, "/"},
      {"--jobs 4 /21 A.BMP B.BMP", nullptr, 1, not_found, no_file, 4, "/"},
      {"--jobs=0 /21 A.BMP B.BMP", nullptr, 1, not_found, no_file, 0, "/"},
      {"--jobs=1024 ^5 A.BMP B.BMP 1 1", nullptr, 1, not_found, no_file, 1024, "^"},
      {"--jobs=1 --jobs=7 - A.BMP B.BMP", nullptr, 1, not_found, no_file, 7, "-"},
      {"-- /21 A.BMP B.BMP", nullptr, 1, not_found, no_file, 0, "/"},
      {"--jobs=2 -- - A.BMP B.BMP", nullptr, 1, not_found, no_file, 2, "-"},
      {"/21 A.BMP B.BMP", "3", 1, not_found, no_file, 3, "/"},
      {"/21 A.BMP B.BMP", "", 1, not_found, no_file, 0, "/"},
      {"--jobs=2 /21 A.BMP B.BMP", "3", 1, not_found, no_file, 2, "/"},
      {"--jobs=2 /21 A.BMP B.BMP", "x", 1, not_found, no_file, 2, "/"},  // the option wins
      // One-dash words keep their meaning: the format change.
      {"-x A.BMP B.BMP", nullptr, 1, not_found, no_file, 0, "-"},
      {"-h A.BMP B.BMP", nullptr, 1, not_found, no_file, 0, "-"},
      {"-V A.BMP B.BMP", nullptr, 1, not_found, no_file, 0, "-"},
      {"--verbose A.BMP B.BMP", nullptr, 2, usage, "tavir: --verbose: unknown option\n"},
      {"--jobz=4 /21 A.BMP B.BMP", nullptr, 2, usage, "tavir: --jobz=4: unknown option\n"},
      {"--JOBS=4 /21 A.BMP B.BMP", nullptr, 2, usage, "tavir: --JOBS=4: unknown option\n"},
      {"--jobs=4 --quiet /21 A.BMP B.BMP", nullptr, 2, usage, "tavir: --quiet: unknown option\n"},
      {"--jobs=x /21 A.BMP B.BMP", nullptr, 2, usage, "tavir: --jobs=x" + bad_jobs},
      {"--jobs= /21 A.BMP B.BMP", nullptr, 2, usage, "tavir: --jobs=" + bad_jobs},
      {"--jobs=-1 /21 A.BMP B.BMP", nullptr, 2, usage, "tavir: --jobs=-1" + bad_jobs},
      {"--jobs=+4 /21 A.BMP B.BMP", nullptr, 2, usage, "tavir: --jobs=+4" + bad_jobs},
      {"--jobs=1025 /21 A.BMP B.BMP", nullptr, 2, usage, "tavir: --jobs=1025" + bad_jobs},
      {"--jobs=99999999999999999999 /21 A.BMP B.BMP", nullptr, 2, usage,
       "tavir: --jobs=99999999999999999999" + bad_jobs},
      {"--jobs /21 A.BMP B.BMP", nullptr, 2, usage, "tavir: --jobs /21" + bad_jobs},
      {"--jobs", nullptr, 2, usage, "tavir: --jobs: the number of workers is missing\n"},
      {"/21 A.BMP B.BMP", "two", 2, usage, "tavir: TAVIR_JOBS=two" + bad_jobs},
      {"--jobs=3 /77 A.BMP B.BMP", nullptr, 2, usage, "tavir: /77: the factor must be 2, 3 or 5\n", 3, "/"},
  };
  for (const Case& c : cases) {
    // The variable belongs in the trace because the same line appears with several values of it.
    SCOPED_TRACE(std::string(c.line) + (c.variable != nullptr ? std::string(" TAVIR_JOBS=") + c.variable : ""));
    TestPlatform pc;
    pc.set_command_line(c.line);
    if (c.variable != nullptr) pc.set_environment("TAVIR_JOBS", c.variable);
    ProgramState state;
    EXPECT_EQ(run_program(state, pc), c.status);
    EXPECT_EQ(pc.console().substr(0, c.console.size()), c.console);
    // The version text must be all of the output. A longer one would mean that "--version /21
    // A.BMP B.BMP" went on to run the line.
    if (c.console == version) {
      EXPECT_EQ(pc.console(), version);
    }
    EXPECT_EQ(pc.errors(), c.errors);
    EXPECT_EQ(state.jobs, c.jobs);
    EXPECT_EQ(state.operation, c.operation);
    // Status 1 means the line was parsed and its source not found. The names show that no option
    // word was taken for part of the line.
    if (c.status == 1) {
      EXPECT_EQ(state.source_name, "A.BMP");
      EXPECT_EQ(state.target_name, "B.BMP");
    }
  }
}

// Blanks, tabs and newlines are skipped even between digits, so " 1 2" is 12. D works as an
// exponent letter like E, reading stops at the first character that does not fit, and text without
// a number gives 0.
TEST(CommandLine, NumbersReadLikeTheOriginal) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"7", 7}, {"X", 0}, {" 1 2", 12}, {"1.5", 1.5}, {"-2", -2}, {"3E2", 300}, {"2D1", 20},
               {"12abc", 12}, {"", 0}, {".", 0}, {"\t4\n", 4}, {"5E", 5}};
  for (const Case& c : cases) EXPECT_EQ(read_number(c.text), c.value) << c.text;
}

TEST(CommandLine, UsageScreenPrintsWithoutClearingOrWaiting) {
  struct Case {
    const char* line;
    int status;
    std::string errors;
  } cases[] = {
      {"/21", kExitUsage, "tavir: /21: the source and the target are missing\n"},
      {"--help", kExitDone, ""},
      {"-h", kExitDone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestPlatform pc;
    pc.set_command_line(c.line);
    // A key lies ready, so a screen that waited would consume it and the count below would drop to
    // 0 instead of the test hanging.
    pc.push_keys("q");
    ProgramState state;
    EXPECT_EQ(run_program(state, pc), c.status);
    const std::string& out = pc.console();
    // 42 is the length of the title line with its two newlines; it has to change with the text.
    EXPECT_EQ(out.substr(0, 42), "\n TAVIR - program for work with BMP-files\n");
    EXPECT_EQ(out.find_first_of("\f\a"), std::string::npos);
    EXPECT_NE(out.find("\n    tavir /n? sourcename.bmp|'mask.bmp' targetname.bmp|ext\n"), std::string::npos);
    EXPECT_NE(out.find("\n    tavir '&' 'mask.bmp' targetname.bmp\n"), std::string::npos);
    EXPECT_EQ(out.find("tavir.exe"), std::string::npos);
    EXPECT_EQ(pc.keys_left(), 1u) << "no key is waited for";
    EXPECT_EQ(pc.errors(), c.errors);
  }
}

TEST(CommandLine, HostArgumentsBecomeTheDosLine) {
  struct Case {
    // The first argument, the program's name, is dropped and the rest are joined by single blanks.
    // Slashes in paths become backslashes, but the one opening the operation word and one ending
    // the line stay, since the parser gives those a meaning.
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
    // The cast only fits the char** parameter. The pointers lead to string literals, so
    // dos_command_line must not write through them.
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    // argv has no closing null pointer here, unlike the one main receives, so the function must go
    // by the count.
    EXPECT_EQ(dos_command_line(int(argv.size()), argv.data()), c.line);
  }
}

TEST(CommandLine, ArrivesInUpperCaseWithoutLeadingBlanks) {
  TestPlatform pc;
  // Covers three steps at once: the leading blanks go, the letters become capitals, and the
  // carriage return ends the line, so "rest" is dropped.
  pc.set_command_line("   /21 a.bmp out.bmp\rrest");
  ProgramState state;
  EXPECT_EQ(run_program(state, pc), kExitFailed);  // nothing matches a.bmp
  EXPECT_EQ(state.command_line, "/21 A.BMP OUT.BMP");
  EXPECT_EQ(pc.console(), "\nAccess error or file not found\n");
}

}  // namespace
}  // namespace tavir
