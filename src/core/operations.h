// The operations of the program, one row each of kOperations: the code that
// names it (on the command line and in ProgramState::operation), what the
// command line holds after the code, its lines of the usage screen, what the
// per-file driver does before it, and how the target's size and format follow
// from the source's. The command-line parser (shell/command_line.cpp), the
// usage screen, the dispatch of the per-file driver (driver/process_file.cpp,
// which holds the handlers), the target header of open_and_check and the
// resampling all read this table; a new operation is a new row here and its
// handler there.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "format/bmp_header.h"

namespace tavir {

struct ProgramState;

enum class OperationId : std::uint8_t { reduce, enlarge, change_format, cut, mix };

// What the first word of the command line holds after the code.
enum class CodeArgument : std::uint8_t {
  none,    // "-", "&"
  factor,  // "/n?": n into scale_factor, one of `choices`; ? = "1": block means (sum_mode -1)
  anchor,  // "^a": a into cut_anchor, one of `choices` (as on the numeric keypad)
};

// How the target's size and format follow from the source's.
enum class TargetShape : std::uint8_t {
  same,        // the source's size and format (mix)
  divided,     // width and height \ n, n = scale_factor
  multiplied,  // width and height * n; a source wider than 4096 \ n is refused
  new_format,  // the source's size; 24 -> 8, 8 -> 4, 4 -> 8 bits (shades of
               // gray: 24 -> 8, 8 and 4 bits stay)
  fragment,    // cut_dx x cut_dy pixels
};

struct OperationInfo {
  char code;
  OperationId id;
  bool on_command_line;      // enlarging is reached from the menu only
  CodeArgument argument;
  std::string_view choices;  // the digits the argument may be
  bool takes_size;           // DX DY follow the target ("^")
  bool whole_list;           // one target from the whole file list, not one per file
  bool copies_palette;       // the driver copies the source's colour table first
  TargetShape target;
  std::span<const std::string_view> usage;  // its lines of the usage screen
};

inline constexpr std::string_view kReduceUsage[] = {
    " 1) compression",
    "    tavir /n? sourcename.bmp|'mask.bmp' targetname.bmp|ext",
    "                  n - number of transformations (2, 3, 5)",
    "                  `?` is `1` for summary or `0` for across line",
};
inline constexpr std::string_view kChangeFormatUsage[] = {
    " 2) transformation of file format ( 24 -> 8 <-> 4 or gray)",
    "    tavir - sourcename.bmp|'mask.bmp' targetname.bmp|ext [/]",
    "    (add `/` for convert to grayscale)",
};
inline constexpr std::string_view kCutUsage[] = {
    " 3) cut fragment from image",
    "    tavir ^n sourcename.bmp|'mask.bmp' targetname.bmp|ext DX DY",
    "    char `n` is:",
    "              `7` - left top          `9` - right top",
    "                           `5` - centre",
    "              `1` - left bottom       `3` - right bottom",
};
inline constexpr std::string_view kMixUsage[] = {
    " 4) mixing of files for mask sourcename",
    "    tavir '&' 'mask.bmp' targetname.bmp",
};

// In the order of OperationId; the usage screen shows the lines in this order.
inline constexpr OperationInfo kOperations[] = {
    {'/', OperationId::reduce, true, CodeArgument::factor, "235", false, false, true, TargetShape::divided,
     kReduceUsage},
    {'*', OperationId::enlarge, false, CodeArgument::factor, "235", false, false, true, TargetShape::multiplied,
     {}},
    {'-', OperationId::change_format, true, CodeArgument::none, "", false, false, false, TargetShape::new_format,
     kChangeFormatUsage},
    {'^', OperationId::cut, true, CodeArgument::anchor, "13579", true, false, true, TargetShape::fragment,
     kCutUsage},
    {'&', OperationId::mix, true, CodeArgument::none, "", false, true, true, TargetShape::same, kMixUsage},
};

constexpr bool rows_follow_ids() {
  for (std::size_t i = 0; i < std::size(kOperations); ++i)
    if (std::size_t(kOperations[i].id) != i) return false;
  return true;
}
static_assert(rows_follow_ids());

// The row of `code` ("/", "*", ...), or nullptr for any other text.
constexpr const OperationInfo* find_operation(std::string_view code) {
  if (code.size() != 1) return nullptr;
  for (const OperationInfo& op : kOperations)
    if (op.code == code[0]) return &op;
  return nullptr;
}

// Whether a number read after the code is one of the operation's choices.
constexpr bool is_choice(const OperationInfo& op, double value) {
  for (char c : op.choices)
    if (value == double(c - '0')) return true;
  return false;
}

// The target's size and bit count for `op` (nullptr: the source's) from the
// source header and scale_factor, gray, cut_dx and cut_dy of `state`;
// `too_wide` when enlarging a source wider than 4096 \ n (or by n <= 0), or
// for a fragment wider or higher than 4096.
struct TargetGeometry {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bit_count = 0;
  bool too_wide = false;
};
TargetGeometry target_geometry(const OperationInfo* op, const BmpHeader& source, const ProgramState& state);

}  // namespace tavir
