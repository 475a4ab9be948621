// Mixing ("&", batch mode only): every pixel of the result is the truncated
// mean of the pixels at the same position in all members of the group
// (the run's file_names[1 .. file_count], at most kMaxMixFiles). The result
// has the first member's header and palette and is named state.target_name
// exactly. `state` is the FileState of the mix (core/file_state.h), `run`
// the read-only run.
//
// mix_files(state, run): returns "" when the group was mixed, else the
// message of the member refused (its name in state.source_name):
//   1. Checks every member before anything is created: its 54-byte header
//      must pass the source checks of open_and_check (check_source_header)
//      and match the first member in width, height, bit count and bfOffBits,
//      else "Bad file data or format"; a member that is the target file
//      itself gives "Source and target are the same file". The first member
//      is refused by open_and_check with its own message. A refused member:
//      no target, no file left open; the caller shows the message.
//   2. open_and_check on the first member (source_name = member_names[1]),
//      which creates the target with the header; copy_palette.
//   3. mix_rows, then closes the members and the target. A member found
//      cut while it is read (run_reading_sources, open_and_check.h) is
//      refused there: "Bad file data or format" naming it (source_name),
//      the new target discarded, no file left open.
//   Files that cannot be opened or read reach on_runtime_error
//   (kAtOpenMember, kAtReadHeader).
//
// mix_rows(state): for stored rows y = 0 .. H - 1 reads row y of every
// member (member_names[1 ..], open in src_file[1 ..]; the first member's
// offsets; a member's missing last-row padding reads as 0),
// writes the mean row and reports floor((y + 1) * 100 / H); stops after Esc.
//
// The mean, per depth (sum \ m truncates):
//   24-bit  each of the bytes 3x, 3x + 1, 3x + 2 of pixel x on its own;
//    8-bit  byte x (palette indices averaged as numbers);
//    4-bit  byte x \ 2: high nibbles and low nibbles summed apart, the
//           result (high sum \ m) * 16 + (low sum \ m).
// The row padding of the result is 0, and so is the unused low nibble of
// an odd-width 4-bit row.
//
// The kernel works on one row of sums that the members are added into one
// at a time, so a single member row is held at a time whatever the group:
//   std::vector<std::uint16_t> sums(bytes);
//   for (each member row) add_member_row(bits, row, bytes, sums.data());
//   mean_row(bits, sums.data(), members, bytes, out);
//
// mix_rows uses the fused form, mean_of_rows, which gives the same bytes from
// the member rows of one target row held side by side, adding them in
// registers 64 bytes (a cache line of each member) at a time. It reads each
// member's rows in runs of SourceRows (128 KiB, which the host file layer
// hands straight to the system instead of copying them out of its window),
// so it holds one run per member whatever the image height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/simd.h"

namespace tavir {

struct FileState;
struct ProgramState;

// sums[i] += the value(s) of byte i of a member row. For 24 and 8 bits the
// byte itself; for 4 bits the high nibble goes to the high byte of the sum
// and the low nibble to its low byte (16 nibbles of 15 stay below 256).
void add_member_row(std::uint32_t bit_count, const std::uint8_t* row, std::size_t bytes,
                    std::uint16_t* sums);

// out[i] = the mean of byte i over `members` rows (1 .. kMaxMixFiles) whose
// sums are given; `sums` is cleared for the next row.
void mean_row(std::uint32_t bit_count, std::uint16_t* sums, int members, std::size_t bytes,
              std::uint8_t* out);

// out[i] = the mean of byte i of rows[0 .. members - 1] (members 1 ..
// kMaxMixFiles), by the rule above: the bytes add_member_row and mean_row
// give for the same rows.
void mean_of_rows(std::uint32_t bit_count, const std::uint8_t* const* rows, int members,
                  std::size_t bytes, std::uint8_t* out);
// The same with the kernels of one instruction set (kPlain: the plain loop;
// kSse2, kSsse3: 16-byte registers; kAvx2: 32-byte registers); `level` must
// be supported. mean_of_rows runs the best one the processor has.
void mean_of_rows_at(simd::Level level, std::uint32_t bit_count, const std::uint8_t* const* rows, int members,
                     std::size_t bytes, std::uint8_t* out);

std::string_view mix_files(FileState& state, const ProgramState& run);
void mix_rows(FileState& state);

}  // namespace tavir
