// The format change written the plain way: linear searches, bubble sorts and
// a nearest search per pixel, each rule as directly as it can be written.
// Tests compare the program's target files and progress values with it.
//
// The reference also runs the scripted keys: every progress report consumes
// one key of `keys`, and an Esc (27) sets the abort flag, so a key script
// shows where an abort takes effect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bmp_fixture.h"

namespace tavir::test {

// How the 24 -> 8 conversion chose its palette.
enum class Strategy { none, exact, cells, popular, fixed };

struct Conversion {
  std::vector<std::uint8_t> body;  // the target's bytes behind its 54-byte header
  std::vector<int> percents;       // every progress value, in order
  Strategy strategy = Strategy::none;
};

// "-" without gray: 24 -> 8, 8 -> 4, 4 -> 8.
Conversion reference_format_change(const Image& source, const std::string& keys = "");
// "-" with gray.
Conversion reference_gray(const Image& source, const std::string& keys = "");

// Single rules, written out directly.
int reference_fixed_index(int red, int green, int blue);
std::vector<std::uint32_t> reference_fixed_palette();
int reference_gray_value(int red, int green, int blue);

// The program itself on a TestPlatform: `source` as A.BMP, command line
// "- A.BMP B.BMP" (with a trailing "/" for gray), `keys` queued, `cpus` the
// CPUs the machine reports (the file is worked on alone: more than one lets
// helpers count its census).
struct ProgramRun {
  int status = -1;
  std::vector<std::uint8_t> target;  // B.BMP as written
  std::vector<int> percents;         // parsed from the console's progress line (as_written)
  std::string console;
};
ProgramRun run_format_change(const Image& source, bool gray, const std::string& keys = "", int cpus = 1);

// The progress values of one row pass over `height` rows.
std::vector<int> row_percents(int height);

// Progress values as the batch console shows them: a value equal to the one
// just written on the line is not written again.
std::vector<int> as_written(std::vector<int> values);

}  // namespace tavir::test
