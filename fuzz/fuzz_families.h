// The fuzz harnesses' one body: arbitrary bytes run as the source file of
// open_and_check or of one operation family, in process on one test machine
// per process, and the outcome checked. Shared by the libFuzzer targets
// (fuzz_<family>) and the replay test of the normal test run.
//
// Input layout per family (control bytes first, then the file):
//   open_and_check  the file; accepted files get copy_palette and every
//                   source row read through read_source_row
//   reduce          byte 0: n = 2, 3, 5 (value % 3), block means when bit 2
//   enlarge         byte 0: n = 2, 3, 5 (value % 3)
//   format          byte 0: shades of gray when bit 0
//   cut             byte 0: anchor 7 9 5 1 3 (value % 5); bytes 1-2 and 3-4:
//                   DX and DY, 1 + (little-endian value % 320)
//   mix             the two members: the bytes split in half, A.BMP and B.BMP
//   listing         no file: triples of bytes (operation, name, second name)
//                   that change a directory C:\D, by someone else (create a
//                   file, make a directory, delete, rename) or by the program
//                   (create, remove, rename through the file system), names
//                   from a fixed pool (fuzz_listing.cpp); after each change
//                   the kept listing must equal a fresh file system's
//
// Inputs whose header announces more than kMaxFuzzPixels pixels (for
// enlarge: target pixels) are skipped, so that one iteration stays cheap;
// the program itself takes sides up to 4096.
//
// run_input returns "" when the outcome is sound, else what is wrong (for
// the listing: the two listings that differ):
// a status other than 0 or 1, a target left by a refused source, a target
// whose header disagrees with its length or that the program would not read
// again, a source that changed, a runtime error ("Access or Data error!").
// Crashes and sanitizer reports end the process, as they should.
//
//   const std::string fault = run_input(Family::cut, data, size);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavir::fuzz {

enum class Family { open_and_check, reduce, enlarge, format, cut, mix, listing };

struct FamilyInfo {
  Family family;
  const char* name;
  std::size_t control_bytes;  // before the file
};

inline constexpr FamilyInfo kFamilies[] = {
    {Family::open_and_check, "open_and_check", 0},
    {Family::reduce, "reduce", 1},
    {Family::enlarge, "enlarge", 1},
    {Family::format, "format", 1},
    {Family::cut, "cut", 5},
    {Family::mix, "mix", 0},
    {Family::listing, "listing", 0},
};

inline constexpr std::int64_t kMaxFuzzPixels = 65536;

// The family of that name, or nullptr.
const FamilyInfo* find_family(std::string_view name);

std::string run_input(Family family, const std::uint8_t* data, std::size_t size);
// The listing family's body (fuzz_listing.cpp).
std::string run_listing(const std::uint8_t* data, std::size_t size);

}  // namespace tavir::fuzz
