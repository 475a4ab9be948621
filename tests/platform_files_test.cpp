// The host file system as the program sees it: name resolution, creation,
// statuses, directory search, buffered I/O.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/directory_cache.h"
#include "platform/host/host_fs.h"
#include "platform/test/test_platform.h"
#include "support/unprivileged.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;

void make_file(const fs::path& path, const std::string& bytes = "x") {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

FileId host_id(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

std::set<std::string> host_names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

class HostDrive : public testing::Test {
 protected:
  // The file is listed read-only and is neither replaced nor created afresh.
  void expect_read_only(const char* name) {
    FindState state;
    FindEntry e;
    ASSERT_EQ(files.find_first(name, 0, state, e), 0);
    EXPECT_EQ(e.attr, kAttrArchive | kAttrReadOnly);
    FileHandle h;
    EXPECT_EQ(files.may_replace(name), 75);
    EXPECT_EQ(files.create(name, h), 75);
  }
  TestPlatform pc;
  FileSystem& files = pc.files();
};

// ---- resolution --------------------------------------------------------------

TEST_F(HostDrive, NamesResolveExactThenCaseInsensitiveThenByAlias) {
  make_file(pc.host_path("Photo.bmp"));
  make_file(pc.host_path("holiday photo.bmp"));
  make_file(pc.host_path("A.bmp"));
  make_file(pc.host_path("a.bmp"));
  fs::create_directories(pc.host_path("Sub Dir"));
  make_file(pc.host_path("Sub Dir/x.bmp"));
  struct Row {
    const char* dos;
    const char* host;  // below C:\WORK
  };
  for (const Row& row : {Row{"PHOTO.BMP", "Photo.bmp"}, Row{"photo.bmp", "Photo.bmp"},
                         Row{"HOLIDA~1.BMP", "holiday photo.bmp"}, Row{"HOLIDAY PHOTO.BMP", "holiday photo.bmp"},
                         Row{"a.bmp", "a.bmp"}, Row{"A.bmp", "A.bmp"},
                         Row{"A.BMP", "A.bmp"},  // no exact match: the first in byte order
                         Row{"a~2.bmp", "a.bmp"}, Row{"C:\\WORK\\PHOTO.BMP", "Photo.bmp"},
                         Row{"c:\\work\\photo.bmp", "Photo.bmp"}, Row{"\\WORK\\photo.bmp", "Photo.bmp"},
                         Row{"C:PHOTO.BMP", "Photo.bmp"}, Row{"SUBDIR~1\\X.BMP", "Sub Dir/x.bmp"},
                         Row{"sub dir\\x.bmp", "Sub Dir/x.bmp"}, Row{"..\\WORK\\.\\PHOTO.BMP", "Photo.bmp"},
                         Row{"\\..\\..\\WORK\\PHOTO.BMP", "Photo.bmp"}, Row{"C:/WORK/PHOTO.BMP", "Photo.bmp"}}) {
    FileId id;
    ASSERT_EQ(files.identify(row.dos, id), 0) << row.dos;
    EXPECT_EQ(id, host_id(pc.host_path(row.host))) << row.dos;
  }
}

TEST_F(HostDrive, StatusesOfNamesThatLeadNowhere) {
  make_file(pc.host_path("A.BMP"));
  fs::create_directory_symlink("loop", pc.host_path("loop"));
  struct Row {
    std::string dos;
    int status;
  };
  for (const Row& row : {Row{"NOPE.BMP", 53}, Row{"NOPE\\X.BMP", 76}, Row{"A.BMP\\X.BMP", 76},
                         Row{"D:\\WORK\\A.BMP", 76}, Row{"A:A.BMP", 76}, Row{"LOOP\\X.BMP", 76},
                         Row{"A*.BMP", 64}, Row{"A?.BMP", 64}, Row{std::string(300, 'N'), 64},
                         Row{"A.BMP ", 53}}) {  // trailing blanks are the caller's to drop
    FileId id;
    EXPECT_EQ(files.identify(row.dos, id), row.status) << row.dos;
    FileHandle h = 99;
    EXPECT_EQ(files.open(row.dos, OpenMode::read, h), row.status) << row.dos;
    EXPECT_EQ(h, kNoFile);
  }
}

// Messages name files as the user knows them: host names in the form the
// path was written (relative or from the root, "." and ".." kept); a path
// the program completed (with its drive) relative to the current directory
// below it; what does not exist as the program holds it.
TEST_F(HostDrive, HostNamesOfDosPaths) {
  make_file(pc.host_path("holiday photo.bmp"));
  fs::create_directories(pc.host_path("Sub Dir"));
  make_file(pc.host_path("Sub Dir/x.bmp"));
  make_file(pc.root() / "top.bmp");
  const std::string root = pc.root().string();
  struct Row {
    const char* dos;
    std::string host;
  };
  for (const Row& row : {Row{"HOLIDA~1.BMP", "holiday photo.bmp"}, Row{"C:\\WORK\\HOLIDA~1.BMP", "holiday photo.bmp"},
                         Row{"SUBDIR~1\\X.BMP", "Sub Dir/x.bmp"}, Row{"SUB DIR\\*.BMP", "Sub Dir/*.BMP"},
                         Row{"OUT.BMP", "OUT.BMP"}, Row{"NODIR\\HOLIDA~1.BMP", "NODIR/HOLIDA~1.BMP"},
                         Row{"..\\TOP.BMP", "../top.bmp"}, Row{"\\TOP.BMP", "/top.bmp"},
                         Row{".\\SUBDIR~1\\..\\HOLIDA~1.BMP", "./Sub Dir/../holiday photo.bmp"},
                         Row{"\\WORK\\HOLIDA~1.BMP", "/WORK/holiday photo.bmp"},
                         Row{"C:\\TOP.BMP", root + "/top.bmp"}, Row{"C:..\\TOP.BMP", "C:../top.bmp"},
                         Row{"c:holida~1.bmp", "c:holiday photo.bmp"},
                         Row{"HOLIDAY\x1f" "PHOTO.BMP", "holiday photo.bmp"},
                         Row{"D:\\A.BMP", "D:\\A.BMP"}}) {
    EXPECT_EQ(pc.host_name(row.dos), row.host) << row.dos;
  }
}

// The batch run lists a directory and opens what it listed, in lower case:
// every listed name must open the very entry it was listed for.
TEST_F(HostDrive, EveryListedNameOpensItsOwnEntry) {
  const std::vector<std::string> names = {"A.bmp", "a.bmp", "a.BMP", "holiday photo.bmp", "holiday photo.BMP",
                                          "HOLIDA~1.BMP", "x.jpeg", "X.JPEG", "My Pictures", "b.bmp"};
  for (const std::string& n : names) make_file(pc.host_path(n));
  FindState search;
  FindEntry entry;
  std::set<std::pair<std::uint64_t, std::uint64_t>> opened;
  for (int rc = files.find_first("*.*", 0, search, entry); rc == 0; rc = files.find_next(search, entry)) {
    FileId id;
    ASSERT_EQ(files.identify(lower(entry.name), id), 0) << entry.name;
    EXPECT_TRUE(opened.insert({id.device, id.inode}).second) << entry.name << " opens a file listed before";
  }
  EXPECT_EQ(opened.size(), names.size());
  for (const std::string& n : names) EXPECT_EQ(opened.count({host_id(pc.host_path(n)).device, host_id(pc.host_path(n)).inode}), 1u) << n;
}

// ---- kept listings -------------------------------------------------------------

std::set<std::string> listed(FileSystem& files, const std::string& pattern) {
  std::set<std::string> out;
  FindState search;
  FindEntry entry;
  for (int rc = files.find_first(pattern, 0, search, entry); rc == 0; rc = files.find_next(search, entry))
    out.insert(entry.name);
  return out;
}

// With the host's change notices and without them (the stamps and the rule
// of the recent change), another process's change is seen at the next use.
class KeptListing : public HostDrive, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { dynamic_cast<HostFileSystem&>(files).directories().use_notices(GetParam()); }
};

// The listing of "*.*" and the file each listed name opens, as `files` has
// it and as a file system that reads the directory afresh has it: equal.
::testing::AssertionResult same_as_fresh(TestPlatform& pc, FileSystem& files) {
  HostFileSystem fresh(pc.root(), {"WORK"});
  fresh.directories().use_notices(false);  // reads once
  std::vector<std::pair<std::string, FileId>> seen[2];
  FileSystem* both[2] = {&files, &fresh};
  for (int k = 0; k < 2; ++k) {
    FindState search;
    FindEntry entry;
    for (int rc = both[k]->find_first("*.*", 0, search, entry); rc == 0; rc = both[k]->find_next(search, entry)) {
      FileId id;
      both[k]->identify(lower(entry.name), id);
      seen[k].emplace_back(entry.name, id);
    }
  }
  if (seen[0] == seen[1]) return ::testing::AssertionSuccess();
  auto text = [](const std::vector<std::pair<std::string, FileId>>& l) {
    std::string out;
    for (const auto& [name, id] : l) out += " " + name + "#" + std::to_string(id.inode);
    return out;
  };
  return ::testing::AssertionFailure() << "kept" << text(seen[0]) << ", fresh" << text(seen[1]);
}

TEST_P(KeptListing, AChangeByAnotherProcessIsSeen) {
  make_file(pc.host_path("holiday photo.bmp"), "1");
  make_file(pc.host_path("b.bmp"), "2");
  ASSERT_EQ(listed(files, "*.BMP"), (std::set<std::string>{"B.BMP", "HOLIDA~1.BMP"}));
  make_file(pc.host_path("holiday beach.bmp"), "3");
  fs::remove(pc.host_path("b.bmp"));
  fs::rename(pc.host_path("holiday photo.bmp"), pc.host_path("c.bmp"));
  // The names a fresh reading gives: the new file takes the free alias.
  EXPECT_EQ(listed(files, "*.BMP"), (std::set<std::string>{"C.BMP", "HOLIDA~1.BMP"}));
  FileId id;
  ASSERT_EQ(files.identify("HOLIDA~1.BMP", id), 0);
  EXPECT_EQ(id, host_id(pc.host_path("holiday beach.bmp")));
  EXPECT_EQ(files.identify("HOLIDA~2.BMP", id), 53);
  EXPECT_EQ(files.identify("B.BMP", id), 53);
  // A case twin made by another process is seen by the case-insensitive match.
  make_file(pc.host_path("NEW.BMP"), "4");
  ASSERT_EQ(files.identify("new.bmp", id), 0);
  EXPECT_EQ(id, host_id(pc.host_path("NEW.BMP")));
  fs::remove(pc.host_path("NEW.BMP"));
  EXPECT_EQ(files.identify("new.bmp", id), 53);
}

// The program's own changes are made in the kept listing (not read again),
// and it stays the listing a fresh reading gives, also where a change
// renames others: a name before its group's members, one that frees an
// alias, a case twin.
TEST_P(KeptListing, TheProgramsOwnChangesGiveTheListingOfAFreshReading) {
  make_file(pc.host_path("abcdef 1.bmp"), "1");
  make_file(pc.host_path("abcdef 2.bmp"), "2");
  make_file(pc.host_path("abcdef 3.bmp"), "3");
  make_file(pc.host_path("pic.bmp"), "p");
  ASSERT_EQ(listed(files, "*.BMP"), (std::set<std::string>{"ABCDEF~1.BMP", "ABCDEF~2.BMP", "ABCDEF~3.BMP", "PIC.BMP"}));
  FileHandle h;
  ASSERT_EQ(files.create("ABCDEF 0.BMP", h), 0);  // takes ~1, the others move up
  ASSERT_EQ(files.close(h), 0);
  EXPECT_TRUE(same_as_fresh(pc, files));
  FileId id;
  ASSERT_EQ(files.identify("ABCDEF~4.BMP", id), 0);
  EXPECT_EQ(id, host_id(pc.host_path("abcdef 3.bmp")));
  ASSERT_EQ(files.remove("ABCDEF~2.BMP"), 0);  // "abcdef 1.bmp" now
  EXPECT_FALSE(fs::exists(pc.host_path("abcdef 1.bmp")));
  EXPECT_TRUE(same_as_fresh(pc, files));
  ASSERT_EQ(files.rename("ABCDEF~3.BMP", "abcdef 00.bmp"), 0);  // "abcdef 3.bmp"
  EXPECT_TRUE(fs::exists(pc.host_path("abcdef 00.bmp")));
  EXPECT_TRUE(same_as_fresh(pc, files));
  ASSERT_EQ(files.rename("PIC.BMP", "pic.b"), 0);
  make_file(pc.host_path("PIC.B"), "P");  // someone else's case twin
  EXPECT_TRUE(same_as_fresh(pc, files));
  ASSERT_EQ(files.remove("PIC~1.B"), 0);  // "PIC.B": byte order before "pic.b"
  EXPECT_TRUE(same_as_fresh(pc, files));
  EXPECT_EQ(host_names(pc.host_path("")), (std::set<std::string>{"ABCDEF 0.BMP", "abcdef 00.bmp", "abcdef 2.bmp", "pic.b"}));
}

INSTANTIATE_TEST_SUITE_P(Notices, KeptListing, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Notices" : "Stamps"; });

TEST_F(HostDrive, OneReadingADirectoryForAllItsLookupsAndOwnChanges) {
  for (int i = 0; i < 50; ++i) make_file(pc.host_path("long name " + std::to_string(i) + ".bmp"));
  DirectoryCache& dirs = dynamic_cast<HostFileSystem&>(files).directories();
  const std::set<std::string> names = listed(files, "*.BMP");
  const std::size_t reads = dirs.reads();
  FileHandle h;
  for (const std::string& n : names) {
    FileId id;
    ASSERT_EQ(files.identify(n, id), 0) << n;
    const std::string target = n.substr(0, n.find('.')) + ".DIB";
    ASSERT_EQ(files.create(target, h), 0);
    ASSERT_EQ(files.close(h), 0);
    ASSERT_EQ(files.rename(target, n.substr(0, n.find('.')) + ".OLD"), 0);
  }
  ASSERT_EQ(files.remove(*names.begin()), 0);
  EXPECT_EQ(listed(files, "*.OLD").size(), 50u);
  EXPECT_EQ(listed(files, "*.BMP").size(), 49u);
  if (dirs.has_notices()) {
    EXPECT_EQ(dirs.reads(), reads);
  }
}

// A search for one name, alias or host name, reads a directory changed a
// moment ago once, not once for the name and again for the listing.
TEST_F(HostDrive, ASearchForOneNameReadsAFreshlyChangedDirectoryOnce) {
  files.watch_listings(false);
  for (int i = 0; i < 3; ++i) make_file(pc.host_path("IMG_2023010" + std::to_string(i) + ".bmp"));
  DirectoryCache& dirs = dynamic_cast<HostFileSystem&>(files).directories();
  for (const char* name : {"IMG_20~2.BMP", "IMG_20230101.bmp", "NONE.BMP"}) {
    make_file(pc.host_path("changed.txt"));  // a change a moment ago: no stamp is trusted
    const std::size_t reads = dirs.reads();
    FindState search;
    FindEntry e;
    const int rc = files.find_first(name, 0, search, e);
    EXPECT_EQ(rc, std::string_view(name) == "NONE.BMP" ? kFindNoMoreFiles : 0) << name;
    EXPECT_EQ(dirs.reads(), reads + 1) << name;
  }
}

// A step (the work on one file) looks at a directory for others' changes at
// most once, and only for an answer the host would not give: a name the
// kept listing holds is taken as it is, and so is a name it lacks that is
// to be made or compared; a name it lacks that is to be opened is looked
// for. A change by someone else after that look is seen by the next step;
// the program's own changes never make the listing be read again.
TEST_F(HostDrive, AStepLooksOnceAndTheNextStepSeesOthersChanges) {
  make_file(pc.host_path("a.bmp"), "a");
  DirectoryCache& dirs = dynamic_cast<HostFileSystem&>(files).directories();
  FileId id;
  ASSERT_EQ(files.identify("A.BMP", id), 0);
  const std::size_t reads = dirs.reads();
  FileHandle h;
  {
    const FileStep step(files);
    ASSERT_EQ(files.identify("A.BMP", id), 0);
    make_file(pc.host_path("b long name.bmp"), "b");
    EXPECT_EQ(files.identify("b long name.bmp", id), 53);
    ASSERT_EQ(files.may_replace("OUT.BMP"), 0);
    ASSERT_EQ(files.create("OUT.BMP", h), 0);
    ASSERT_EQ(files.close(h), 0);
    EXPECT_EQ(dirs.reads(), reads);
    ASSERT_EQ(files.open("b long name.bmp", OpenMode::read, h), 0);  // the step's look
    ASSERT_EQ(files.close(h), 0);
    EXPECT_EQ(dirs.reads(), reads + 1);
    make_file(pc.host_path("c long name.bmp"), "c");
    EXPECT_EQ(files.open("c long name.bmp", OpenMode::read, h), 53);
  }
  {
    const FileStep step(files);
    ASSERT_EQ(files.open("c long name.bmp", OpenMode::read, h), 0);
    ASSERT_EQ(files.close(h), 0);
    ASSERT_EQ(files.identify("b long name.bmp", id), 0);
    EXPECT_EQ(id, host_id(pc.host_path("b long name.bmp")));
    ASSERT_EQ(files.identify("OUT.BMP", id), 0);
    EXPECT_EQ(id, host_id(pc.host_path("OUT.BMP")));
    EXPECT_EQ(dirs.reads(), reads + 2);
    ASSERT_EQ(files.create("OUT.BMP", h), 0);
    ASSERT_EQ(files.close(h), 0);
  }
  ASSERT_EQ(files.identify("OUT.BMP", id), 0);
  EXPECT_EQ(id, host_id(pc.host_path("OUT.BMP")));
  if (dirs.has_notices()) {
    EXPECT_EQ(dirs.reads(), reads + 2);
  }
}

TEST_F(HostDrive, NameWithAnEmptyExtensionIsTheNameWithout) {
  make_file(pc.host_path("README"), "r");
  FileHandle h;
  ASSERT_EQ(files.open("README.", OpenMode::read, h), 0);
  ASSERT_EQ(files.close(h), 0);
  ASSERT_EQ(files.open("readme.", OpenMode::read, h), 0);
  ASSERT_EQ(files.close(h), 0);
  EXPECT_EQ(files.open("NOSUCH.", OpenMode::read, h), 53);
  ASSERT_EQ(files.create("NEW.", h), 0);
  ASSERT_EQ(files.close(h), 0);
  EXPECT_TRUE(fs::exists(pc.host_path("NEW")));
  EXPECT_EQ(listed(files, "NEW."), (std::set<std::string>{"NEW"}));
}

TEST_F(HostDrive, CurrentDirectoryInItsDosForm) {
  pc.set_current_directory("My Pictures\\Sub");
  std::string dir;
  for (int drive : {0, 3}) {
    EXPECT_EQ(files.current_directory(drive, dir), 0);
    EXPECT_EQ(dir, "MYPICT~1\\SUB");
  }
  for (int drive : {1, 2, 4, 26}) EXPECT_EQ(files.current_directory(drive, dir), 15) << drive;
  EXPECT_EQ(files.current_drive(), 2);

  FileHandle h;
  ASSERT_EQ(files.create("x.bmp", h), 0);
  ASSERT_EQ(files.close(h), 0);
  EXPECT_TRUE(fs::exists(pc.root() / "My Pictures" / "Sub" / "x.bmp"));
  ASSERT_EQ(files.open("C:\\MYPICT~1\\SUB\\X.BMP", OpenMode::read, h), 0);
  EXPECT_EQ(files.close(h), 0);

  pc.set_current_directory("");
  EXPECT_EQ(files.current_directory(0, dir), 0);
  EXPECT_EQ(dir, "");
}

// ---- create, remove, rename, identify ------------------------------------------

TEST_F(HostDrive, CreateNamesNewFilesAsGivenAndReplacesExistingOnes) {
  make_file(pc.host_path("Photo.bmp"), "0123456789");
  make_file(pc.host_path("holiday photo.bmp"), "0123456789");
  const FileId photo = host_id(pc.host_path("Photo.bmp"));
  for (const char* name : {"OUT.BMP", "holida~2.dib", "PHOTO.BMP", "HOLIDA~1.BMP"}) {
    FileHandle h;
    ASSERT_EQ(files.create(name, h), 0) << name;
    ASSERT_EQ(files.write(h, reinterpret_cast<const std::uint8_t*>("new"), 3), 0);
    ASSERT_EQ(files.close(h), 0);
  }
  EXPECT_EQ(host_names(pc.host_path("")),
            (std::set<std::string>{"OUT.BMP", "holida~2.dib", "Photo.bmp", "holiday photo.bmp"}));
  EXPECT_EQ(file_bytes(pc.host_path("Photo.bmp")), "new");
  EXPECT_EQ(file_bytes(pc.host_path("holiday photo.bmp")), "new");
  EXPECT_NE(host_id(pc.host_path("Photo.bmp")), photo);  // a new file took the name
}

// Both ways of making a new file: without a name, linked in by close (where
// the host has them), and under a temporary name beside the target.
class Replacement : public HostDrive, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { static_cast<HostFileSystem&>(files).use_unnamed_files(GetParam()); }
  int write(FileHandle h, const char* text) {
    return files.write(h, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
  }
  // Creates `name`, writes `text` into it and closes it.
  int replace(const char* name, const char* text) {
    FileHandle h;
    if (int e = files.create(name, h); e != 0) return e;
    if (int e = write(h, text); e != 0) return e;
    return files.close(h);
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
};

// A replacement stays apart from the target until close puts it in the
// target's place with the target's mode; discard, the end of the file
// system and the signal clean-up leave the old target and no stray file.
TEST_P(Replacement, IsSafe) {
  make_file(pc.host_path("Out.bmp"), "old");
  ::chmod(pc.host_path("Out.bmp").c_str(), 0640);
  FileHandle h;
  ASSERT_EQ(files.create("OUT.BMP", h), 0);
  ASSERT_EQ(write(h, "new"), 0);
  // Without a name nothing is beside the target; else the new file is.
  EXPECT_EQ(host_names(pc.host_path("")).size(), GetParam() ? 1u : 2u);
  EXPECT_EQ(file_bytes(pc.host_path("Out.bmp")), "old");
  ASSERT_EQ(files.close(h), 0);
  EXPECT_EQ(host_names(pc.host_path("")), std::set<std::string>{"Out.bmp"});
  EXPECT_EQ(file_bytes(pc.host_path("Out.bmp")), "new");
  EXPECT_EQ(mode_of(pc.host_path("Out.bmp")), 0640u);

  // Discarded, or never finished: the old file stays, nothing beside it.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    if (way < 2) {
      ASSERT_EQ(files.create("out.bmp", h), 0);
      ASSERT_EQ(write(h, "lost"), 0);
      if (way == 0) {
        EXPECT_EQ(files.discard(h), 0);
      } else {
        remove_unfinished_files(false);  // what SIGINT and SIGTERM do, the program going on
        EXPECT_EQ(files.discard(h), 0);
      }
    } else {
      HostFileSystem other(pc.root(), {"WORK"});
      other.use_unnamed_files(GetParam());
      ASSERT_EQ(other.create("out.bmp", h), 0);
      ASSERT_EQ(other.write(h, reinterpret_cast<const std::uint8_t*>("lost"), 4), 0);
    }
    EXPECT_EQ(host_names(pc.host_path("")), std::set<std::string>{"Out.bmp"});
    EXPECT_EQ(file_bytes(pc.host_path("Out.bmp")), "new");
  }

  // A new name is made as given, with the mode the umask leaves.
  const mode_t mask = ::umask(022);
  ASSERT_EQ(files.create("fresh.bmp", h), 0);
  EXPECT_FALSE(fs::exists(pc.host_path("fresh.bmp")));
  ASSERT_EQ(files.close(h), 0);
  EXPECT_EQ(mode_of(pc.host_path("fresh.bmp")), 0644u);
  ::umask(mask);

  // A new name that someone else takes while the file is made is replaced
  // as an old target is, with its mode, and nothing stays beside it; a
  // read-only one stays, and the new file goes.
  const auto taken_meanwhile = [&](const char* name, mode_t mode) {
    FileHandle made;
    EXPECT_EQ(files.create(name, made), 0);
    EXPECT_EQ(write(made, "mine"), 0);
    make_file(pc.host_path(name), "theirs");
    ::chmod(pc.host_path(name).c_str(), mode);
    return files.close(made);
  };
  ASSERT_EQ(taken_meanwhile("late.bmp", 0604), 0);
  EXPECT_EQ(file_bytes(pc.host_path("late.bmp")), "mine");
  EXPECT_EQ(mode_of(pc.host_path("late.bmp")), 0604u);
  EXPECT_EQ(taken_meanwhile("later.bmp", 0444), 75);
  EXPECT_EQ(file_bytes(pc.host_path("later.bmp")), "theirs");
  EXPECT_EQ(host_names(pc.host_path("")),
            (std::set<std::string>{"Out.bmp", "fresh.bmp", "late.bmp", "later.bmp"}));
}

// A link to a file is replaced where it leads and stays a link; a link that
// leads nowhere is refused; a hard link is split; the owner and mode come
// from the file replaced, without its setuid and setgid bits.
TEST_P(Replacement, LinksOwnerAndMode) {
  fs::create_directory(pc.host_path("sub"));
  const fs::path real = pc.host_path("sub/real.bmp");
  make_file(real, "old");
  ::chmod(real.c_str(), 06754);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
  }
  fs::create_symlink("sub/real.bmp", pc.host_path("link.bmp"));
  fs::create_symlink("link.bmp", pc.host_path("chain.bmp"));
  for (const char* name : {"LINK.BMP", "chain.bmp"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(replace(name, name), 0);
    EXPECT_EQ(fs::read_symlink(pc.host_path("link.bmp")), "sub/real.bmp");
    EXPECT_EQ(fs::read_symlink(pc.host_path("chain.bmp")), "link.bmp");
    EXPECT_EQ(file_bytes(real), name);
    EXPECT_EQ(mode_of(real), 0754u);
    EXPECT_EQ(host_names(pc.host_path("sub")), std::set<std::string>{"real.bmp"});
    if (root) {
      struct stat st;
      ASSERT_EQ(::stat(real.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }
  }

  fs::create_symlink("nowhere.bmp", pc.host_path("dangle.bmp"));
  fs::create_symlink("gone/x.bmp", pc.host_path("deep.bmp"));
  for (const char* name : {"DANGLE.BMP", "deep.bmp"}) {
    SCOPED_TRACE(name);
    FileHandle h;
    EXPECT_EQ(files.may_replace(name), 75);
    EXPECT_EQ(files.create(name, h), 75);
  }
  EXPECT_FALSE(fs::exists(pc.host_path("nowhere.bmp")));
  EXPECT_TRUE(fs::is_symlink(pc.host_path("dangle.bmp")));

  make_file(pc.host_path("other.bmp"), "old");
  fs::create_hard_link(pc.host_path("other.bmp"), pc.host_path("hard.bmp"));
  ASSERT_EQ(replace("HARD.BMP", "new"), 0);
  EXPECT_EQ(file_bytes(pc.host_path("hard.bmp")), "new");
  EXPECT_EQ(file_bytes(pc.host_path("other.bmp")), "old");
  EXPECT_EQ(host_names(pc.host_path("")),
            (std::set<std::string>{"sub", "link.bmp", "chain.bmp", "dangle.bmp", "deep.bmp", "other.bmp", "hard.bmp"}));
}

// put_in_place gives a new file (made without a name) its name before close,
// which then only closes it; its failure is that of close: the new file
// goes and the name keeps what it held. A file made under a temporary name
// takes its name in close alone.
TEST_P(Replacement, PutInPlaceNamesTheFileBeforeClose) {
  const bool unnamed = GetParam();
  make_file(pc.host_path("old.bmp"), "old");
  for (const char* name : {"new.bmp", "old.bmp"}) {
    SCOPED_TRACE(name);
    FileHandle h;
    ASSERT_EQ(files.create(name, h), 0);
    ASSERT_EQ(write(h, "mine"), 0);
    ASSERT_EQ(files.put_in_place(h), 0);
    EXPECT_EQ(fs::exists(pc.host_path(name)) && file_bytes(pc.host_path(name)) == "mine", unnamed);
    ASSERT_EQ(files.close(h), 0);
    EXPECT_EQ(file_bytes(pc.host_path(name)), "mine");
  }
  FileHandle h;
  ASSERT_EQ(files.create("taken.bmp", h), 0);
  ASSERT_EQ(write(h, "mine"), 0);
  make_file(pc.host_path("taken.bmp"), "theirs");  // a read-only file of that name, made meanwhile
  ::chmod(pc.host_path("taken.bmp").c_str(), 0444);
  if (unnamed) {
    EXPECT_EQ(files.put_in_place(h), 75);
    EXPECT_EQ(files.close(h), 52);  // the handle went with the new file
  } else {
    EXPECT_EQ(files.put_in_place(h), 0);
    EXPECT_EQ(files.close(h), 75);
  }
  EXPECT_EQ(file_bytes(pc.host_path("taken.bmp")), "theirs");
  EXPECT_EQ(host_names(pc.host_path("")), (std::set<std::string>{"new.bmp", "old.bmp", "taken.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, Replacement, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Unnamed" : "Named"; });

TEST_F(HostDrive, DosFormsOfHostPaths) {
  fs::create_directories(pc.host_path("My Pictures"));
  make_file(pc.host_path("My Pictures/holiday photo.bmp"));
  make_file(pc.host_path("a.bmp"));
  const auto& host = static_cast<HostFileSystem&>(files);
  struct Row {
    const char* path;
    int status;
    const char* dos;
  } rows[] = {
      {"My Pictures/holiday photo.bmp", 0, "MYPICT~1\\HOLIDA~1.BMP"},
      {"My Pictures/*.bmp", 0, "MYPICT~1\\*.bmp"},
      {"./My Pictures", 0, ".\\MYPICT~1"},
      {"/WORK/My Pictures/new name.bmp", 0, "\\WORK\\MYPICT~1\\new name.bmp"},
      {"No Such/*.bmp", 76, ""},
  };
  for (const Row& row : rows) {
    std::string dos;
    EXPECT_EQ(host.dos_form(row.path, dos), row.status) << row.path;
    if (row.status == 0) {
      EXPECT_EQ(dos, row.dos) << row.path;
    }
  }
}

TEST_F(HostDrive, DirectoriesAndPipesAreNoFiles) {
  fs::create_directory(pc.host_path("DIR"));
  ASSERT_EQ(::mkfifo(pc.host_path("PIPE").c_str(), 0644), 0);
  FileHandle h;
  // Neither may hang: a FIFO without a partner would block an ordinary open.
  for (const char* name : {"DIR", "PIPE"}) {
    EXPECT_EQ(files.open(name, OpenMode::read, h), 75) << name;
    EXPECT_EQ(files.create(name, h), 75) << name;
    EXPECT_EQ(h, kNoFile);
  }
  EXPECT_EQ(files.create("NOPE\\X.BMP", h), 76);
  EXPECT_EQ(files.remove("DIR"), 75);
  EXPECT_TRUE(fs::is_directory(pc.host_path("DIR")));
}

// The reason behind a status: the host's words for the failed call, for the
// status it gave; per thread, so a worker's failures never show as another
// thread's.
TEST_F(HostDrive, AStatusComesWithTheReasonOfItsThread) {
  fs::create_directory(pc.host_path("DIR"));
  ASSERT_EQ(::mkfifo(pc.host_path("PIPE").c_str(), 0644), 0);
  FileHandle h;
  struct Row {
    std::function<int()> call;
    int status;
    const char* reason;
  };
  const Row rows[] = {
      {[&] { return files.open("DIR", OpenMode::read, h); }, 75, "Is a directory"},
      {[&] { return files.may_replace("DIR"); }, 75, "Is a directory"},
      {[&] { return files.remove("DIR"); }, 75, "Is a directory"},
      {[&] { return files.open("PIPE", OpenMode::read, h); }, 75, "Is a pipe"},  // no host call failed
      {[&] { return files.open("NOPE\\X.BMP", OpenMode::read, h); }, 76, "No such file or directory"},
      {[&] { return files.open("MISSING.BMP", OpenMode::read, h); }, 53, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.call(), row.status) << row.reason;
    EXPECT_EQ(files.error_reason(row.status), row.reason);
  }
  EXPECT_EQ(files.error_reason(61), "");  // the last status was another
  EXPECT_EQ(files.open("DIR", OpenMode::read, h), 75);
  std::string other_thread;
  std::thread([&] {
    HostFileSystem own(pc.root(), {"WORK"});
    FileHandle mine;
    own.create("NOPE\\X.BMP", mine);  // 76 in this thread
    other_thread = own.error_reason(76);
  }).join();
  EXPECT_EQ(other_thread, "No such file or directory");
  EXPECT_EQ(files.error_reason(75), "Is a directory");
}

// A reason belongs to the one failure it explains: a later call that
// succeeds, or that gives the same status by a rule of the program's own
// (no host call failed), has none, whatever failed before it.
TEST_F(HostDrive, AReasonNeverOutlivesItsFailure) {
  fs::create_directory(pc.host_path("DIR"));
  make_file(pc.host_path("A.BMP"), "abc");
  make_file(pc.host_path("GONE.BMP"));
  FindState search;
  FindEntry e;
  ASSERT_EQ(files.find_first("*.BMP", 0, search, e), 0);  // GONE.BMP is in the kept listing
  fs::remove(pc.host_path("GONE.BMP"));                     // and then no more, behind its back
  FileHandle h = kNoFile;
  struct Row {
    std::function<int()> failure;  // fails with the host's reason
    const char* reason;
    std::function<int()> later;    // what follows it
    int later_status;
  };
  const Row rows[] = {
      {[&] { return files.open("DIR", OpenMode::read, h); }, "Is a directory",
       [&] {
         const int status = files.open("A.BMP", OpenMode::read, h);
         if (status == 0) files.close(h);
         return status;
       },
       0},
      {[&] { return files.open("GONE.BMP", OpenMode::read, h); }, "No such file or directory",
       [&] { return files.open("MISSING.BMP", OpenMode::read, h); }, 53},
      {[&] { return files.remove("DIR"); }, "Is a directory", [&] { return files.seek(kNoFile, 0); }, 52},
      {[&] { return files.create("NOPE\\X.BMP", h); }, "No such file or directory",
       [&] { return files.rename("A.BMP", "DIR"); }, 58},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    const int status = row.failure();
    ASSERT_NE(status, 0);
    ASSERT_EQ(files.error_reason(status), row.reason);
    EXPECT_EQ(row.later(), row.later_status);
    EXPECT_EQ(files.error_reason(status), "");
    EXPECT_EQ(files.error_reason(row.later_status), "");
  }
}

TEST_F(HostDrive, RemoveRenameAndHandleStatuses) {
  make_file(pc.host_path("A.BMP"), "abc");
  make_file(pc.host_path("B.BMP"));
  EXPECT_EQ(files.remove("NOPE.BMP"), 53);
  EXPECT_EQ(files.rename("NOPE.BMP", "C.BMP"), 53);
  EXPECT_EQ(files.rename("a.bmp", "b.bmp"), 58);
  EXPECT_EQ(files.rename("a.bmp", "C.BAK"), 0);
  EXPECT_EQ(host_names(pc.host_path("")), (std::set<std::string>{"B.BMP", "C.BAK"}));
  EXPECT_EQ(files.remove("c.bak"), 0);
  EXPECT_EQ(host_names(pc.host_path("")), (std::set<std::string>{"B.BMP"}));

  FileHandle reader, writer;
  ASSERT_EQ(files.open("B.BMP", OpenMode::read, reader), 0);
  ASSERT_EQ(files.open("B.BMP", OpenMode::write, writer), 0);
  std::uint8_t byte = 0;
  std::size_t got = 0;
  EXPECT_EQ(files.write(reader, &byte, 1), 54);
  EXPECT_EQ(files.read(writer, &byte, 1, got), 54);
  EXPECT_EQ(files.close(reader), 0);
  EXPECT_EQ(files.close(reader), 52);
  EXPECT_EQ(files.read(reader, &byte, 1, got), 52);
  EXPECT_EQ(files.close(writer), 0);
}

// Permissions as an ordinary user sees them (root passes them all).
TEST_F(HostDrive, PermissionIsAccessError) {
  make_file(pc.host_path("LOCKED.BMP"));
  fs::create_directory(pc.host_path("SHUT"));
  make_file(pc.host_path("SHUT/A.BMP"));
  test::run_unprivileged({{pc.root()}, {}}, [&] {
    ::chmod(pc.host_path("LOCKED.BMP").c_str(), 0);
    FileHandle h;
    EXPECT_EQ(files.open("LOCKED.BMP", OpenMode::read, h), 75);
    ::chmod(pc.host_path("SHUT").c_str(), 0);
    EXPECT_EQ(files.open("SHUT\\A.BMP", OpenMode::read, h), 75);
    ::chmod(pc.host_path("SHUT").c_str(), 0755);
  });
}

TEST_F(HostDrive, SameFileThroughEverySpelling) {
  make_file(pc.host_path("a.bmp"));
  make_file(pc.host_path("b.bmp"));
  fs::create_symlink("a.bmp", pc.host_path("link.bmp"));
  FileId first;
  ASSERT_EQ(files.identify("a.bmp", first), 0);
  for (const char* name : {"C:\\WORK\\A.BMP", ".\\A.BMP", "..\\WORK\\a.bmp", "\\work\\a.bmp", "LINK.BMP"}) {
    FileId id;
    ASSERT_EQ(files.identify(name, id), 0) << name;
    EXPECT_EQ(id, first) << name;
  }
  FileHandle h;
  FileId open_id, other;
  ASSERT_EQ(files.open("A.BMP", OpenMode::read, h), 0);
  ASSERT_EQ(files.identify(h, open_id), 0);
  EXPECT_EQ(open_id, first);
  EXPECT_EQ(files.close(h), 0);
  ASSERT_EQ(files.identify("B.BMP", other), 0);
  EXPECT_NE(other, first);
  EXPECT_EQ(files.identify("NOPE.BMP", other), 53);
  EXPECT_EQ(files.identify(h, other), 52);
}

// ---- directory search ------------------------------------------------------------

TEST_F(HostDrive, SearchOrderAndAttributes) {
  make_file(pc.host_path("b.bmp"), "12345");
  make_file(pc.host_path("A.BMP"), "1");
  make_file(pc.host_path(".hidden"));
  fs::create_directory(pc.host_path("Sub"));
  fs::create_symlink("nowhere", pc.host_path("link"));
  ASSERT_EQ(::mkfifo(pc.host_path("pipe").c_str(), 0644), 0);
  struct Found {
    std::string name;
    int attr;
    std::uint32_t size;
    bool operator==(const Found&) const = default;
  };
  auto search = [&](const char* pattern, std::uint8_t attr) {
    std::vector<Found> out;
    FindState state;
    FindEntry e;
    for (int rc = files.find_first(pattern, attr, state, e); rc == 0; rc = files.find_next(state, e))
      out.push_back({e.name, e.attr, e.size});
    return out;
  };
  EXPECT_EQ(search("*.*", 0), (std::vector<Found>{{"A.BMP", 32, 1}, {"B.BMP", 32, 5}}));
  EXPECT_EQ(search("*.*", kAttrHidden | kAttrSystem | kAttrDirectory),
            (std::vector<Found>{{".", 16, 0}, {"..", 16, 0}, {"A.BMP", 32, 1}, {"B.BMP", 32, 5},
                                {"HIDDEN~1", 34, 1}, {"LINK", 4, 0}, {"PIPE", 4, 0}, {"SUB", 16, 0}}));
  EXPECT_EQ(search("*", kAttrHidden), (std::vector<Found>{{"HIDDEN~1", 34, 1}}));
  EXPECT_EQ(search("*", kAttrDirectory), (std::vector<Found>{{".", 16, 0}, {"..", 16, 0}, {"SUB", 16, 0}}));

  pc.set_current_directory("");  // the root of C: has no "." and ".."
  EXPECT_EQ(search("*.*", kAttrDirectory), (std::vector<Found>{{"WORK", 16, 0}}));
}

// A search that wants no details (the names of a batch run) finds the same
// entries of the same kinds, with sizes, times and the read-only bit left 0.
TEST_F(HostDrive, ASearchWithoutDetailsFindsTheSameEntriesAndKinds) {
  make_file(pc.host_path("b.bmp"), "12345");
  make_file(pc.host_path("A.BMP"), "1");
  ::chmod(pc.host_path("A.BMP").c_str(), 0444);
  make_file(pc.host_path(".hidden"));
  fs::create_directory(pc.host_path("Sub"));
  fs::create_symlink("A.BMP", pc.host_path("tofile.bmp"));
  fs::create_symlink("Sub", pc.host_path("todir"));
  fs::create_symlink("nowhere", pc.host_path("link"));
  ASSERT_EQ(::mkfifo(pc.host_path("pipe").c_str(), 0644), 0);
  const auto search = [&](std::uint8_t attr, bool details) {
    std::vector<FindEntry> out;
    FindState state;
    state.details = details;
    FindEntry e;
    for (int rc = files.find_first("*.*", attr, state, e); rc == 0; rc = files.find_next(state, e)) out.push_back(e);
    return out;
  };
  for (const std::uint8_t attr : {std::uint8_t(0), std::uint8_t(kAttrHidden | kAttrSystem | kAttrDirectory)}) {
    SCOPED_TRACE(int(attr));
    const std::vector<FindEntry> full = search(attr, true), bare = search(attr, false);
    ASSERT_EQ(full.size(), bare.size());
    EXPECT_EQ(full.size(), attr == 0 ? 3u : 10u);
    for (std::size_t i = 0; i < full.size(); ++i) {
      SCOPED_TRACE(full[i].name);
      EXPECT_EQ(bare[i].name, full[i].name);
      EXPECT_EQ(bare[i].host_name, full[i].host_name);
      EXPECT_EQ(bare[i].attr, full[i].attr & ~kAttrReadOnly);
      EXPECT_EQ(bare[i].size, 0u);
    }
  }
}

// A file the user may not write is read-only: listed with "R", and never
// replaced (DOS refuses to delete a read-only file).
TEST_F(HostDrive, ReadOnlyAttribute) {
  make_file(pc.host_path("RO.BMP"), "old");
  make_file(pc.host_path("RW.BMP"));
  test::run_unprivileged({{pc.root()}, {}}, [&] {
    ::chmod(pc.host_path("RO.BMP").c_str(), 0444);
    expect_read_only("RO.BMP");
    EXPECT_EQ(files.may_replace("rw.bmp"), 0);
  });
  EXPECT_EQ(file_bytes(pc.host_path("RO.BMP")), "old");
}

// A mode that lets nobody write binds root too; a file only another user
// may write is read-only for this one (above).
TEST_F(HostDrive, AFileNobodyMayWriteIsReadOnlyForEveryUser) {
  make_file(pc.host_path("RO.BMP"), "old");
  ::chmod(pc.host_path("RO.BMP").c_str(), 0444);
  expect_read_only("RO.BMP");
  EXPECT_EQ(file_bytes(pc.host_path("RO.BMP")), "old");
}

TEST_F(HostDrive, SearchFailures) {
  make_file(pc.host_path("A.BMP"));
  struct Row {
    const char* pattern;
    int error;
  };
  for (const Row& row : {Row{"NOPE\\*.*", 3}, Row{"A.BMP\\*.*", 3}, Row{"X:*.*", 15}, Row{"a:\\*.*", 15},
                         Row{"*.XYZ", 18}, Row{"C:\\WORK\\", 18}}) {
    FindState state;
    FindEntry e;
    EXPECT_EQ(files.find_first(row.pattern, 0, state, e), row.error) << row.pattern;
    EXPECT_EQ(files.find_next(state, e), 18) << row.pattern;
  }
}

// A long host name typed in full finds that file, not the 8.3 name its
// first eight characters would spell.
TEST_F(HostDrive, NameWithoutWildCardsFindsTheFileItOpens) {
  make_file(pc.host_path("longname.bmp"));
  make_file(pc.host_path("longname1.bmp"));
  make_file(pc.host_path("holiday photo.bmp"));
  for (const auto& [pattern, dos] : {std::pair{"LONGNAME1.BMP", "LONGNA~1.BMP"},
                                     std::pair{"holiday photo.bmp", "HOLIDA~1.BMP"},
                                     std::pair{"longname.bmp", "LONGNAME.BMP"}}) {
    FindState state;
    FindEntry e;
    ASSERT_EQ(files.find_first(pattern, 0, state, e), 0) << pattern;
    EXPECT_EQ(e.name, dos);
    EXPECT_EQ(files.find_next(state, e), 18) << pattern;
  }
}

TEST_F(HostDrive, TimesBefore1980ShowTheFirstDosDay) {
  make_file(pc.host_path("OLD.BMP"));
  const std::time_t stamp = 172065600;  // 1975-06-15 12:00 UTC: 1975 in every time zone
  const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, pc.host_path("OLD.BMP").c_str(), times, 0), 0);
  FindState state;
  FindEntry e;
  ASSERT_EQ(files.find_first("OLD.BMP", 0, state, e), 0);
  EXPECT_EQ(e.date, 33);
  EXPECT_EQ(e.time, 0);
}

// ---- buffered I/O ------------------------------------------------------------------

// Random seeks, reads and writes on one handle, against a byte vector
// holding what the file must contain; then reads of rows backwards.
TEST_F(HostDrive, BufferedIoAgreesWithAPlainModel) {
  constexpr std::size_t kWindow = HostFileSystem::kBufferBytes;
  std::mt19937 random(20240611);
  std::vector<std::uint8_t> model(3 * kWindow / 2);
  for (auto& b : model) b = std::uint8_t(random());
  make_file(pc.host_path("DATA.BIN"), std::string(model.begin(), model.end()));

  FileHandle h;
  ASSERT_EQ(files.open("DATA.BIN", OpenMode::read_write, h), 0);
  std::uint64_t pos = 0;
  std::vector<std::uint8_t> buffer;
  for (int step = 0; step < 400; ++step) {
    const int what = int(random() % 8);
    const std::size_t count = random() % 4 == 0 ? random() % (kWindow + 4096) : random() % 5000;
    if (what < 2) {
      pos = random() % (model.size() + 3000);
      ASSERT_EQ(files.seek(h, pos), 0);
    } else if (what < 5) {
      buffer.assign(count, 0xEE);
      std::size_t got = 0;
      ASSERT_EQ(files.read(h, buffer.data(), count, got), 0);
      const std::size_t expected = pos >= model.size() ? 0 : std::min<std::size_t>(count, model.size() - pos);
      ASSERT_EQ(got, expected) << "step " << step;
      ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + long(got), model.begin() + long(pos))) << "step " << step;
      ASSERT_TRUE(std::all_of(buffer.begin() + long(got), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
      pos += got;
    } else if (what < 7) {
      buffer.resize(count);
      for (auto& b : buffer) b = std::uint8_t(random());
      ASSERT_EQ(files.write(h, buffer.data(), count), 0);
      if (model.size() < pos + count) model.resize(pos + count, 0);  // a gap reads as zeros
      std::copy(buffer.begin(), buffer.end(), model.begin() + long(pos));
      pos += count;
    } else {
      std::uint64_t bytes = 0;
      ASSERT_EQ(files.length(h, bytes), 0);
      ASSERT_EQ(bytes, model.size()) << "step " << step;
    }
  }
  // Rows from the last to the first, as a viewer reads a bottom-up image.
  constexpr std::size_t kRow = 3001;
  for (std::size_t row = model.size() / kRow; row-- > 0;) {
    buffer.assign(kRow, 0);
    std::size_t got = 0;
    ASSERT_EQ(files.seek(h, row * kRow), 0);
    ASSERT_EQ(files.read(h, buffer.data(), kRow, got), 0);
    ASSERT_EQ(got, kRow);
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), model.begin() + long(row * kRow))) << "row " << row;
  }
  ASSERT_EQ(files.close(h), 0);
  EXPECT_EQ(file_bytes(pc.host_path("DATA.BIN")), std::string(model.begin(), model.end()));
}

// The first length asked of an opened file is the one open found (no second
// look); later ones, and any after a write, ask the host.
TEST_F(HostDrive, LengthOfAFileThatGrows) {
  make_file(pc.host_path("GROW.BIN"), "0123456789");
  FileHandle h;
  ASSERT_EQ(files.open("GROW.BIN", OpenMode::read_write, h), 0);
  std::ofstream(pc.host_path("GROW.BIN"), std::ios::binary | std::ios::app) << "abcde";
  std::uint64_t bytes = 0;
  ASSERT_EQ(files.length(h, bytes), 0);
  EXPECT_EQ(bytes, 10u);
  ASSERT_EQ(files.length(h, bytes), 0);
  EXPECT_EQ(bytes, 15u);
  ASSERT_EQ(files.seek(h, 20), 0);
  ASSERT_EQ(files.write(h, reinterpret_cast<const std::uint8_t*>("z"), 1), 0);
  ASSERT_EQ(files.length(h, bytes), 0);
  EXPECT_EQ(bytes, 21u);
  ASSERT_EQ(files.close(h), 0);
}

TEST_F(HostDrive, DiskFullIsReportedByWriteOrClose) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", pc.host_path("FULL"));
  const std::vector<std::uint8_t> row(100, 7), big(HostFileSystem::kBufferBytes + 1, 7);
  FileHandle h;
  ASSERT_EQ(files.create("FULL", h), 0);
  EXPECT_EQ(files.write(h, row.data(), row.size()), 0);  // gathered, not yet written
  EXPECT_EQ(files.close(h), 61);
  ASSERT_EQ(files.create("full", h), 0);
  EXPECT_EQ(files.write(h, big.data(), big.size()), 61);
  EXPECT_EQ(files.close(h), 0);
  ASSERT_EQ(files.create("full", h), 0);
  EXPECT_EQ(files.write(h, row.data(), row.size()), 0);
  EXPECT_EQ(files.seek(h, 0), 61);  // moving away puts the row out
  EXPECT_EQ(files.close(h), 0);
}

// ---- threads -------------------------------------------------------------------

// The file system as a parallel batch run uses it: workers each open a
// listed source, read it in pieces, name and create its target and write
// it, all at once; one committer closes the targets (which links them) in
// list order; the main thread lists the directories meanwhile. Every
// target holds its own source's bytes, every listing is whole, nothing
// else appears. (Also run under ThreadSanitizer.)
TEST(HostDriveThreads, WorkersACommitterAndListingsAtOnce) {
  TestPlatform pc;
  auto& files = static_cast<HostFileSystem&>(pc.files());
  constexpr int kFiles = 40, kWorkers = 6;
  fs::create_directories(pc.host_path("src"));
  fs::create_directories(pc.host_path("out"));
  fs::create_directories(pc.host_path("elsewhere"));
  std::map<std::string, std::string> sources;  // host name without ".bmp" -> bytes
  std::size_t links = 0;
  for (int i = 0; i < kFiles; ++i) {
    // Sizes below, at and past a window; long names listed by their aliases.
    const std::size_t size = std::size_t(i % 4 == 0 ? 200000 : 1 + i * 3001);
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k) bytes[k] = char((k * 7 + std::size_t(i) * 13) & 0xff);
    const std::string stem = "photo number " + std::to_string(100 + i);
    make_file(pc.host_path("src/" + stem + ".bmp"), bytes);
    sources[stem] = bytes;
    // Old targets, some through links that lead elsewhere.
    const std::string target = "photo number " + std::to_string(100 + i) + ".dib";
    if (i % 3 == 1) {
      make_file(pc.host_path("out/" + target), "old");
    } else if (i % 5 == 2) {
      make_file(pc.host_path("elsewhere/" + target), "old");
      fs::create_symlink("../elsewhere/" + target, pc.host_path("out/" + target));
      ++links;
    }
  }
  std::vector<std::string> listed;
  {
    FindState search;
    FindEntry e;
    for (int rc = files.find_first("SRC\\*.BMP", 0, search, e); rc == 0; rc = files.find_next(search, e))
      listed.push_back(e.name);
  }
  ASSERT_EQ(listed.size(), std::size_t(kFiles));
  const std::set<std::string> names(listed.begin(), listed.end());

  std::mutex mutex;
  std::condition_variable ready;
  std::vector<FileHandle> made(kFiles, kNoFile);
  std::vector<std::string> target_names(kFiles), failures;
  std::atomic<int> next{0}, done{0};
  const auto fail = [&](const std::string& what) {
    const std::lock_guard lock(mutex);
    failures.push_back(what);
  };

  const auto worker = [&] {
    for (int i; (i = next.fetch_add(1)) < kFiles;) {
      const FileStep step(files);
      const std::string source = "SRC\\" + listed[std::size_t(i)];
      FileHandle in, out = kNoFile;
      std::uint64_t length = 0;
      if (files.open(source, OpenMode::read, in) != 0 || files.length(in, length) != 0) {
        fail("open " + source);
        continue;
      }
      // Read from the back, as a viewer reads rows, in pieces that fit the
      // file's window and pieces that pass it by.
      std::string bytes(length, '\0');
      std::uint64_t piece = 5000;
      for (std::uint64_t end = length, start; end > 0; end = start) {
        start = end > piece ? end - piece : 0;
        std::size_t got = 0;
        if (files.seek(in, start) != 0 ||
            files.read(in, reinterpret_cast<std::uint8_t*>(bytes.data()) + start, end - start, got) != 0 ||
            got != end - start)
          fail("read " + source);
        piece = piece == 5000 ? 70001 : 5000;
      }
      files.close(in);
      // The host name, as messages show it, names the target.
      const std::string host = pc.host_name(source);
      const std::string name = host.substr(host.rfind('/') + 1, host.size() - 4 - host.rfind('/') - 1) + ".dib";
      const std::string target = "OUT\\" + name;
      if (files.may_replace(target) != 0 || files.create(target, out) != 0) {
        fail("create " + target);
      } else {
        for (char& c : bytes) c = char(c ^ 0x5a);
        for (std::size_t at = 0; at < bytes.size(); at += 30000)
          if (files.write(out, reinterpret_cast<const std::uint8_t*>(bytes.data()) + at,
                          std::min<std::size_t>(30000, bytes.size() - at)) != 0)
            fail("write " + target);
      }
      const std::lock_guard lock(mutex);
      made[std::size_t(i)] = out;
      target_names[std::size_t(i)] = name;
      ready.notify_all();
    }
  };
  std::thread committer([&] {
    for (int i = 0; i < kFiles; ++i) {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return !target_names[std::size_t(i)].empty(); });
      const FileHandle h = made[std::size_t(i)];
      lock.unlock();
      if (h != kNoFile && files.close(h) != 0) fail("close " + std::to_string(i));
      done = i + 1;
    }
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) workers.emplace_back(worker);

  // The main thread lists both directories until the last target is in.
  int listings = 0;
  while (done < kFiles || listings < 3) {
    ++listings;
    FindState search;
    FindEntry e;
    std::set<std::string> seen;
    for (int rc = files.find_first("SRC\\*.*", 0, search, e); rc == 0; rc = files.find_next(search, e))
      seen.insert(e.name);
    if (seen != names) fail("listing " + std::to_string(listings));
    for (int rc = files.find_first("OUT\\*.*", 0, search, e); rc == 0; rc = files.find_next(search, e)) {
    }
  }
  for (std::thread& t : workers) t.join();
  committer.join();

  EXPECT_EQ(failures, std::vector<std::string>{});
  std::set<std::string> want;
  for (int i = 0; i < kFiles; ++i) {
    const std::string& name = target_names[std::size_t(i)];
    want.insert(name);
    std::string bytes = sources.at(name.substr(0, name.size() - 4));
    for (char& c : bytes) c = char(c ^ 0x5a);
    EXPECT_EQ(file_bytes(pc.host_path("out/" + name)), bytes) << name;
    EXPECT_EQ(files.close(made[std::size_t(i)]), 52) << "closed once";
    if (fs::is_symlink(pc.host_path("out/" + name))) {
      EXPECT_EQ(file_bytes(pc.host_path("elsewhere/" + name)), bytes) << name;
    }
  }
  EXPECT_EQ(host_names(pc.host_path("out")), want);
  EXPECT_EQ(host_names(pc.host_path("elsewhere")).size(), links);
}

}  // namespace
}  // namespace tavir
