#include "platform/host/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/host/directory_cache.h"
#include "platform/host/dos_names.h"
#include "platform/text/dos_chars.h"

namespace tavir {
namespace {

// The status a file service of this thread returned last for a failure,
// and the errno behind it (0: a rule of the program's own), for
// error_reason. Per thread: each thread asks about its own calls.
struct LastFailure {
  int status = 0;
  int errno_value = 0;
};
thread_local LastFailure t_last;

int refused(int status, int errno_value) {
  t_last = {status, errno_value};
  return status;
}

// DOS find first / find next error numbers.
constexpr int kDosPathNotFound = 3;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidDrive = 15;
constexpr int kDosNoMoreFiles = 18;

// "NAME." is the DOS spelling of NAME: an empty extension.
std::string without_empty_extension(const std::string& c) {
  if (c.size() > 1 && c.back() == '.' && c.find('.') == c.size() - 1) return c.substr(0, c.size() - 1);
  return c;
}

bool bad_component(const std::string& c) {
  return c.size() > NAME_MAX || c.find_first_of(std::string("*?\0", 3)) != std::string::npos;
}

std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of("\\/", start);
    parts.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool is_other_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && path[0] != 'C' && path[0] != 'c';
}

// Writes all of `data` at `offset`; devices that cannot seek take a plain write.
int write_all(int fd, const std::uint8_t* data, std::size_t count, std::uint64_t offset) {
  while (count > 0) {
    ssize_t n = ::pwrite(fd, data, count, off_t(offset));
    if (n < 0 && errno == ESPIPE) n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return file_error_code(errno);
    }
    if (n == 0) return 61;
    data += n;
    count -= std::size_t(n);
    offset += std::uint64_t(n);
  }
  return 0;
}

// Read-only: a file this user may not write (only the host can tell: access
// lists, a read-only mount), or a regular file whose mode lets nobody write
// it, which is read-only for root too (chmod 444 protects a file from tavir
// as it did the DOS attribute).
bool read_only(const char* host, const struct stat& st) {
  if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    errno = EACCES;
    return true;
  }
  return ::faccessat(AT_FDCWD, host, W_OK, AT_EACCESS) != 0;
}

FindEntry entry_of(const std::filesystem::path& full, const host::NamedEntry& e) {
  FindEntry found;
  found.name = e.dos_name;
  found.host_name = e.host_name;
  struct stat st;
  if (::stat(full.c_str(), &st) != 0) {
    found.attr = kAttrSystem;  // a dangling or looping link
  } else {
    if (S_ISDIR(st.st_mode)) {
      found.attr = kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      found.attr = kAttrArchive;
      found.size = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size), 0xffffffffu));
    } else {
      found.attr = kAttrSystem;
    }
    if (read_only(full.c_str(), st)) found.attr |= kAttrReadOnly;
    std::tm t{};
    const std::time_t mtime = st.st_mtime;
    ::localtime_r(&mtime, &t);
    const host::CalendarTime when{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    found.time = host::dos_time_word(when);
    found.date = host::dos_date_word(when);
  }
  if (e.host_name.size() > 1 && e.host_name[0] == '.' && e.host_name != "..") found.attr |= kAttrHidden;
  return found;
}

// The new files create is making, where the signal handlers find them: a
// slot is claimed before its file is created and freed after the file has
// been renamed or removed. Only one target is open at a time; a few slots
// leave room.
constexpr int kUnfinishedSlots = 8;
char g_unfinished[kUnfinishedSlots][PATH_MAX];
volatile sig_atomic_t g_unfinished_used[kUnfinishedSlots] = {};

int claim_unfinished(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kUnfinishedSlots; ++i) {
    if (g_unfinished_used[i]) continue;
    std::memcpy(g_unfinished[i], path.c_str(), path.size() + 1);
    g_unfinished_used[i] = 1;
    return i;
  }
  return -1;
}

void release_unfinished(int slot) {
  if (slot >= 0) g_unfinished_used[slot] = 0;
}

std::uint64_t g_temp_counter = 0;
// The process id, asked once (a child made by fork asks again).
pid_t g_pid = 0;

void forget_pid() { g_pid = 0; }

pid_t process_id() {
  if (g_pid == 0) {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, forget_pid) == 0;
    (void)registered;
    g_pid = ::getpid();
  }
  return g_pid;
}

// The name of a new file beside a target: hidden, and the process's own.
std::filesystem::path temp_name_beside(const std::filesystem::path& target) {
  return target.parent_path() /
         (".tavir-" + std::to_string(process_id()) + "-" + std::to_string(++g_temp_counter) + ".tmp");
}

// 0 when the entry at `host` (existing or not) may take a new file: a
// missing name, a writable file or link in a writable directory, a device.
// `st` and `exists` describe the entry (followed through links).
int replace_check(const std::filesystem::path& host, struct stat& st, bool& exists) {
  exists = false;
  // The name itself first: nothing there (the usual new target) needs no
  // more calls.
  if (::lstat(host.c_str(), &st) != 0) return errno == ENOENT ? 0 : file_error_code(errno);
  if (S_ISLNK(st.st_mode)) {
    if (::stat(host.c_str(), &st) == 0) {
      exists = true;
    } else if (errno != ENOENT) {
      return file_error_code(errno);
    }
  } else {
    exists = true;
  }
  if (exists && S_ISCHR(st.st_mode)) return 0;
  // A directory, a FIFO, a socket.
  if (exists && !S_ISREG(st.st_mode)) return refused(75, S_ISDIR(st.st_mode) ? EISDIR : 0);
  // A read-only file is never replaced, as DOS refuses to delete one.
  if (exists && read_only(host.c_str(), st)) return refused(75, errno);
  // The name is there (a file, or a dangling link): the directory takes the
  // new file in its place.
  if (::faccessat(AT_FDCWD, host.parent_path().c_str(), W_OK, AT_EACCESS) != 0) return refused(75, errno);
  return 0;
}

// True when files without a name can be linked in by /proc/self/fd (asked
// once a process).
bool can_link_unnamed() {
  static const bool yes = ::access("/proc/self/fd", X_OK) == 0;
  return yes;
}

}  // namespace

void remove_unfinished_files() {
  for (int i = 0; i < kUnfinishedSlots; ++i)
    if (g_unfinished_used[i]) ::unlink(g_unfinished[i]);
}

namespace {

int status_of_errno(int errno_value) {
  switch (errno_value) {
    case ENOENT: return 53;
    case ENOTDIR:
    case ELOOP: return 76;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 61;
    case EEXIST: return 58;
    case ENAMETOOLONG:
    case EINVAL: return 64;
    case EBADF: return 52;
    case ENOMEM: return 7;
    default: return 75;  // EACCES, EPERM, EISDIR, EROFS, ETXTBSY, EIO, ...
  }
}

}  // namespace

int file_error_code(int errno_value) { return refused(status_of_errno(errno_value), errno_value); }

std::string HostFileSystem::error_reason(int status) const {
  if (t_last.status != status || t_last.errno_value == 0) return {};
  char buffer[256];
  return ::strerror_r(t_last.errno_value, buffer, sizeof buffer);
}

struct HostFileSystem::OpenFile {
  int fd = -1;
  bool readable = false;
  bool writable = false;
  // A file made by create: written as `temp`, renamed to `final` by close.
  std::filesystem::path temp;
  std::filesystem::path final;
  int slot = -1;  // its place among the unfinished files
  // A new name made by create as a file without a name (O_TMPFILE): close
  // links it under `final`; until then no name holds it, so a failure, a
  // signal or even SIGKILL leaves nothing behind.
  bool unnamed = false;
  // The host identity, once known (an open file keeps it).
  bool id_known = false;
  FileId id;
  std::uint64_t pos = 0;
  // The window: bytes [at, at + used) of the file; `dirty` when they are
  // writes not yet on the host, else a copy of what the file holds there.
  std::unique_ptr<std::uint8_t[]> window;
  std::uint64_t at = 0;
  std::size_t used = 0;
  bool dirty = false;

  std::uint8_t* buffer() {
    if (!window) window = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBytes);
    return window.get();
  }
  // Puts pending writes on the host; the window then stays as a read copy.
  // A failure drops them (they cannot be placed) and is returned.
  int flush() {
    if (!dirty) return 0;
    dirty = false;
    const int error = write_all(fd, window.get(), used, at);
    if (error != 0) used = 0;
    return error;
  }
};

HostFileSystem::HostFileSystem(std::filesystem::path root, std::vector<std::string> cwd)
    : root_(std::move(root)), cwd_(std::move(cwd)) {}

HostFileSystem::~HostFileSystem() {
  // A target still open was never finished: it goes, the old one stays.
  while (!files_.empty()) {
    const FileHandle handle = files_.begin()->first;
    if (files_.begin()->second->temp.empty() && !files_.begin()->second->unnamed) {
      close(handle);
    } else {
      discard(handle);
    }
  }
}

// The host entry a DOS name component stands for: the exact name, else the
// first case-insensitive match in byte order, else the entry with that alias;
// "NAME." (an empty extension) stands for NAME.
HostFileSystem::Match HostFileSystem::match_component(const std::filesystem::path& dir, bool is_root,
                                                      const std::string& component) const {
  // A directory already kept answers the exact name itself; any other is
  // asked on the host first, and read only when the name is not there.
  DirectoryCache::Lookup listing;
  if (dirs_.keeps(dir)) listing = dirs_.names(dir, is_root);
  if (listing.names != nullptr) {
    if (listing.names->contains(component)) return {0, component};
  } else {
    struct stat st;
    if (::lstat((dir / component).c_str(), &st) == 0) return {0, component};
    switch (errno) {
      case ENOENT: break;
      case EACCES: return {75, {}};
      case ENAMETOOLONG: return {64, {}};
      default: return {76, {}};
    }
  }
  if (const std::string bare = without_empty_extension(component); bare != component)
    return match_component(dir, is_root, bare);
  if (listing.names == nullptr) listing = dirs_.names(dir, is_root);
  if (listing.names == nullptr) return {};
  if (const std::string* host = listing.names->first_case_match(component)) return {0, *host};
  if (component.find('~') == std::string::npos) return {};  // aliases all hold a "~"
  if (const std::string* host = listing.names->host_of_dos(ascii_upper(component))) return {0, *host};
  return {};
}

HostFileSystem::Resolved HostFileSystem::resolve(std::string_view dos_path) const {
  Resolved out;
  if (is_other_drive(dos_path)) {
    out.error = refused(76, 0);
    return out;
  }
  if (dos_path.size() >= 2 && dos_path[1] == ':') dos_path.remove_prefix(2);
  std::vector<std::string> resolved;
  if (!dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/')) {
    dos_path.remove_prefix(1);
    // The current directory spelt in its DOS form (as split_path completes
    // every name) leads to the current directory: no need to look for it.
    if (cwd_dos_known_ && !cwd_dos_.empty() && dos_path.size() > cwd_dos_.size() &&
        (dos_path[cwd_dos_.size()] == '\\' || dos_path[cwd_dos_.size()] == '/') &&
        ascii_upper(dos_path.substr(0, cwd_dos_.size())) == cwd_dos_ &&
        dos_path.substr(0, cwd_dos_.size()).find('/') == std::string_view::npos) {
      dos_path.remove_prefix(cwd_dos_.size() + 1);
      resolved = cwd_;
    }
  } else {
    resolved = cwd_;
  }
  const std::vector<std::string> parts = split_components(dos_path);
  std::filesystem::path dir = root_;
  for (const std::string& c : resolved) dir /= c;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& c = parts[i];
    const bool last = i + 1 == parts.size();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!resolved.empty()) {
        resolved.pop_back();
        dir = dir.parent_path();
      }
      continue;
    }
    if (bad_component(c)) {
      out.error = refused(last ? 64 : 76, 0);
      return out;
    }
    const Match m = match_component(dir, resolved.empty(), c);
    if (m.error != 0) {
      out.error = m.error;
      return out;
    }
    if (m.host.empty()) {
      if (!last) {
        out.error = refused(76, ENOENT);
        return out;
      }
      out.host = dir / without_empty_extension(c);
      out.depth = resolved.size() + 1;
      return out;
    }
    dir /= m.host;
    resolved.push_back(m.host);
    if (last) break;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
      out.error = errno == EACCES ? refused(75, EACCES) : refused(76, errno);
      return out;
    }
    if (!S_ISDIR(st.st_mode)) {
      out.error = refused(76, ENOTDIR);
      return out;
    }
  }
  out.host = dir;
  out.exists = true;
  out.depth = resolved.size();
  return out;
}

std::string HostFileSystem::host_name(std::string_view dos_path) const {
  if (is_other_drive(dos_path)) return std::string(dos_path);
  if (dos_path.size() >= 2 && dos_path[1] == ':') dos_path.remove_prefix(2);
  std::vector<std::string> resolved;
  if (!dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/')) {
    dos_path.remove_prefix(1);
  } else {
    resolved = cwd_;
  }
  bool on_host = true;  // every component so far names a host entry
  for (const std::string& c : split_components(dos_path)) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    std::string name = c;
    if (on_host && !bad_component(c)) {
      std::filesystem::path dir = root_;
      for (const std::string& r : resolved) dir /= r;
      const Match m = match_component(dir, resolved.empty(), c);
      if (m.error == 0 && !m.host.empty()) {
        name = m.host;
      } else {
        on_host = false;
      }
    } else {
      on_host = false;
    }
    resolved.push_back(std::move(name));
  }
  const bool below_cwd = resolved.size() > cwd_.size() && std::equal(cwd_.begin(), cwd_.end(), resolved.begin());
  std::string out;
  for (std::size_t i = below_cwd ? cwd_.size() : 0; i < resolved.size(); ++i) {
    if (!out.empty()) out += '/';
    out += resolved[i];
  }
  return below_cwd ? out : (root_ / out).string();
}

HostFileSystem::OpenFile* HostFileSystem::file(FileHandle handle) {
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : it->second.get();
}

FileHandle HostFileSystem::add(int fd, bool readable, bool writable) {
  auto f = std::make_unique<OpenFile>();
  f->fd = fd;
  f->readable = readable;
  f->writable = writable;
  const FileHandle handle = next_handle_++;
  files_[handle] = std::move(f);
  return handle;
}

int HostFileSystem::open(std::string_view dos_path, OpenMode mode, FileHandle& handle) {
  handle = kNoFile;
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  if (!r.exists) return 53;
  const int access = mode == OpenMode::read ? O_RDONLY : mode == OpenMode::write ? O_WRONLY : O_RDWR;
  // Non-blocking, so that a FIFO without a writer cannot hang the open.
  const int fd = ::open(r.host.c_str(), access | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return file_error_code(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Directories, pipes and devices are not files the program can read.
    ::close(fd);
    return refused(75, S_ISDIR(st.st_mode) ? EISDIR : 0);
  }
  // A regular file ignores O_NONBLOCK: it may stay set.
  handle = add(fd, mode != OpenMode::write, mode != OpenMode::read);
  OpenFile* f = file(handle);
  f->id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  f->id_known = true;
  return 0;
}

int HostFileSystem::may_replace(std::string_view dos_path) {
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  struct stat st;
  bool exists = false;
  const int error = replace_check(r.host, st, exists);
  // create in the same step takes this answer: a file replaced is in any
  // case only replaced when the new one is complete.
  passed_ = {};
  if (error == 0 && dirs_.step() != 0) passed_ = {dirs_.step(), r.host, st, exists};
  return error;
}

int HostFileSystem::create(std::string_view dos_path, FileHandle& handle) {
  handle = kNoFile;
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  struct stat st;
  bool exists = false;
  if (passed_.step != 0 && passed_.step == dirs_.step() && passed_.host == r.host) {
    st = passed_.st;
    exists = passed_.exists;
  } else if (int e = replace_check(r.host, st, exists); e != 0) {
    return e;
  }
  passed_ = {};
  if (exists && S_ISCHR(st.st_mode)) {
    // A device (/dev/null, a terminal) is written in place, as on DOS.
    const int fd = ::open(r.host.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return file_error_code(errno);
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode)) {
      ::close(fd);
      return refused(75, 0);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle = add(fd, false, true);
    return 0;
  }
  if (!exists && can_link_unnamed()) {
    // A new name: the file is made without a name in the directory (where
    // the host can) and gets its name when complete.
    const int fd = ::open(r.host.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle = add(fd, true, true);
      OpenFile* f = file(handle);
      f->final = r.host;
      f->unnamed = true;
      return 0;
    }
    // Not on this file system: a named new file, as for a replacement.
  }
  const std::filesystem::path temp = temp_name_beside(r.host);
  const int slot = claim_unfinished(temp.string());
  // Open for reading too, as DOS creates. A new name gets the mode the
  // umask leaves of 0666 from the host itself; a replacement is kept to the
  // owner until it has the old file's mode.
  const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
  if (fd < 0) {
    const int error = file_error_code(errno);
    release_unfinished(slot);
    return error;
  }
  if (exists) {
    // The replacement keeps the old file's owner (where the host lets us)
    // and mode.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not the owner: the new file is ours.
    }
    ::fchmod(fd, st.st_mode & 07777);
  }
  handle = add(fd, true, true);
  OpenFile* f = file(handle);
  f->temp = temp;
  f->final = r.host;
  f->slot = slot;
  dirs_.added(temp.parent_path(), temp.filename());
  return 0;
}

// Gives a complete file made without a name its name. A name taken by
// someone else meanwhile is replaced as an old target is: through a named
// new file beside it, renamed by close.
int HostFileSystem::link_unnamed(OpenFile& f) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", f.fd);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, f.final.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    dirs_.added(f.final.parent_path(), f.final.filename());
    return 0;
  }
  if (errno != EEXIST) return file_error_code(errno);
  const std::filesystem::path temp = temp_name_beside(f.final);
  const int slot = claim_unfinished(temp.string());
  if (::linkat(AT_FDCWD, self, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    release_unfinished(slot);
    return file_error_code(errno);
  }
  dirs_.added(temp.parent_path(), temp.filename());
  f.temp = temp;
  f.slot = slot;
  return 0;
}

int HostFileSystem::close(FileHandle handle) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  int error = f->flush();
  if (f->unnamed && error == 0) error = link_unnamed(*f);
  if (::close(f->fd) != 0 && error == 0 && errno != EINTR) error = file_error_code(errno);
  if (!f->temp.empty()) {
    // The new file takes the name only when all of it is there.
    if (error == 0 && ::rename(f->temp.c_str(), f->final.c_str()) != 0) error = file_error_code(errno);
    if (error != 0) {
      ::unlink(f->temp.c_str());
      dirs_.removed(f->temp.parent_path(), f->temp.filename());
    } else {
      dirs_.renamed(f->temp.parent_path(), f->temp.filename(), f->final.parent_path(), f->final.filename());
    }
    release_unfinished(f->slot);
  }
  files_.erase(handle);
  return error;
}

int HostFileSystem::discard(FileHandle handle) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (f->temp.empty() && !f->unnamed) f->flush();  // a device takes what it was given
  ::close(f->fd);
  if (!f->temp.empty()) {
    ::unlink(f->temp.c_str());
    dirs_.removed(f->temp.parent_path(), f->temp.filename());
    release_unfinished(f->slot);
  }
  files_.erase(handle);
  return 0;
}

int HostFileSystem::read(FileHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (!f->readable) return 54;
  if (int e = f->flush(); e != 0) return e;
  while (got < count) {
    const std::size_t wanted = count - got;
    if (f->pos >= f->at && f->pos < f->at + f->used) {
      const std::size_t n = std::min<std::size_t>(wanted, std::size_t(f->at + f->used - f->pos));
      std::memcpy(buffer + got, f->buffer() + (f->pos - f->at), n);
      got += n;
      f->pos += n;
      continue;
    }
    if (wanted >= kBufferBytes) {
      const ssize_t n = ::pread(f->fd, buffer + got, wanted, off_t(f->pos));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return file_error_code(errno);
      if (n == 0) break;
      got += std::size_t(n);
      f->pos += std::uint64_t(n);
      continue;
    }
    // A reader moving backwards gets a window that ends with its request.
    std::uint64_t start = f->pos;
    if (f->used > 0 && f->pos < f->at) {
      const std::uint64_t end = f->pos + wanted;
      start = end > kBufferBytes ? end - kBufferBytes : 0;
    }
    const ssize_t n = ::pread(f->fd, f->buffer(), kBufferBytes, off_t(start));
    if (n < 0 && errno == EINTR) continue;
    f->used = 0;
    if (n < 0) return file_error_code(errno);
    f->at = start;
    f->used = std::size_t(n);
    if (f->pos >= f->at + f->used) break;  // the end of the file
  }
  return 0;
}

int HostFileSystem::write(FileHandle handle, const std::uint8_t* buffer, std::size_t count) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (!f->writable) return 54;
  if (f->dirty && f->at + f->used != f->pos) {
    if (int e = f->flush(); e != 0) return e;
  }
  if (!f->dirty) {  // the read copy gives way to new writes
    f->at = f->pos;
    f->used = 0;
  }
  while (count > 0) {
    if (f->used == 0 && count >= kBufferBytes) {
      if (int e = write_all(f->fd, buffer, count, f->pos); e != 0) return e;
      f->pos += count;
      f->at = f->pos;
      return 0;
    }
    const std::size_t n = std::min(count, kBufferBytes - f->used);
    std::memcpy(f->buffer() + f->used, buffer, n);
    f->used += n;
    f->dirty = true;
    f->pos += n;
    buffer += n;
    count -= n;
    if (f->used == kBufferBytes) {
      if (int e = f->flush(); e != 0) return e;
      f->at = f->pos;
      f->used = 0;
    }
  }
  return 0;
}

int HostFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (offset > std::uint64_t(INT64_MAX)) return 63;
  if (f->dirty && offset != f->at + f->used) {
    if (int e = f->flush(); e != 0) return e;
  }
  f->pos = offset;
  return 0;
}

int HostFileSystem::length(FileHandle handle, std::uint64_t& bytes) {
  bytes = 0;
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (int e = f->flush(); e != 0) return e;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return file_error_code(errno);
  bytes = std::uint64_t(st.st_size);
  return 0;
}

int HostFileSystem::remove(std::string_view dos_path) {
  passed_ = {};
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  if (!r.exists) return 53;
  struct stat st;
  if (::lstat(r.host.c_str(), &st) != 0) return file_error_code(errno);
  // Only files are ever deleted. A character device (/dev/null, a terminal)
  // stays what it is, as DOS devices do, and is written to in place.
  if (S_ISCHR(st.st_mode)) return 0;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return refused(75, S_ISDIR(st.st_mode) ? EISDIR : 0);
  if (::unlink(r.host.c_str()) != 0) return file_error_code(errno);
  dirs_.removed(r.host.parent_path(), r.host.filename());
  return 0;
}

int HostFileSystem::rename(std::string_view from, std::string_view to) {
  passed_ = {};
  const Resolved a = resolve(from);
  if (a.error != 0) return a.error;
  if (!a.exists) return 53;
  const Resolved b = resolve(to);
  if (b.error != 0) return b.error;
  if (b.exists) return 58;
  if (::rename(a.host.c_str(), b.host.c_str()) != 0) return file_error_code(errno);
  dirs_.renamed(a.host.parent_path(), a.host.filename(), b.host.parent_path(), b.host.filename());
  return 0;
}

int HostFileSystem::dos_form(std::string_view path, std::string& dos) const {
  dos.clear();
  std::vector<std::string> resolved;
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
    path.remove_prefix(1);
    dos = "\\";
  } else {
    resolved = cwd_;
  }
  std::filesystem::path dir = root_;
  for (const std::string& c : resolved) dir /= c;
  const std::vector<std::string> parts = split_components(path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& c = parts[i];
    const bool last = i + 1 == parts.size();
    if (i > 0) dos += '\\';
    if (c.empty() || c == "." || c == "..") {
      if (c == ".." && !resolved.empty()) {
        resolved.pop_back();
        dir = dir.parent_path();
      }
      dos += c;
      continue;
    }
    const Match m = bad_component(c) ? Match{} : match_component(dir, resolved.empty(), c);
    if (m.error != 0) return m.error;
    if (m.host.empty()) {
      if (!last) return 76;
      dos += c;  // a mask, or a name still to be made
      return 0;
    }
    std::string name = ascii_upper(m.host);
    const DirectoryCache::Lookup listing = dirs_.names(dir, resolved.empty());
    if (listing.names != nullptr && listing.names->contains(m.host)) name = listing.names->dos_name_of(m.host);
    dos += name;
    dir /= m.host;
    resolved.push_back(m.host);
  }
  return 0;
}

int HostFileSystem::identify(std::string_view dos_path, FileId& id) {
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  if (!r.exists) return 53;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return file_error_code(errno);
  id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  return 0;
}

int HostFileSystem::identify(FileHandle handle, FileId& id) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (!f->id_known) {
    struct stat st;
    if (::fstat(f->fd, &st) != 0) return file_error_code(errno);
    f->id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    f->id_known = true;
  }
  id = f->id;
  return 0;
}

int HostFileSystem::find_first(std::string_view pattern, std::uint8_t search_attr, FindState& state,
                               FindEntry& entry) {
  state = FindState{};
  if (is_other_drive(pattern)) return kDosInvalidDrive;
  std::size_t cut = pattern.find_last_of("\\/");
  cut = cut != std::string_view::npos ? cut + 1 : (pattern.size() >= 2 && pattern[1] == ':') ? 2 : 0;
  const std::string_view dir_part = pattern.substr(0, cut);
  const std::string name_part(pattern.substr(cut));
  const Resolved r = resolve(dir_part.empty() ? std::string_view(".") : dir_part);
  if (r.error == 75) return kDosAccessDenied;
  if (r.error != 0 || !r.exists) return kDosPathNotFound;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
  if (name_part.empty()) return kDosNoMoreFiles;
  const bool is_root = r.depth == 0;

  // A name without wild cards finds the entry it opens (so a long host name
  // typed in full is found); otherwise the 8.3 pattern rules apply.
  const bool exact = name_part.find_first_of("*?") == std::string::npos && name_part != "." && name_part != "..";
  const Match m = exact ? match_component(r.host, is_root, name_part) : Match{};
  const DirectoryCache::Lookup listing = dirs_.names(r.host, is_root);
  if (listing.names == nullptr)
    return listing.error == EACCES || listing.error == EPERM ? kDosAccessDenied : kDosPathNotFound;
  std::vector<host::NamedEntry> chosen;
  if (!m.host.empty()) {
    if (std::string dos = listing.names->dos_name_of(m.host); !dos.empty()) chosen.push_back({m.host, std::move(dos)});
  }
  if (chosen.empty()) {
    for (const host::DirectoryNames::Entry& e : listing.names->entries())
      if (e.present && host::wildcard_match(name_part, e.dos_name)) chosen.push_back({e.host_name, e.dos_name});
  }

  for (const host::NamedEntry& e : chosen) {
    FindEntry found = entry_of(r.host / e.host_name, e);
    const std::uint8_t special = found.attr & (kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume);
    if ((special & ~search_attr) != 0) continue;
    state.matches.push_back(std::move(found));
  }
  std::sort(state.matches.begin(), state.matches.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  if (state.matches.empty()) return kDosNoMoreFiles;
  return find_next(state, entry);
}

int HostFileSystem::find_next(FindState& state, FindEntry& entry) {
  if (state.next >= state.matches.size()) return kDosNoMoreFiles;
  entry = state.matches[state.next++];
  return 0;
}

int HostFileSystem::current_directory(int drive, std::string& directory) {
  directory.clear();
  if (drive != 0 && drive != 3) return kDosInvalidDrive;
  if (cwd_dos_known_) {
    directory = cwd_dos_;
    return 0;
  }
  std::filesystem::path dir = root_;
  for (std::size_t i = 0; i < cwd_.size(); ++i) {
    std::string dos = ascii_upper(cwd_[i]);
    const DirectoryCache::Lookup listing = dirs_.names(dir, i == 0);
    if (listing.names != nullptr && listing.names->contains(cwd_[i])) dos = listing.names->dos_name_of(cwd_[i]);
    if (!directory.empty()) directory += '\\';
    directory += dos;
    dir /= cwd_[i];
  }
  cwd_dos_ = directory;
  cwd_dos_known_ = true;
  return 0;
}

}  // namespace tavir
