// Never the wrong file, never a lost file: the real binary in a temp dir,
// as a table of {files before, command, files after (names and bytes),
// console, status}. The directory afterwards must hold exactly the files
// listed (a stray half-made file fails the row). Image bytes come from a
// plain run of the same operation on the test machine (one source named
// A.BMP, target OUT.BMP), which knows nothing of the names involved.
// Then signals in the middle of a run, a full disk, and read-only targets
// as an unprivileged user.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/test/test_platform.h"
#include "support/bmp_fixture.h"
#include "support/forwarding_files.h"
#include "support/resample_reference.h"
#include "support/run_binary.h"
#include "support/run_operation.h"
#include "support/unprivileged.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::TempDir;

Bytes bmp(int w, int h, int bits, std::uint32_t seed) { return test::encode(test::patterned(w, h, bits, seed)); }

const Bytes kOld = {'o', 'l', 'd', ' ', 't', 'a', 'r', 'g', 'e', 't'};

// What the program makes of `source` with `op` ("/21", "-", ...) and `keys`
// pressed, as a lone A.BMP -> OUT.BMP on the test machine: the target's
// bytes (empty when none was made) and the console after its first line.
struct Made {
  Bytes target;
  std::string console;
};
Made made(const std::string& op, const Bytes& source, const std::string& keys = "") {
  TestPlatform pc;
  test::write_file(pc.host_path("A.BMP"), source);
  pc.push_keys(keys);
  test::run_line(pc, op + " A.BMP OUT.BMP");
  Made m;
  if (fs::exists(pc.host_path("OUT.BMP"))) m.target = test::read_file(pc.host_path("OUT.BMP"));
  m.console = pc.console().substr(1);
  return m;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// What a file holds afterwards: exactly these bytes (a file that stays as it
// was, or a target equal to a plain run's), or, for a target, the pixels and
// palette of this image under the plain header (test::decode checks it).
struct Content {
  Bytes bytes;
  std::optional<test::Image> image;
  Content(Bytes b) : bytes(std::move(b)) {}            // NOLINT: a table cell
  Content(test::Image i) : image(std::move(i)) {}      // NOLINT: a table cell
};

struct Row {
  const char* what;
  std::map<std::string, Bytes> before;  // host name (with directories) -> bytes
  std::vector<std::string> args;
  std::map<std::string, Content> after;  // every file afterwards
  std::string console;                  // standard output
  int status;
  std::string keys = "";                         // typed on the terminal (standard input and output)
  std::function<void(const fs::path&)> setup = {};  // links, FIFOs, modes
  std::function<void(const fs::path&)> verify = {};  // more checks afterwards
};

// Every regular file, link and FIFO below `dir`, by relative name.
std::map<std::string, Bytes> files_in(const fs::path& dir) {
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_directory() && !e.is_symlink()) continue;
    const std::string name = e.path().lexically_relative(dir).string();  // links by their own names
    out[name] = e.is_regular_file() ? test::read_file(e.path()) : Bytes{'?'};
  }
  return out;
}

// Runs the table, each row in a directory of its own; `as_user`: as the
// unprivileged user (root passes every permission check).
void run_table(const std::vector<Row>& table, bool as_user = false) {
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<test::RunSpec> specs;
  for (const Row& row : table) {
    dirs.push_back(std::make_unique<TempDir>());
    const fs::path& dir = dirs.back()->path();
    for (const auto& [name, bytes] : row.before) test::write_file(dir / name, bytes);
    if (row.setup) row.setup(dir);
    test::RunOptions options;
    options.input = row.keys;
    options.terminal = !row.keys.empty();
    specs.push_back({TAVIR_BINARY, row.args, dir, options});
  }
  const auto run_and_check = [&] {
    const std::vector<test::RunResult> results = test::run_binaries(specs);
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Row& row = table[i];
      SCOPED_TRACE(row.what);
      EXPECT_EQ(results[i].status, row.status);
      EXPECT_EQ(results[i].out, row.console);
      const std::map<std::string, Bytes> after = files_in(dirs[i]->path());
      std::vector<std::string> names, want;
      for (const auto& [name, bytes] : after) names.push_back(name);
      for (const auto& [name, bytes] : row.after) want.push_back(name);
      EXPECT_EQ(names, want);
      for (const auto& [name, content] : row.after) {
        if (after.count(name) == 0) continue;
        const Bytes& got = after.at(name);
        if (content.image) {
          SCOPED_TRACE(name);
          const test::Image image = test::decode(got);
          EXPECT_EQ(image.width, content.image->width);
          EXPECT_EQ(image.height, content.image->height);
          EXPECT_EQ(image.bits, content.image->bits);
          EXPECT_EQ(image.palette, content.image->palette);
          EXPECT_EQ(image.rows, content.image->rows);
        } else {
          EXPECT_TRUE(got == content.bytes) << name << ": " << got.size() << " bytes, expected "
                                            << content.bytes.size();
        }
      }
      if (row.verify) row.verify(dirs[i]->path());
    }
  };
  if (!as_user) {
    run_and_check();
    return;
  }
  test::Unprivileged setup{{}, {TAVIR_BINARY}};
  for (const auto& dir : dirs) setup.own.push_back(dir->path());
  test::run_unprivileged(setup, run_and_check);
}

// The targets are compared with the reference twin of the reduction
// (test::reduced), pixel by pixel; the console with a plain run of the same
// source, which knows nothing of the names.
TEST(Safety, NamesAndTargetsTable) {
  const test::Image same_i = test::patterned(6, 4, 24, 1), SAME_i = test::patterned(6, 4, 24, 2);
  const test::Image src_i = test::patterned(8, 6, 24, 3), pic_i = test::patterned(4, 4, 8, 4);
  const test::Image photo_i = test::patterned(6, 6, 24, 5), beach_i = test::patterned(4, 8, 24, 6);
  const test::Image foto_i = test::patterned(4, 4, 4, 7);
  const Bytes same = test::encode(same_i), SAME = test::encode(SAME_i), src = test::encode(src_i);
  const Bytes pic = test::encode(pic_i), photo = test::encode(photo_i), beach = test::encode(beach_i);
  const Bytes foto = test::encode(foto_i);
  struct Reduced {
    test::Image target;
    std::string console;
  };
  const auto reduced = [](const test::Image& image) {
    return Reduced{test::reduced(image, 2, true), made("/21", test::encode(image)).console};
  };
  const Reduced from_same = reduced(same_i), from_src = reduced(src_i), from_photo = reduced(photo_i);
  const Reduced from_beach = reduced(beach_i), from_foto = reduced(foto_i), from_pic = reduced(pic_i);
  const std::string not_same = "\nSource and target are the same file\n";
  const std::vector<Row> table = {
      {"an exact host name wins over a case-insensitive one",
       {{"same.bmp", same}, {"SAME.bmp", SAME}}, {"/21", "same.bmp", "x.bmp"},
       {{"same.bmp", same}, {"SAME.bmp", SAME}, {"x.bmp", from_same.target}}, "\n" + from_same.console, 0},
      {"a new target is made under the name as typed",
       {{"src.bmp", src}}, {"/21", "src.bmp", "New.bmp"},
       {{"src.bmp", src}, {"New.bmp", from_src.target}}, "\n" + from_src.console, 0},
      {"an old target keeps its host name",
       {{"src.bmp", src}, {"Out.bmp", kOld}}, {"/21", "src.bmp", "out.bmp"},
       {{"src.bmp", src}, {"Out.bmp", from_src.target}}, "\n" + from_src.console, 0},
      {"a target that is another source of the run",
       {{"pic.bmp", pic}, {"pic.dib", kOld}}, {"/21", "*.*", "x"},
       {{"pic.bmp", pic}, {"pic.dib", kOld}}, not_same, 1},
      {"a hard link to the source as the target",
       {{"src.bmp", src}}, {"/21", "src.bmp", "link.bmp"},
       {{"src.bmp", src}, {"link.bmp", src}}, not_same, 1,
       "", [](const fs::path& d) { fs::create_hard_link(d / "src.bmp", d / "link.bmp"); }},
      {"a hard link to another file as the target: only the named link is replaced",
       {{"src.bmp", src}, {"other.bmp", kOld}}, {"/21", "src.bmp", "link.bmp"},
       {{"src.bmp", src}, {"other.bmp", kOld}, {"link.bmp", from_src.target}}, "\n" + from_src.console, 0,
       "", [](const fs::path& d) { fs::create_hard_link(d / "other.bmp", d / "link.bmp"); }},
      {"a symbolic link as the target: the file it leads to is replaced, the link stays",
       {{"src.bmp", src}, {"sub/real.bmp", kOld}}, {"/21", "src.bmp", "link.bmp"},
       {{"src.bmp", src}, {"sub/real.bmp", from_src.target}, {"link.bmp", from_src.target}},
       "\n" + from_src.console, 0, "", [](const fs::path& d) { fs::create_symlink("sub/real.bmp", d / "link.bmp"); },
       [](const fs::path& d) { EXPECT_EQ(fs::read_symlink(d / "link.bmp"), "sub/real.bmp"); }},
      {"a symbolic link that leads nowhere is refused and stays",
       {{"src.bmp", src}}, {"/21", "src.bmp", "dangle.bmp"},
       {{"src.bmp", src}, {"dangle.bmp", Bytes{'?'}}}, "\nAccess or Data error! 75 3\n", 1,
       "", [](const fs::path& d) { fs::create_symlink("nowhere.bmp", d / "dangle.bmp"); },
       [](const fs::path& d) { EXPECT_EQ(fs::read_symlink(d / "dangle.bmp"), "nowhere.bmp"); }},
      {"a FIFO as the target is refused and stays",
       {{"src.bmp", src}}, {"/21", "src.bmp", "pipe.bmp"},
       {{"src.bmp", src}, {"pipe.bmp", Bytes{'?'}}}, "\nAccess or Data error! 75 3\n", 1,
       "", [](const fs::path& d) { ::mkfifo((d / "pipe.bmp").c_str(), 0644); }},
      {"a device is written in place",
       {{"src.bmp", src}}, {"/21", "src.bmp", "/dev/null"},
       {{"src.bmp", src}}, "\n" + from_src.console, 0},
      {"long-named sources give targets of their host names",
       {{"holiday photo.bmp", photo}, {"\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.bmp", foto}}, {"/21", "*.bmp", "x"},
       {{"holiday photo.bmp", photo}, {"holiday photo.dib", from_photo.target},
        {"\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.bmp", foto}, {"\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.dib", from_foto.target}},
       "\n" + from_photo.console + from_foto.console, 0},
      {"the same after another long name joins: each target still holds its own source",
       {{"holiday photo.bmp", photo}, {"holiday beach.bmp", beach},
        {"holiday photo.dib", test::encode(from_photo.target)}},
       {"/21", "*.bmp", "x"},
       {{"holiday photo.bmp", photo}, {"holiday beach.bmp", beach}, {"holiday photo.dib", from_photo.target},
        {"holiday beach.dib", from_beach.target}},
       "\n" + from_beach.console + from_photo.console, 0},
      {"a source with a blank, by its alias",
       {{"holiday photo.bmp", photo}}, {"/21", "holiday photo.bmp", "small.bmp"},
       {{"holiday photo.bmp", photo}, {"small.bmp", from_photo.target}}, "\n" + from_photo.console, 0},
      {"a listed name with \\..\\ in it: its target stays beside it, the file the path would name stays old",
       {{"shared/pic.bmp", pic}, {"shared/a\\..\\..\\victim.bmp", src}, {"victim.dib", kOld}},
       {"/21", "shared/*.bmp", "x"},
       {{"shared/pic.bmp", pic}, {"shared/pic.dib", from_pic.target}, {"shared/a\\..\\..\\victim.bmp", src},
        {"shared/a\\..\\..\\victim.dib", from_src.target}, {"victim.dib", kOld}},
       "\n" + from_src.console + from_pic.console, 0, "",
       [](const fs::path& d) { fs::create_directories(d / "shared" / "a"); }},
      {"a mask in a directory with a blank",
       {{"My Pictures/holiday photo.bmp", photo}, {"My Pictures/pic.bmp", pic}}, {"/21", "My Pictures/*.bmp", "x"},
       {{"My Pictures/holiday photo.bmp", photo}, {"My Pictures/holiday photo.dib", from_photo.target},
        {"My Pictures/pic.bmp", pic}, {"My Pictures/pic.dib", from_pic.target}},
       "\n" + from_photo.console + from_pic.console, 0},
  };
  run_table(table);
}

TEST(Safety, SourcesAndHeadersTable) {
  const Bytes photo = bmp(10, 100, 24, 8);
  Bytes cut = photo;
  cut.resize(54 + 32 * 56);  // 56 of 100 rows
  // A 24-bit file with a V5 header and a colour profile behind its pixels.
  const Bytes plain = bmp(6, 4, 24, 9);
  Bytes prof = test::encode(test::patterned(6, 4, 24, 9), {.bi_size = 124});
  put32(prof, 14 + 112, std::uint32_t(prof.size() - 14));  // bV5ProfileData
  put32(prof, 14 + 116, 32);                               // bV5ProfileSize
  prof.insert(prof.end(), 32, 0xcc);
  put32(prof, 2, std::uint32_t(prof.size()));
  // 8 bits, a table of many colours; pure white and pure red the most used,
  // near white and near red among the 16 chosen too.
  test::Image flat = test::patterned(8, 4, 8, 16);
  flat.palette[0] = test::rgb(255, 255, 255);
  flat.palette[1] = test::rgb(255, 0, 0);
  flat.palette[2] = test::rgb(250, 250, 250);
  flat.palette[3] = test::rgb(250, 6, 6);
  for (int r = 0; r < 4; ++r)
    for (int x = 0; x < 8; ++x)
      flat.set(x, r, r < 2 ? std::uint32_t(x % 2) : r == 2 ? std::uint32_t(2 + x % 2) : std::uint32_t(4 + x));
  const Bytes flat8 = test::encode(flat);
  const Made from_plain = made("/21", plain), from_flat = made("-", flat8);
  const std::string bad = "\nBad file data or format\n";
  const std::vector<Row> table = {
      {"a source cut short", {{"t.bmp", cut}, {"o.bmp", kOld}}, {"/21", "t.bmp", "o.bmp"},
       {{"t.bmp", cut}, {"o.bmp", kOld}}, bad, 1},
      {"a 0 x 0 source", {{"z.bmp", test::encode(test::Image(0, 0, 24))}, {"o.bmp", kOld}}, {"/21", "z.bmp", "o.bmp"},
       {{"z.bmp", test::encode(test::Image(0, 0, 24))}, {"o.bmp", kOld}}, bad, 1},
      {"a 0 x 10 source", {{"z.bmp", test::encode(test::Image(0, 10, 8))}, {"o.bmp", kOld}}, {"-", "z.bmp", "o.bmp"},
       {{"z.bmp", test::encode(test::Image(0, 10, 8))}, {"o.bmp", kOld}}, bad, 1},
      {"a V5 source with a profile gives a plain target", {{"rgb24prof.bmp", prof}}, {"/21", "rgb24prof.bmp", "h.bmp"},
       {{"rgb24prof.bmp", prof}, {"h.bmp", from_plain.target}}, "\n" + from_plain.console, 0},
      {"8 to 4 keeps exact colours", {{"flat8.bmp", flat8}}, {"-", "flat8.bmp", "f4.bmp"},
       {{"flat8.bmp", flat8}, {"f4.bmp", from_flat.target}}, "\n" + from_flat.console, 0},
  };
  run_table(table);
  // The reference itself: white and red pixels kept their colours.
  const test::Image f4 = test::decode(from_flat.target);
  EXPECT_EQ(f4.palette[f4.get(0, 0)], test::rgb(255, 255, 255));
  EXPECT_EQ(f4.palette[f4.get(1, 0)], test::rgb(255, 0, 0));
}

// Esc: the rows written so far, in a file whose header says so; before the
// first row, no file at all (the old target stays).
TEST(Safety, EscTable) {
  const Bytes big = bmp(8, 40, 24, 10);
  const Made full = made("/21", big), stopped = made("/21", big, "\x1b");
  Bytes partial(full.target.begin(), full.target.begin() + 54 + 12);  // one row of 4 pixels
  put32(partial, 22, 1);            // biHeight
  put32(partial, 34, 4);            // biSizeImage
  put32(partial, 2, 54 + 12);       // bfSize
  test::Image many = test::patterned(20, 20, 24, 11);  // 400 colours: census, sort, mapping
  const Bytes many_bytes = test::encode(many);
  const Made census_esc = made("-", many_bytes, "\x1b");
  const std::vector<Row> table = {
      {"Esc after the first row", {{"big.bmp", big}, {"e.bmp", kOld}}, {"/21", "big.bmp", "e.bmp"},
       {{"big.bmp", big}, {"e.bmp", partial}}, "\n" + stopped.console, 1, "\x1b"},
      {"Esc before any row", {{"many.bmp", many_bytes}, {"e8.bmp", kOld}}, {"-", "many.bmp", "e8.bmp"},
       {{"many.bmp", many_bytes}, {"e8.bmp", kOld}}, "\n" + census_esc.console, 1, "\x1b"},
  };
  run_table(table);
  EXPECT_TRUE(census_esc.target.empty());
  const test::Image p = test::decode(partial);
  EXPECT_EQ(p.rows.size(), 1u);
}

TEST(Safety, ReadOnlyTargetsAsAnUnprivilegedUser) {
  const Bytes src = bmp(8, 6, 24, 12);
  const Made from_src = made("/21", src);
  static constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  auto read_only = [](const char* name) {
    return [name](const fs::path& d) { fs::permissions(d / name, kReadOnly); };
  };
  auto stays_read_only = [](const char* name) {
    return [name](const fs::path& d) { EXPECT_EQ(fs::status(d / name).permissions(), kReadOnly) << name; };
  };
  const std::vector<Row> table = {
      {"a read-only target is refused", {{"src.bmp", src}, {"RO.BMP", kOld}}, {"/21", "src.bmp", "ro.bmp"},
       {{"src.bmp", src}, {"RO.BMP", kOld}}, "\nAccess or Data error! 75 3\n", 1, "", read_only("RO.BMP"),
       stays_read_only("RO.BMP")},
      {"a read-only multi-file target is refused", {{"a.bmp", src}, {"b.bmp", src}, {"a.dib", kOld}},
       {"/21", "*.bmp", "x"}, {{"a.bmp", src}, {"b.bmp", src}, {"a.dib", kOld}}, "\nAccess or Data error! 75 3\n", 1,
       "", read_only("a.dib"), stays_read_only("a.dib")},
      {"a writable target is replaced, keeping its mode", {{"src.bmp", src}, {"rw.bmp", kOld}},
       {"/21", "src.bmp", "rw.bmp"}, {{"src.bmp", src}, {"rw.bmp", from_src.target}}, "\n" + from_src.console, 0,
       "", [](const fs::path& d) { fs::permissions(d / "rw.bmp", fs::perms::all); },
       [](const fs::path& d) { EXPECT_EQ(fs::status(d / "rw.bmp").permissions(), fs::perms::all); }},
  };
  run_table(table, /*as_user=*/true);
}

// Every signal whose default action ends the program, in the middle of a
// run (the progress shows a target open): the run ends by that signal,
// every old target stays whole or is replaced complete, and no new file is
// left (one being written has no name). Standard input is no terminal here:
// the handlers do not depend on reading keys. SIGXFSZ from outside is
// ignored: the run goes on. SIGKILL cannot be handled: it leaves nothing
// half-made either, but it may catch the one instant of a replacement (the
// complete file under its hidden name just before the rename), which the
// committer of the workers, linking one finished target after another,
// spends much of its time in: then that one hidden file, complete, stays.
TEST(Safety, SignalsMidRunLeaveTheOldTargetAndNoStrayFile) {
  const Bytes src = bmp(4, 200, 8, 13);
  const Bytes done = made("/21", src).target;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGRTMIN + 1, SIGXFSZ, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    // 200 sources with old targets, 100 progress steps each: the terminal
    // that the test stops reading fills, and the run waits in the middle
    // of a file until the signal comes.
    const std::vector<std::string> names = test::write_copies(dir.path(), 200, ".bmp", src);
    test::write_copies(dir.path(), 200, ".dib", kOld);
    test::RunningBinary run(TAVIR_BINARY, {"/21", "*.bmp", "x"}, dir.path());
    ASSERT_TRUE(run.read_until("%", 2));
    run.send(sig);
    int ended_by = sig;
    if (sig == SIGXFSZ) {
      EXPECT_TRUE(run.read_until("%", 4)) << "the run goes on";
      run.send(ended_by = SIGTERM);
    }
    const test::RunResult r = run.finish();
    EXPECT_EQ(r.signal, ended_by);
    std::map<std::string, Bytes> after = files_in(dir.path());
    if (sig == SIGKILL) {
      const auto hidden = std::find_if(after.begin(), after.end(), [](const auto& f) {
        return f.first.starts_with(".tavir-") && f.first.ends_with(".tmp");
      });
      if (hidden != after.end()) {
        EXPECT_EQ(hidden->second, done) << hidden->first;
        after.erase(hidden);
      }
    }
    EXPECT_EQ(after.size(), 2 * names.size());
    int old = 0;
    for (const std::string& name : names) {
      EXPECT_TRUE(after.count(name + ".bmp") != 0 && after.at(name + ".bmp") == src) << name;
      const auto target = after.find(name + ".dib");
      ASSERT_NE(target, after.end()) << name;
      EXPECT_TRUE(target->second == kOld || target->second == done) << name;
      old += target->second == kOld;
    }
    EXPECT_GT(old, 0) << "the run ended before the signal";
  }
}

// Temporary names that other runs left beside the targets (by a process of
// the same id: every run in a container is process 1) are passed by, and
// stay as they were.
TEST(Safety, LeftoverTemporaryNamesNeverBlockAReplacement) {
  const Bytes a = bmp(6, 4, 24, 14), b = bmp(4, 6, 8, 15);
  const Bytes stale = {'s', 't', 'a', 'l', 'e'};
  TempDir dir;
  test::write_file(dir / "a.bmp", a);
  test::write_file(dir / "b.bmp", b);
  test::write_file(dir / "a.dib", kOld);
  test::write_file(dir / "b.dib", kOld);
  std::map<std::string, Bytes> want = {
      {"a.bmp", a}, {"b.bmp", b}, {"a.dib", made("/21", a).target}, {"b.dib", made("/21", b).target}};
  test::RunOptions options;
  options.before_start = [&](int pid) {
    for (int n = 1; n <= 5; ++n) {
      const std::string name = ".tavir-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
      test::write_file(dir / name, stale);
      want[name] = stale;
    }
  };
  const test::RunResult r = test::run_binary(TAVIR_BINARY, {"/21", "*.bmp", "x"}, dir.path(), options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(files_in(dir.path()), want);
}

// A target larger than the file size limit (`ulimit -f`): the write fails,
// the run says so and ends with status 1, nothing half-made is left.
TEST(Safety, AFileSizeLimitIsAWriteErrorOfTheRun) {
  TempDir dir;
  const Bytes src = bmp(640, 480, 24, 15);  // 900 KB; the fragment's 360 KB do not fit in 200 000 bytes
  test::write_file(dir / "a.bmp", src);
  test::write_file(dir / "t.bmp", kOld);
  test::RunOptions limited;
  limited.file_size_limit = 200000;
  const test::RunResult r = test::run_binary(TAVIR_BINARY, {"^5", "a.bmp", "t.bmp", "400", "300"}, dir.path(), limited);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nAccess or Data error! 61 8\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "tavir: t.bmp: Access or Data error! 61 8 (File too large)\n");
  EXPECT_EQ(files_in(dir.path()), (std::map<std::string, Bytes>{{"a.bmp", src}, {"t.bmp", kOld}}));
}

// A full disk: a small tmpfs where the test may mount one (root).
TEST(Safety, AFullDiskLeavesTheOldTargetAndTheSpace) {
  TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  if (::geteuid() != 0 || ::mount("tavir-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here (FullDiskOnTheTestMachine covers the same)";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const Bytes big = bmp(600, 600, 24, 14);  // 1 MB: its half does not fit
  test::write_file(dir / "big.bmp", big);
  test::write_file(disk / "keep.bmp", kOld);
  struct statvfs before, after;
  ASSERT_EQ(::statvfs(disk.c_str(), &before), 0);
  const test::RunResult r = test::run_binary(TAVIR_BINARY, {"/21", "../big.bmp", "keep.bmp"}, disk);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Access or Data error! 61 "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(" (No space left on device)\n"), std::string::npos) << r.err;
  EXPECT_EQ(files_in(disk), (std::map<std::string, Bytes>{{"keep.bmp", kOld}}));
  ASSERT_EQ(::statvfs(disk.c_str(), &after), 0);
  EXPECT_EQ(after.f_bfree, before.f_bfree);
}

// The same on the test machine: a file service that reports a full disk
// after a given number of bytes written.
class FullDisk : public test::ForwardingFiles {
 public:
  FullDisk(FileSystem& host, std::size_t room) : ForwardingFiles(host), room_(room) {}
  int write(FileHandle h, const std::uint8_t* b, std::size_t n) override {
    if (n > room_) return 61;
    room_ -= n;
    return inner_.write(h, b, n);
  }

 private:
  std::size_t room_;
};

class FullDiskPlatform : public TestPlatform {
 public:
  explicit FullDiskPlatform(std::size_t room) : full(TestPlatform::files(), room) {}
  FullDisk full;
  FileSystem& files() override { return full; }
};

TEST(Safety, FullDiskOnTheTestMachine) {
  const Bytes src = bmp(40, 40, 24, 15);
  struct Room {
    std::size_t room;
    const char* line;
    const char* console;
  } rows[] = {
      {10, "/21 A.BMP KEEP.BMP", "\nAccess or Data error! 61 5\n"},     // not even the header
      {54 + 60 * 5, "/21 A.BMP KEEP.BMP", "\nAccess or Data error! 61 8\n"},  // some rows
      {54 + 1024 + 100, "- A.BMP KEEP.BMP", "\nAccess or Data error! 61 8\n"},
  };
  for (const Room& row : rows) {
    SCOPED_TRACE(row.room);
    FullDiskPlatform pc(row.room);
    test::write_file(pc.host_path("A.BMP"), src);
    test::write_file(pc.host_path("KEEP.BMP"), kOld);
    EXPECT_EQ(test::run_line(pc, row.line), 1);
    const std::string& console = pc.console();
    EXPECT_TRUE(console.size() >= std::strlen(row.console) &&
                console.substr(console.size() - std::strlen(row.console) + 1) == row.console + 1)
        << console;
    EXPECT_EQ(files_in(pc.host_path("")), (std::map<std::string, Bytes>{{"A.BMP", src}, {"KEEP.BMP", kOld}}));
  }
}

}  // namespace
}  // namespace tavir
