// The house stays layered: a file under src/ includes only headers of its
// own folder or of a lower layer, and only the back ends (platform/host,
// platform/real, platform/test) and the entry point include host headers or
// the back ends themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Bottom to top. Folders of one rank are peers and may not include each other.
const std::map<std::string, int> kRank = {
    {"platform/text", 0},
    {"platform", 1},  // the interface, platform/platform.h
    {"platform/emu", 1},
    {"platform/host", 2},
    {"platform/real", 3},
    {"platform/test", 3},
    {"format", 4},
    {"core", 5},
    {"screen", 6},
    {"report", 7},
    {"bmp", 8},
    {"files", 8},
    {"resample", 9},
    {"convert", 9},
    {"cut", 9},
    {"mix", 9},
    {"driver", 10},
    {"dialog", 11},
    {"display", 11},
    {"menu", 12},
    {"shell", 13},
    {"", 14},  // main.cpp
};

const std::set<std::string> kBackEnds = {"platform/host", "platform/real", "platform/test"};

// The folder of a path relative to src/: its first component, or the first
// two under platform/ ("platform" alone for a file directly in it).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find('/');
  if (slash == std::string::npos) return "";
  const std::string top = path.substr(0, slash);
  if (top != "platform") return top;
  const std::size_t second = path.find('/', slash + 1);
  return second == std::string::npos ? top : path.substr(0, second);
}

bool is_standard_header(const std::string& name) {
  // C++ library headers have no extension; compiler intrinsics are no host.
  if (name.find('.') == std::string::npos && name.find('/') == std::string::npos) return true;
  static const std::regex intrinsics(R"([a-z]*intrin\.h)");
  return std::regex_match(name, intrinsics);
}

struct Include {
  std::string file;    // relative to src/
  std::string header;  // as written
  bool angled = false;
};

std::vector<std::string> violations(const std::vector<Include>& includes) {
  std::vector<std::string> out;
  for (const Include& inc : includes) {
    const std::string from = folder_of(inc.file);
    const bool back_end = kBackEnds.count(from) != 0 || from.empty();
    if (inc.angled) {
      if (!back_end && !is_standard_header(inc.header))
        out.push_back(inc.file + ": host header <" + inc.header + ">");
      continue;
    }
    if (inc.header.find('/') == std::string::npos) continue;  // generated or local
    const std::string to = folder_of(inc.header);
    const auto from_rank = kRank.find(from);
    const auto to_rank = kRank.find(to);
    if (from_rank == kRank.end()) {
      out.push_back(inc.file + ": folder " + from + " has no layer");
      continue;
    }
    if (to_rank == kRank.end()) {
      out.push_back(inc.file + ": includes " + inc.header + " of no layer");
      continue;
    }
    if (from == to) continue;
    if (kBackEnds.count(to) != 0 && !back_end) {
      out.push_back(inc.file + ": includes the back end " + inc.header);
    } else if (to_rank->second >= from_rank->second) {
      out.push_back(inc.file + ": includes " + inc.header + " of a layer not below it");
    }
  }
  return out;
}

std::vector<Include> includes_of(const std::filesystem::path& root) {
  std::vector<Include> out;
  static const std::regex line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path());
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
      if (std::regex_search(text, m, line)) out.push_back({rel, m[2], m[1] == "<"});
  }
  return out;
}

TEST(Layers, TheSourceTreeHasNoUpwardEdgeAndNoHostHeaderInTheProgram) {
  const std::vector<Include> includes = includes_of(std::filesystem::path(TAVIR_SOURCE_DIR) / "src");
  ASSERT_GT(includes.size(), 100u);
  const std::vector<std::string> found = violations(includes);
  std::string all;
  for (const std::string& v : found) all += v + "\n";
  EXPECT_TRUE(found.empty()) << all;
}

TEST(Layers, TheCheckSeesEachKindOfFault) {
  struct Case {
    Include include;
    bool fault;
  };
  const Case cases[] = {
      {{"core/program_state.h", "shell/batch_run.h", false}, true},      // upward
      {{"resample/resample.cpp", "convert/colour.h", false}, true},      // peer
      {{"bmp/open_and_check.cpp", "platform/host/host_fs.h", false}, true},  // back end
      {{"screen/put_text.cpp", "unistd.h", true}, true},                 // host header
      {{"screen/put_text.cpp", "SDL2/SDL.h", true}, true},
      {{"mystery/thing.cpp", "core/program_state.h", false}, true},      // no layer
      {{"shell/batch_run.cpp", "driver/process_file.h", false}, false},
      {{"platform/host/host_fs.cpp", "platform/platform.h", false}, false},
      {{"platform/real/real_platform.cpp", "unistd.h", true}, false},
      {{"convert/row_kernels.cpp", "immintrin.h", true}, false},
      {{"main.cpp", "platform/real/real_platform.h", false}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(violations({c.include}).size(), c.fault ? 1u : 0u)
        << c.include.file << " -> " << c.include.header;
}

}  // namespace
