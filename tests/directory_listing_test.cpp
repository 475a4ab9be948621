// DirectoryListing: every search that the file dialog makes of a directory
// gives through the one listing exactly what the drive's own search gives
// (entries, count, status, for every format and attribute filter), while the
// drive is searched once.
#include "dialog/directory_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "files/file_list.h"
#include "platform/test/test_platform.h"
#include "support/forwarding_files.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;

// Counts the searches that reach the real file system. Each find_first adds one before it is
// passed on to inner_. Steps after the first match are not counted, so a search counts once
// however many entries it yields. The tests set the counter back to 0 themselves.
class CountedSearches : public test::ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;
  int searches = 0;
  int find_first(std::string_view p, std::uint8_t a, FindState& s, FindEntry& e) override {
    ++searches;
    return inner_.find_first(p, a, s, e);
  }
};

struct Listed {
  std::vector<std::string> entries;
  std::int16_t count = 0;
  std::int16_t status = 0;
  // Memberwise, so the entries must agree in order too, not only as a set.
  bool operator==(const Listed&) const = default;
};

// Runs build_file_list and packs up what it gives, so that two file systems can be compared with
// one ==. count goes in as the room, 63, and comes back as the result. Entries start at table[1],
// hence 64 strings. A negative count is taken as 0 for the copy, which would otherwise end before
// it begins, but stays in out.count for the comparison.
Listed list(FileSystem& files, const std::string& mask, std::int16_t format, std::int16_t flags) {
  Listed out;
  std::vector<std::string> table(64);
  out.count = 63;
  ListStatus status{};
  build_file_list(files, table.data(), out.count, format, flags, mask, status);
  out.status = std::int16_t(status);
  out.entries.assign(table.begin() + 1, table.begin() + 1 + std::max<int>(out.count, 0));
  return out;
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before a
// search looks. The parent directory must already exist.
void make_file(const fs::path& path, std::size_t bytes = 3) { std::ofstream(path) << std::string(bytes, 'x'); }

TEST(DirectoryListing, EverySearchOfTheDirectoryAsTheDriveGivesItFromOneSearch) {
  TestPlatform pc;
  const fs::path dir = pc.host_path("");
  for (const char* name : {"a.bmp", "B.BMP", "c.dib", "readme", "x.b", "ab", "holiday photo.bmp",
                           "holiday photo 2.bmp", "\xd0\x96\xd1\x83\xd0\xba.bmp", ".hidden.bmp", "PIC.JPEG"})
    make_file(dir / name);
  fs::create_directories(dir / "IMG");
  fs::create_directories(dir / "My Pictures");
  fs::create_directories(dir / ".cache");
  make_file(dir / "lock.bmp");
  ::chmod((dir / "lock.bmp").c_str(), 0444);  // read-only for root too

  const std::vector<std::string> patterns = {"*.*", "*.bmp", "*", "?.bmp", "A?", "*.", ".", "..", "*.B?",
                                             "HOLIDA~?.*", "???.*", "*.jpe", "holiday*.bmp", "holiday photo ?.*",
                                             "\xd0\x96*.bmp"};
  const std::vector<std::int16_t> flags = {0, 0x1310, 0x3f, 0x02, 0x10, 0x1301, 0x0520, 0x0701};
  CountedSearches drive(pc.files());
  for (const std::int16_t format : std::initializer_list<std::int16_t>{1, 2, 3, 4}) {
    for (const std::int16_t f : flags) {
      // A fresh listing for each pair of format and flags, so nothing kept from the pair before
      // can answer.
      DirectoryListing listing(drive, "C:\\WORK\\");
      drive.searches = 0;
      for (const std::string& pattern : patterns) {
        SCOPED_TRACE(pattern + " format " + std::to_string(format) + " flags " + std::to_string(f));
        // The expected side asks pc.files() directly, past the counter.
        EXPECT_EQ(list(listing, "C:\\WORK\\" + pattern, format, f), list(pc.files(), "C:\\WORK\\" + pattern, format, f));
      }
      // Of the 15 patterns, the 13 with wild cards share one search.
      EXPECT_EQ(drive.searches, 1 + 2);  // the listing, and the names "." and ".."
    }
  }
}

TEST(DirectoryListing, NamesOtherDirectoriesAndFailuresGoToTheDrive) {
  TestPlatform pc;
  make_file(pc.host_path("holiday photo.bmp"));
  fs::create_directories(pc.host_path("IMG"));
  make_file(pc.host_path("IMG/a.bmp"));
  CountedSearches drive(pc.files());
  // One listing serves all four masks: had it answered them, later ones would count 0.
  DirectoryListing listing(drive, "C:\\WORK\\");
  for (const std::string mask : {"C:\\WORK\\holiday photo.bmp", "C:\\WORK\\HOLIDA~1.BMP", "C:\\WORK\\IMG\\*.bmp",
                                 "C:\\WORK\\none.bmp"}) {
    SCOPED_TRACE(mask);
    drive.searches = 0;
    EXPECT_EQ(list(listing, mask, 3, 0x3f), list(pc.files(), mask, 3, 0x3f));
    EXPECT_EQ(drive.searches, 1);  // its own search, not the listing's
  }
  // A directory that cannot be read: every search of it fails as the drive's.
  DirectoryListing missing(drive, "C:\\WORK\\NONE\\");
  EXPECT_TRUE(missing.entries().empty());
  for (const std::string pattern : {"*.bmp", "*.*"})
    EXPECT_EQ(list(missing, "C:\\WORK\\NONE\\" + pattern, 1, 0), list(pc.files(), "C:\\WORK\\NONE\\" + pattern, 1, 0));
  // Equality alone would also hold if both sides reported an empty directory, so the status itself
  // is pinned.
  EXPECT_EQ(list(missing, "C:\\WORK\\NONE\\*.bmp", 1, 0).status, std::int16_t(ListStatus::path_not_found));
}

}  // namespace
}  // namespace tavir
