#include "shell/command_line.h"

#include <algorithm>
#include <string>

#include "core/operations.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "core/read_number.h"

namespace tavir {
namespace {

// The usage screen in the form the commands take on Linux: "tavir" for the
// DOS program's "c:\>tavir.exe", "&" and masks quoted as a shell needs them.
// These lines, the lines of each operation (core/operations.h), then the tail.
constexpr std::string_view kUsageHead[] = {
    " TAVIR - program for work with BMP-files",
    " version 5, 23/01/08, 05:00:00",
    " Linux edition: quote masks and '&' so that the shell leaves them alone;",
    " paths may use `/`, names are matched without regard to case.",
    " Usage (`mask` is valid mask for group of files):",
    " 0) Work with russian interface",
    "    tavir",
    "    (started without arguments, tavir opens its full-screen interface)",
};
constexpr std::string_view kUsageTail[] = {
    " `ext` is any word: when a mask matches several files, each gets its own",
    " target beside its source, named after it with the extension .dib.",
    " Before the operation: --jobs=N works on N files at once (0, the default:",
    " one per CPU; also TAVIR_JOBS=N), --jobs=1 is one file after another;",
    " with any N the targets and lines come in list order, as with 1;",
    " --help or -h shows this screen, --version or -V the version.",
};

constexpr std::string_view kJobsReason = "the number of workers must be a whole number from 0 to 1024";
static_assert(kMaxJobs == 1024);

// A number of workers: decimal digits only, 0 to kMaxJobs.
bool read_jobs(std::string_view text, int& jobs) {
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxJobs) return false;
  jobs = value;
  return true;
}

Options refused(std::string word, std::string_view reason) {
  Options o;
  o.action = OptionAction::refused;
  o.refused = std::move(word);
  o.reason = reason;
  return o;
}

// A stretch of the line as the user wrote it: the host's "/" where the DOS
// line holds "\".
std::string shown(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

}  // namespace

Options read_options(const std::vector<std::string>& arguments, std::string_view jobs_variable) {
  Options o;
  if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "-V")) {
    o.action = arguments[0] == "-h" ? OptionAction::help : OptionAction::version;
    o.words = 1;
    return o;
  }
  bool jobs_given = false;
  std::size_t i = 0;
  for (; i < arguments.size() && arguments[i].starts_with("--"); ++i) {
    const std::string& word = arguments[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "--help" || word == "--version") {
      o.action = word == "--help" ? OptionAction::help : OptionAction::version;
      o.words = i + 1;
      return o;
    }
    if (word == "--jobs" || word.starts_with("--jobs=")) {
      std::string value = word.substr(std::min(word.size(), std::size_t(7)));
      std::string what = word;
      if (word == "--jobs") {
        if (i + 1 == arguments.size()) return refused(word, "the number of workers is missing");
        value = arguments[++i];
        what += " " + value;
      }
      if (!read_jobs(value, o.jobs)) return refused(what, kJobsReason);
      jobs_given = true;
      continue;
    }
    return refused(word, "unknown option");
  }
  o.words = i;
  if (!jobs_given && !jobs_variable.empty() && !read_jobs(jobs_variable, o.jobs))
    return refused("TAVIR_JOBS=" + std::string(jobs_variable), kJobsReason);
  return o;
}

std::string version_line() { return std::string("tavir ") + TAVIR_VERSION + " version 5, 23/01/08"; }

// Printed like the help of any command-line tool: the terminal is not
// cleared and no key is waited for (a script or a user reads it and goes on).
void show_usage(ProgramState& state, int status) {
  Platform& pc = *state.pc;
  for (std::string_view line : kUsageHead) pc.print_line(line);
  for (const OperationInfo& op : kOperations)
    for (std::string_view line : op.usage) pc.print_line(line);
  for (std::string_view line : kUsageTail) pc.print_line(line);
  end_program(status);
}

void refuse_line(ProgramState& state, std::string_view what, std::string_view reason) {
  state.pc->print_error_line("tavir: " + std::string(what) + ": " + std::string(reason));
  show_usage(state, kExitUsage);
}

void parse_command_line(ProgramState& state) {
  std::string line = state.command_line;
  // Names are taken from the text as typed, at the same positions, so that
  // out.bmp is created as out.bmp and same.bmp is not SAME.bmp.
  std::string typed = state.command_line_typed.size() == line.size() ? state.command_line_typed : line;
  // A refusal names the operation word when the fault is there, else the
  // whole line.
  const std::string whole = shown(typed);
  const std::string first_word = whole.substr(0, whole.find(' '));
  // The line "/" loses its only character to the gray flag: the reason
  // still speaks of the reduction it began.
  const std::string code = line.substr(0, 1);
  if (!line.empty() && line.back() == '/') {
    state.gray = -1;
    line.pop_back();
    typed.pop_back();
  }
  state.operation = line.substr(0, 1);
  // Positions below are 0-based: a blank at index 0 is "position 1". Every
  // check of the operation word comes first, so that its fault is the one
  // named; the line is refused all the same.
  const std::string c2 = line.substr(std::min<std::size_t>(1, line.size()), 1);
  const std::string c3 = line.substr(std::min<std::size_t>(2, line.size()), 1);
  const OperationInfo* op = find_operation(line.empty() ? code : state.operation);
  if (op == nullptr || !op->on_command_line) refuse_line(state, first_word, "unknown operation");
  switch (op->argument) {
    case CodeArgument::factor:
      state.scale_factor = read_number(c2);
      if (!is_choice(*op, state.scale_factor)) refuse_line(state, first_word, "the factor must be 2, 3 or 5");
      state.sum_mode = c3 == "1" ? -1 : 0;
      break;
    case CodeArgument::anchor:
      state.cut_anchor = read_number(c2);
      if (!is_choice(*op, state.cut_anchor)) refuse_line(state, first_word, "the anchor must be 7, 9, 5, 1 or 3");
      break;
    case CodeArgument::none:
      break;
  }
  const std::string_view all_missing =
      op->takes_size ? "the source, the target, DX and DY are missing" : "the source and the target are missing";
  std::size_t p = line.find(' ');
  if (p == std::string::npos || p < 1) refuse_line(state, whole, all_missing);
  std::string rest = line.substr(p + 1);
  const std::string rest_typed = typed.substr(p + 1);

  p = rest.find(' ');
  if (rest.empty()) refuse_line(state, whole, all_missing);
  if (p == std::string::npos)
    refuse_line(state, whole, op->takes_size ? "the target, DX and DY are missing" : "the target is missing");
  if (p < 1) refuse_line(state, whole, "the source is missing");
  state.source_name = rest_typed.substr(0, p);
  state.target_name = rest_typed.substr(p + 1);

  if (op->takes_size) {
    p = state.target_name.find(' ');
    if (p == std::string::npos)
      refuse_line(state, whole,
                  state.target_name.empty() ? "the target, DX and DY are missing" : "DX and DY are missing");
    if (p < 1) refuse_line(state, whole, "the target is missing");
    const std::string tail = rest.substr(rest.find(' ') + 1).substr(p + 1);
    state.target_name = state.target_name.substr(0, p);
    p = tail.find(' ');
    if (p == std::string::npos) refuse_line(state, whole, tail.empty() ? "DX and DY are missing" : "DY is missing");
    if (p < 1) refuse_line(state, whole, "DX is missing");
    state.cut_dx = read_number(tail.substr(0, p));
    if (state.cut_dx < 1) refuse_line(state, whole, "DX must be a number of at least 1");
    state.cut_dy = read_number(tail.substr(p + 1));
    if (state.cut_dy < 1) refuse_line(state, whole, "DY must be a number of at least 1");
  } else if (state.target_name.empty()) {
    refuse_line(state, whole, "the target is missing");
  } else if (state.target_name[0] == ' ') {
    // Two blanks after the source: nothing to name.
    refuse_line(state, whole, "the target begins with a blank");
  }
}

}  // namespace tavir
