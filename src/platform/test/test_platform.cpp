/*
 * Backs the program with a throwaway directory tree, a scripted input queue and an in-memory
 * screen. Construction makes the directory, then the file system over it, then the current
 * directory, since each step uses the one before. Polling latches whether graphics have been
 * shown, and echoed text depends on that latch.
 */
#include "platform/test/test_platform.h"

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/host/host_fs.h"

namespace tavir {
namespace {

// Empty parts are dropped, so "\IMG\\NEW" gives IMG and NEW, and "" gives no parts, which means
// the root.
std::vector<std::string> split_dos_directory(const std::string& dos) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < dos.size()) {
    std::size_t end = dos.find('\\', start);
    if (end == std::string::npos) end = dos.size();
    if (end > start) out.push_back(dos.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

TestPlatform::TestPlatform() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavir-test-XXXXXX").string();
  // mkdtemp overwrites the X's in the buffer, so tmpl holds the real name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  root_ = tmpl;
  files_ = std::make_unique<HostFileSystem>(root_, std::vector<std::string>{});
  set_current_directory("WORK");
  mouse_.set_installed(true);
}

TestPlatform::~TestPlatform() {
  // The file system goes before the directory it serves. Owner rights are then restored on the
  // root, so one made read-only can still be emptied; the error_code overloads report failures
  // without throwing.
  files_.reset();
  std::error_code ignored;
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TestPlatform::host_path(const std::string& relative) const { return cwd_host_ / relative; }

// The host path and the file system's own current directory must change together, or host_path()
// would name files elsewhere.
void TestPlatform::set_current_directory(const std::string& dos_directory) {
  const std::vector<std::string> parts = split_dos_directory(dos_directory);
  cwd_host_ = root_;
  for (const std::string& p : parts) cwd_host_ /= p;
  std::filesystem::create_directories(cwd_host_);
  files_->set_current_directory(parts);
}

FileSystem& TestPlatform::files() { return *files_; }

std::string TestPlatform::host_name(std::string_view dos_path) { return files_->host_name(dos_path); }

void TestPlatform::push_keys(const std::string& keys) {
  for (char c : keys) keys_.push_back({std::string(1, c)});
}

std::string TestPlatform::poll_key() {
  watch_screen();
  if (keys_.empty()) return {};
  ScriptedInput input = std::move(keys_.front());
  keys_.pop_front();
  // A mouse event carries an empty key, so the caller sees the same "" as for an empty queue.
  if (input.mouse) {
    mouse_.move_to(input.x, input.y);
    mouse_.set_buttons(input.buttons);
  }
  return std::move(input.key);
}

void TestPlatform::echo(std::string_view text) {
  if (shown_ && !vga_.graphics()) vga_.teletype(text);
}

void TestPlatform::clear_screen() {
  console_ += '\f';
  if (shown_ && !vga_.graphics()) vga_.clear_page(vga_.visible_page());
}

// The blink of a text cursor: about 0.27 s on, 0.27 s off.
bool TestPlatform::cursor_blink_on() const { return std::fmod(clock_, 0.534) < 0.267; }

TestPlatform::Screenshot TestPlatform::screenshot() const {
  Screenshot shot;
  vga_.render(shot.pixels, shot.width, shot.height, cursor_blink_on());
  mouse_.draw_pointer(vga_, shot.pixels, shot.width, shot.height);
  return shot;
}

std::string TestPlatform::text_row(int row0) const {
  std::string row;
  for (int col = 0; col < 80; ++col) row += char(vga_.cell(vga_.visible_page(), row0, col) & 0xff);
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

bool TestPlatform::take_hot_key() {
  watch_screen();
  const bool pressed = hot_key_;
  hot_key_ = false;
  return pressed;
}

}  // namespace tavir
