// Every batch operation over every BMP file written by others (the shared
// corpus beside the project: a public BMP test suite's good, questionable
// and bad files, and files from the test folders of image libraries), in
// process on the test machine. Whether a file is read or refused comes from
// a table of the files' known kinds by name (kKnownFiles), never from the
// program's own check. A refused file gets its message, status 1 and no
// target; a read file gives a target whose header is consistent with its
// length and which the program accepts as a source. A file the table does not
// know must only end cleanly either way. Prints a table of files accepted /
// refused / faulty per class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bmp/open_and_check.h"
#include "format/bmp_header.h"
#include "platform/test/test_platform.h"
#include "support/bmp_fixture.h"
#include "support/run_operation.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;

// The corpus beside the project, or where TAVIR_CORPUS names it (a work tree
// that lives elsewhere).
fs::path corpus_folder() {
  const char* named = std::getenv("TAVIR_CORPUS");
  return named != nullptr && *named != '\0' ? fs::path(named) : fs::path(TAVIR_SOURCE_DIR "/../shared/corpus");
}

// What the program must make of a corpus file.
enum class Verdict {
  read,        // uncompressed 4, 8 or 24 bits, a full table for 4 and 8, at most 4096 wide
  bad_format,  // "Bad file data or format"
  too_wide,    // "Image width is too big"
  unknown,     // not in the table: only a clean outcome, read or refused
};

// The files whose kind is known, by their path below the corpus folder.
const std::map<std::string, Verdict> kKnownFiles = {
    // 8 bits with 256 table entries; 24 bits with the pixels at 54 or behind a
    // colour table or a V4/V5 header with a colour profile.
    {"bmpsuite/g/pal8-0.bmp", Verdict::read},
    {"bmpsuite/g/rgb24.bmp", Verdict::read},
    {"bmpsuite/g/rgb24pal.bmp", Verdict::read},
    {"bmpsuite/q/rgb24largepal.bmp", Verdict::read},
    {"bmpsuite/q/rgb24prof.bmp", Verdict::read},
    {"bmpsuite/q/rgb24prof2.bmp", Verdict::read},
    {"bmpsuite/q/rgb24lprof.bmp", Verdict::read},
    {"extra/Pillow__hopper.bmp", Verdict::read},             // 24, V5 header
    {"extra/Pillow__hopper_4bit.bmp", Verdict::read},        // 4, 16 entries
    {"extra/Pillow__hopper_emboss.bmp", Verdict::read},      // 24
    {"extra/SDL__msdf_font.bmp", Verdict::read},             // 24
    {"extra/SDL_image__sample.bmp", Verdict::read},          // 24, V5 header
    {"extra/golang-image__bmp_4bpp.bmp", Verdict::read},     // 4, 16 entries
    {"extra/golang-image__video-001.bmp", Verdict::read},    // 24
    {"extra/image-rs__Info_R8_G8_B8.bmp", Verdict::read},    // 24, 6 x 6
    {"extra/image-rs__V4_24_Bit.bmp", Verdict::read},        // 24, V4 header
    {"extra/image-rs__V5_24_Bit.bmp", Verdict::read},        // 24, V5 header, bfSize short of the file
    {"extra/libgdiplus__test.bmp", Verdict::read},           // 24
    {"extra/stb__flipref_up.bmp", Verdict::read},            // 24, V4 header
    // 24 bits, 3000000 x 2000000 in a small file.
    {"bmpsuite/b/reallybig.bmp", Verdict::too_wide},
    // Some refused kinds of extra/: RLE, 1 and 32 bits, top-down rows, OS/2
    // headers, an 8-bit file with a 16-entry table, a lying width.
    {"extra/Pillow__hopper_rle4.bmp", Verdict::bad_format},
    {"extra/Pillow__hopper_rle8.bmp", Verdict::bad_format},
    {"extra/golang-image__bmp_1bpp.bmp", Verdict::bad_format},
    {"extra/golang-image__bmp_8bpp.bmp", Verdict::bad_format},
    {"extra/golang-image__yellow_rose-small.bmp", Verdict::bad_format},
    {"extra/image-rs__Info_R8_G8_B8_Top_Down.bmp", Verdict::bad_format},
    {"extra/image-rs__Core_8_Bit.bmp", Verdict::bad_format},
    {"extra/image-rs__bad_bmp_Bad_width.bmp", Verdict::bad_format},
};

// Every file of bmpsuite/ not named above is of a kind the program refuses
// (RLE, bit fields, 1, 2, 16, 32 and 64 bits, OS/2 headers, short colour
// tables, top-down rows, broken headers).
Verdict verdict_of(const std::string& relative) {
  const auto known = kKnownFiles.find(relative);
  if (known != kKnownFiles.end()) return known->second;
  return relative.rfind("bmpsuite/", 0) == 0 ? Verdict::bad_format : Verdict::unknown;
}

BmpHeader header_of(const std::vector<std::uint8_t>& bytes) {
  BmpHeader h;
  std::copy_n(bytes.begin(), std::min(bytes.size(), kBmpHeaderBytes), h.bytes.begin());
  return h;
}

// One run over the file and what it must give: a refusal with `message`, or
// a target `target` of the given shape.
struct CorpusRun {
  enum Kind { line, enlarge, mix } kind = line;
  std::string line_text;  // the command line (line, mix)
  std::string target = "OUT.BMP";
  bool known = true;      // false: read or refused, either is right
  std::string message;    // expected refusal; "" = accepted
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, off_bits = 0, bi_size = 0;
  bool table_copied = true;  // bytes 54 .. bfOffBits are the source's
};

// The runs for a source with header `src` and the verdict of its kind.
std::vector<CorpusRun> runs_for(const BmpHeader& src, Verdict verdict) {
  const std::string refusal = verdict == Verdict::bad_format ? kBadFormat
                              : verdict == Verdict::too_wide ? kTooWide
                                                             : "";
  const std::int64_t w = src.bi_width(), h = src.bi_height();
  const std::uint32_t bits = src.bi_bit_count();
  auto make = [&](CorpusRun::Kind kind, std::string text, std::int64_t dw, std::int64_t dh) {
    CorpusRun r;
    r.kind = kind;
    r.line_text = std::move(text);
    r.known = verdict != Verdict::unknown;
    r.message = refusal;
    r.width = dw;
    r.height = dh;
    r.bits = bits;
    r.off_bits = src.bf_off_bits();
    r.bi_size = src.bi_size();
    return r;
  };
  std::vector<CorpusRun> runs;
  for (int n : {2, 3, 5})
    for (const char* mode : {"0", "1"})
      runs.push_back(make(CorpusRun::line, "/" + std::to_string(n) + mode + " A.BMP OUT.BMP", w / n, h / n));
  for (bool gray : {false, true}) {
    CorpusRun r = make(CorpusRun::line, gray ? "- A.BMP OUT.BMP /" : "- A.BMP OUT.BMP", w, h);
    r.bits = bits == 24 ? 8 : bits == 8 ? (gray ? 8 : 4) : (gray ? 4 : 8);
    r.off_bits = r.bits == 8 ? 1078 : 118;
    r.bi_size = 40;
    r.table_copied = false;  // a colour table of its own
    runs.push_back(r);
  }
  // Fragment sizes from the header, kept sane for files whose header lies.
  const std::int64_t cw = std::clamp<std::int64_t>(w, 1, kMaxImageSide);
  const std::int64_t ch = std::clamp<std::int64_t>(h, 1, kMaxImageSide);
  const std::int64_t sw = std::max<std::int64_t>(1, cw / 2), sh = std::max<std::int64_t>(1, ch / 2);
  const std::pair<std::int64_t, std::int64_t> fragments[] = {{sw, sh}, {cw + 3, sh}, {sw, ch + 3}, {cw + 3, ch + 3}};
  for (int anchor : {7, 9, 5, 1, 3})
    for (const auto& [dx, dy] : fragments)
      runs.push_back(make(CorpusRun::line,
                          "^" + std::to_string(anchor) + " A.BMP OUT.BMP " + std::to_string(dx) + " " +
                              std::to_string(dy),
                          dx, dy));
  CorpusRun big = make(CorpusRun::enlarge, "", 2 * w, 2 * h);
  if (verdict == Verdict::read && w > kMaxImageSide / 2) big.message = kTooWide;  // 2 w > 4096
  runs.push_back(big);
  CorpusRun mixed = make(CorpusRun::mix, "& *.BMP MIX.BMP", w, h);
  mixed.target = "MIX.BMP";
  runs.push_back(mixed);
  return runs;
}

// What is wrong with a target written for `run` from `source`, or "".
std::string target_fault(const CorpusRun& run, const std::vector<std::uint8_t>& source,
                         const std::vector<std::uint8_t>& target) {
  if (target.size() < kBmpHeaderBytes) return "target of " + std::to_string(target.size()) + " bytes";
  const BmpHeader t = header_of(target);
  const std::int64_t row = row_bytes(t.bi_width(), t.bi_bit_count());
  const std::int64_t expected_length = std::int64_t(t.bf_off_bits()) + row * t.bi_height();
  auto field = [](const char* name, std::int64_t got, std::int64_t want) {
    return std::string(name) + " " + std::to_string(got) + ", expected " + std::to_string(want);
  };
  if (t.bi_width() != run.width) return field("biWidth", t.bi_width(), run.width);
  if (t.bi_height() != run.height) return field("biHeight", t.bi_height(), run.height);
  if (t.bi_bit_count() != run.bits) return field("biBitCount", t.bi_bit_count(), run.bits);
  if (t.bf_off_bits() != run.off_bits) return field("bfOffBits", t.bf_off_bits(), run.off_bits);
  if (t.bi_size() != run.bi_size) return field("biSize", t.bi_size(), run.bi_size);
  if (t.bf_size() != target.size()) return field("bfSize", t.bf_size(), std::int64_t(target.size()));
  if (std::int64_t(target.size()) != expected_length)
    return field("file length", std::int64_t(target.size()), expected_length);
  if (t.bi_size_image() != std::uint32_t(run.width * run.height))
    return field("biSizeImage", t.bi_size_image(), run.width * run.height);
  if (t.bi_compression() != 0) return "compressed target";
  if (run.table_copied && !std::equal(target.begin() + kBmpHeaderBytes, target.begin() + t.bf_off_bits(),
                                      source.begin() + kBmpHeaderBytes))
    return "colour table or extra header bytes not the source's";
  const std::string_view again = check_source_header(t, target.size());
  const bool too_big = run.width > kMaxImageSide || run.height > kMaxImageSide;
  if (again != (too_big ? std::string_view(kTooWide) : std::string_view()))
    return "the target as a source: \"" + std::string(again) + "\"";
  return {};
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// What a run gave: its faults, and whether the source was read.
struct RunResult {
  std::vector<std::string> faults;
  bool read = false;
};

// Runs `run` with the source in place as A.BMP (and B.BMP for a mix).
RunResult check_run(TestPlatform& pc, CorpusRun run, const std::vector<std::uint8_t>& source) {
  RunResult result;
  std::vector<std::string>& faults = result.faults;
  for (const auto& e : fs::directory_iterator(pc.host_path(""))) fs::remove_all(e.path());
  std::set<std::string> sources = {"A.BMP"};
  test::write_file(pc.host_path("A.BMP"), source);
  if (run.kind == CorpusRun::mix) {
    test::write_file(pc.host_path("B.BMP"), source);
    sources.insert("B.BMP");
  }
  pc.clear_console();
  const int status =
      run.kind == CorpusRun::enlarge ? test::run_enlarge(pc, "A.BMP", run.target, 2) : test::run_line(pc, run.line_text);
  const std::string& console = pc.console();
  if (!run.known) {
    // A file of no known kind: the outcome says which way it went; a refusal
    // must still be one of the refusal messages.
    run.message.clear();
    if (status != 0) {
      for (const char* text : {kBadFormat, kTooWide})
        if (console.find(std::string(text) + "\n") != std::string::npos) run.message = text;
      if (run.message.empty()) faults.push_back("status " + std::to_string(status) + " without a refusal: " + console);
    }
  }
  result.read = run.message.empty() && status == 0;

  std::set<std::string> expected_files = sources;
  if (run.message.empty()) expected_files.insert(run.target);
  if (names_in(pc.host_path("")) != expected_files) faults.push_back("files afterwards are not the expected ones");
  for (const std::string& name : sources)
    if (test::read_file(pc.host_path(name)) != source) faults.push_back(name + " changed");
  if (run.message.empty()) {
    if (status != 0) faults.push_back("status " + std::to_string(status) + ", console: " + console);
    for (const char* text : {kBadFormat, kTooWide, kSameFile, "Access or Data error!"})
      if (console.find(text) != std::string::npos) faults.push_back("message \"" + std::string(text) + "\"");
    if (fs::exists(pc.host_path(run.target))) {
      const std::string why = target_fault(run, source, test::read_file(pc.host_path(run.target)));
      if (!why.empty()) faults.push_back(why);
    }
  } else {
    if (status != 1) faults.push_back("status " + std::to_string(status) + " for a refused file");
    if (console.find(run.message + "\n") == std::string::npos)
      faults.push_back("no \"" + run.message + "\" in: " + console);
    if (console.find("Access or Data error!") != std::string::npos) faults.push_back("runtime error: " + console);
  }
  return result;
}

struct Tally {
  int accepted = 0, refused = 0, faulty = 0;
};

TEST(Corpus, EveryOperationOverEveryFile) {
  const fs::path kCorpus = corpus_folder();
  if (!fs::is_directory(kCorpus))
    GTEST_SKIP() << "no corpus at " << kCorpus.string() << " (it is optional: the shared folder beside the project)";
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (e.is_regular_file() && (ext == ".bmp" || ext == ".dib")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "the corpus folder holds no BMP files";
  for (const auto& [name, verdict] : kKnownFiles)
    EXPECT_TRUE(fs::is_regular_file(kCorpus / name)) << name << " is in the table but not in the corpus";

  TestPlatform pc;
  std::map<std::string, Tally> tally;  // by class: b, g, q, extra
  std::vector<std::string> accepted;
  for (const fs::path& path : files) {
    const fs::path relative = fs::relative(path, kCorpus);
    const std::string parent = relative.parent_path().filename().string();
    const std::string cls = parent == "extra" ? "extra" : parent;
    const std::vector<std::uint8_t> source = test::read_file(path);
    const std::vector<CorpusRun> runs = runs_for(header_of(source), verdict_of(relative.generic_string()));
    bool faulty = false;
    bool read = false;
    for (const CorpusRun& run : runs) {
      const std::string what = run.kind == CorpusRun::enlarge ? std::string("enlarge by 2") : run.line_text;
      const RunResult result = check_run(pc, run, source);
      if (&run == &runs.front()) read = result.read;
      for (const std::string& fault : result.faults) {
        ADD_FAILURE() << relative.string() << ", " << what << ": " << fault;
        faulty = true;
      }
    }
    Tally& t = tally[cls];
    if (faulty) {
      ++t.faulty;
    } else if (read) {
      ++t.accepted;
      accepted.push_back(relative.string());
    } else {
      ++t.refused;
    }
  }

  std::printf("Corpus: %zu files, %zu runs each\n", files.size(), runs_for(BmpHeader{}, Verdict::unknown).size());
  std::printf("  %-6s %8s %8s %8s\n", "class", "accepted", "refused", "faulty");
  Tally total;
  for (const auto& [cls, t] : tally) {
    std::printf("  %-6s %8d %8d %8d\n", cls.c_str(), t.accepted, t.refused, t.faulty);
    total.accepted += t.accepted;
    total.refused += t.refused;
    total.faulty += t.faulty;
  }
  std::printf("  %-6s %8d %8d %8d\n", "all", total.accepted, total.refused, total.faulty);
  std::printf("  accepted:");
  for (const std::string& name : accepted) std::printf(" %s", name.c_str());
  std::printf("\n");
}

}  // namespace
}  // namespace tavir
