// The listing family: a directory changed by someone else and by the
// program itself, in any order, while the file system keeps its listing;
// after every change the kept listing must be the one a fresh file system
// reads (fuzz_families.h has the input layout).
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "fuzz_families.h"
#include "platform/host/host_fs.h"
#include "platform/test/test_platform.h"
#include "platform/text/dos_chars.h"

namespace tavir::fuzz {
namespace {

namespace fs = std::filesystem;

// Names that crowd a few alias groups: case twins, real 8.3 names that look
// like aliases, a group past 9 whose shrunk aliases meet another group's
// (LONGN~10.TXT), a long name and its twin, a hidden name.
const std::vector<std::string>& names() {
  static const std::vector<std::string> pool = [] {
    std::vector<std::string> p = {"a",     "A",          "b",          "c",          "d",
                                  "ab.c",  "AB.C",       "Ab.C",       "a b",        "A B",
                                  "x~1",   "X~1",        "holida~1.bmp", "holiday photo.bmp", "HOLIDAY PHOTO.BMP",
                                  ".hidden", "LONGN~1.TXT", "longn+.txt", "longn++.txt"};
    for (int i = 1; i <= 11; ++i) p.push_back("longname" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
    return p;
  }();
  return pool;
}

enum Op : std::uint8_t {
  kCreate,       // someone else creates a file
  kMakeDir,      // someone else makes a directory
  kDelete,       // someone else removes the entry
  kMove,         // someone else renames it
  kOwnCreate,    // the program creates a file under the name
  kOwnRemove,    // the program removes the named file
  kOwnRename,    // the program renames it
  kOps
};
constexpr const char* kOpNames[] = {"create", "mkdir", "delete", "move", "own create", "own remove", "own rename"};

using Listing = std::vector<std::tuple<std::string, std::string, int, std::string>>;

// Every entry of C:\D as find first lists it: DOS name, host name,
// attributes, and the host entry that the name as listed (files in lower
// case, directories in upper case) opens.
Listing listing_of(HostFileSystem& files) {
  Listing out;
  const FileStep step(files);
  FindState state;
  FindEntry e;
  for (int r = files.find_first("C:\\D\\*.*", kAttrDirectory | kAttrHidden | kAttrSystem, state, e); r == 0;
       r = files.find_next(state, e)) {
    const std::string listed = (e.attr & kAttrDirectory) != 0 ? ascii_upper(e.name) : ascii_lower(e.name);
    out.emplace_back(e.name, e.host_name, e.attr, files.host_name("C:\\D\\" + listed));
  }
  return out;
}

std::string describe(const Listing& l) {
  std::string out;
  for (const auto& [dos, host, attr, opens] : l) out += " " + dos + "=" + host + (opens == "D/" + host ? "" : "->" + opens);
  return out;
}

void apply(HostFileSystem& files, const fs::path& dir, Op op, const std::string& a, const std::string& b) {
  std::error_code ignored;
  const FileStep step(files);
  FileHandle h = kNoFile;
  switch (op) {
    case kCreate:
      if (!fs::exists(dir / a, ignored)) std::ofstream(dir / a) << "x";
      break;
    case kMakeDir:
      fs::create_directory(dir / a, ignored);
      break;
    case kDelete:
      fs::remove(dir / a, ignored);
      break;
    case kMove:
      if (!fs::exists(dir / b, ignored)) fs::rename(dir / a, dir / b, ignored);
      break;
    case kOwnCreate:
      if (files.create("C:\\D\\" + a, h) == 0) files.close(h);
      break;
    case kOwnRemove:
      files.remove("C:\\D\\" + a);
      break;
    case kOwnRename:
      files.rename("C:\\D\\" + a, "C:\\D\\" + b);
      break;
    case kOps:
      break;
  }
}

}  // namespace

std::string run_listing(const std::uint8_t* data, std::size_t size) {
  static TestPlatform machine;
  const fs::path dir = machine.root() / "D";
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directory(dir);
  HostFileSystem files(machine.root(), {});
  listing_of(files);  // kept from here on
  const std::vector<std::string>& pool = names();
  for (std::size_t i = 0; i + 2 < size; i += 3) {
    const auto op = Op(data[i] % kOps);
    const std::string& a = pool[data[i + 1] % pool.size()];
    const std::string& b = pool[data[i + 2] % pool.size()];
    apply(files, dir, op, a, b);
    HostFileSystem fresh(machine.root(), {});
    // Reads once and is gone: no notices to watch for (ending a watch costs
    // milliseconds of the kernel's time).
    fresh.directories().use_notices(false);
    const Listing kept = listing_of(files), read = listing_of(fresh);
    if (kept != read)
      return "after " + std::string(kOpNames[op]) + " " + a + (op == kMove || op == kOwnRename ? " " + b : "") +
             ": kept" + describe(kept) + "; fresh" + describe(read);
  }
  return {};
}

}  // namespace tavir::fuzz
