// shown_path: complete DOS paths by the names their user knows on the host,
// on the test drive (C:\WORK current), with the aliases the drive gives.
#include "dialog/shown_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/test/test_platform.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;

// The DOS names the drive gives the host names of a directory.
std::map<std::string, std::string> aliases(TestPlatform& pc, const std::string& dir) {
  std::map<std::string, std::string> out;
  FindState search;
  FindEntry entry;
  for (int error = pc.files().find_first(dir + "*.*", 0x3f, search, entry); error == 0;
       error = pc.files().find_next(search, entry))
    out[entry.host_name] = entry.name;
  return out;
}

TEST(ShownPath, AliasesGiveWayToHostNamesAndTheRestStaysAsGiven) {
  TestPlatform pc;
  for (const char* file : {"My Pictures/кот.bmp", "My Pictures/PIC.BMP", "€uro.bmp", "what?/a.bmp", "tab\tdir/a.bmp"}) {
    fs::create_directories(pc.host_path(file).parent_path());
    std::ofstream(pc.host_path(file)) << "BM";
  }
  std::map<std::string, std::string> work = aliases(pc, "C:\\WORK\\");
  const std::string pictures = "C:\\WORK\\" + work["My Pictures"] + "\\";
  const std::string cat = aliases(pc, pictures)["кот.bmp"];
  ASSERT_NE(work["My Pictures"], "");
  ASSERT_NE(cat, "");
  const struct {
    std::string dos, shown;
  } rows[] = {
      {pictures + cat, "C:\\WORK\\My Pictures\\кот.bmp"},
      {pictures, "C:\\WORK\\My Pictures\\"},                    // a directory keeps its final "\"
      {pictures + "*.bmp", "C:\\WORK\\My Pictures\\*.bmp"},      // a mask as given
      {pictures + "pic.bmp", "C:\\WORK\\My Pictures\\pic.bmp"},  // the host name differs in case only
      {pictures + "new file.dib", "C:\\WORK\\My Pictures\\new file.dib"},  // nothing there yet
      {"C:\\WORK\\" + work["€uro.bmp"], "C:\\WORK\\€uro.bmp"},   // host text: "?" only when drawn
      {"C:\\WORK\\" + work["what?"] + "\\A.BMP", "C:\\WORK\\" + work["what?"] + "\\A.BMP"},  // no typed path holds it
      {"C:\\WORK\\" + work["tab\tdir"] + "\\", "C:\\WORK\\" + work["tab\tdir"] + "\\"},
      {"c:\\work\\" + work["My Pictures"], "c:\\work\\My Pictures"},
      {"C:\\", "C:\\"},
      {"WORK\\" + work["My Pictures"], "WORK\\" + work["My Pictures"]},  // not from the root: as it is
      {"D:\\" + work["My Pictures"], "D:\\" + work["My Pictures"]},      // no other drive
  };
  for (const auto& row : rows) EXPECT_EQ(shown_path(pc, row.dos), row.shown) << row.dos;
}

}  // namespace
}  // namespace tavir
