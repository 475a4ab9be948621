#include "platform/host/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host/dos_names.h"
#include "platform/text/dos_chars.h"

namespace tavir {
namespace {

// DOS find first / find next error numbers.
constexpr int kDosPathNotFound = 3;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidDrive = 15;
constexpr int kDosNoMoreFiles = 18;

struct Listing {
  int error = 0;  // errno of opendir
  std::vector<std::string> names;
};

// The host names of a directory, with "." and ".." except at the root of C:
// (as DOS lists them).
Listing list_directory(const std::filesystem::path& dir, bool is_root) {
  Listing out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    out.error = errno;
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (is_root && (name == "." || name == "..")) continue;
    out.names.push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(out.names.begin(), out.names.end());
  return out;
}

struct Match {
  int error = 0;
  std::string host;  // "" when nothing matches
};

// The host entry a DOS name component stands for: the exact name, else the
// first case-insensitive match in byte order, else the entry with that alias.
Match match_component(const std::filesystem::path& dir, bool is_root, const std::string& component) {
  struct stat st;
  if (::lstat((dir / component).c_str(), &st) == 0) return {0, component};
  switch (errno) {
    case ENOENT: break;
    case EACCES: return {75, {}};
    case ENAMETOOLONG: return {64, {}};
    default: return {76, {}};
  }
  const Listing listing = list_directory(dir, is_root);
  const std::string wanted = ascii_upper(component);
  for (const std::string& name : listing.names)
    if (ascii_upper(name) == wanted) return {0, name};
  if (wanted.find('~') == std::string::npos) return {};  // aliases all hold a "~"
  for (const host::NamedEntry& e : host::assign_dos_names(listing.names))
    if (e.dos_name == wanted) return {0, e.host_name};
  return {};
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

FindEntry entry_of(const std::filesystem::path& full, const host::NamedEntry& e) {
  FindEntry found;
  found.name = e.dos_name;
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
    if (::faccessat(AT_FDCWD, full.c_str(), W_OK, AT_EACCESS) != 0) found.attr |= kAttrReadOnly;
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

}  // namespace

int file_error_code(int errno_value) {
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

struct HostFileSystem::OpenFile {
  int fd = -1;
  bool readable = false;
  bool writable = false;
  std::uint64_t pos = 0;
  // The window: bytes [at, at + used) of the file; `dirty` when they are
  // writes not yet on the host, else a copy of what the file holds there.
  std::unique_ptr<std::uint8_t[]> window;
  std::uint64_t at = 0;
  std::size_t used = 0;
  bool dirty = false;

  std::uint8_t* buffer() {
    if (!window) window = std::make_unique<std::uint8_t[]>(kBufferBytes);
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
  for (auto& [handle, f] : files_) {
    f->flush();
    ::close(f->fd);
  }
}

HostFileSystem::Resolved HostFileSystem::resolve(std::string_view dos_path) const {
  Resolved out;
  if (is_other_drive(dos_path)) {
    out.error = 76;
    return out;
  }
  if (dos_path.size() >= 2 && dos_path[1] == ':') dos_path.remove_prefix(2);
  std::vector<std::string> resolved;
  if (!dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/')) {
    dos_path.remove_prefix(1);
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
      out.error = last ? 64 : 76;
      return out;
    }
    const Match m = match_component(dir, resolved.empty(), c);
    if (m.error != 0) {
      out.error = m.error;
      return out;
    }
    if (m.host.empty()) {
      if (!last) {
        out.error = 76;
        return out;
      }
      out.host = dir / c;
      out.depth = resolved.size() + 1;
      return out;
    }
    dir /= m.host;
    resolved.push_back(m.host);
    if (last) break;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
      out.error = errno == EACCES ? 75 : 76;
      return out;
    }
    if (!S_ISDIR(st.st_mode)) {
      out.error = 76;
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
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Directories, pipes and devices are not files the program can read.
    ::close(fd);
    return 75;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle = add(fd, mode != OpenMode::write, mode != OpenMode::read);
  return 0;
}

int HostFileSystem::create(std::string_view dos_path, FileHandle& handle) {
  handle = kNoFile;
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  // Open for reading too, as DOS creates; a file that may only be written
  // is still replaced.
  constexpr int kFlags = O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
  bool readable = true;
  int fd = ::open(r.host.c_str(), O_RDWR | kFlags, 0666);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(r.host.c_str(), O_WRONLY | kFlags, 0666);
  }
  if (fd < 0) return file_error_code(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    // A FIFO or socket would block or swallow the image.
    ::close(fd);
    return 75;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle = add(fd, readable, true);
  return 0;
}

int HostFileSystem::close(FileHandle handle) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  int error = f->flush();
  if (::close(f->fd) != 0 && error == 0 && errno != EINTR) error = file_error_code(errno);
  files_.erase(handle);
  return error;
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
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  if (!r.exists) return 53;
  struct stat st;
  if (::lstat(r.host.c_str(), &st) != 0) return file_error_code(errno);
  // Only files are ever deleted. A character device (/dev/null, a terminal)
  // stays what it is, as DOS devices do, and is written to in place.
  if (S_ISCHR(st.st_mode)) return 0;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return 75;
  if (::unlink(r.host.c_str()) != 0) return file_error_code(errno);
  return 0;
}

int HostFileSystem::rename(std::string_view from, std::string_view to) {
  const Resolved a = resolve(from);
  if (a.error != 0) return a.error;
  if (!a.exists) return 53;
  const Resolved b = resolve(to);
  if (b.error != 0) return b.error;
  if (b.exists) return 58;
  if (::rename(a.host.c_str(), b.host.c_str()) != 0) return file_error_code(errno);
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
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return file_error_code(errno);
  id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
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
  const Listing listing = list_directory(r.host, is_root);
  if (listing.error != 0) return listing.error == EACCES || listing.error == EPERM ? kDosAccessDenied : kDosPathNotFound;
  const std::vector<host::NamedEntry> named = host::assign_dos_names(listing.names);

  // A name without wild cards finds the entry it opens (so a long host name
  // typed in full is found); otherwise the 8.3 pattern rules apply.
  std::vector<const host::NamedEntry*> chosen;
  if (name_part.find_first_of("*?") == std::string::npos && name_part != "." && name_part != "..") {
    const Match m = match_component(r.host, is_root, name_part);
    for (const host::NamedEntry& e : named)
      if (!m.host.empty() && e.host_name == m.host) chosen.push_back(&e);
  }
  if (chosen.empty())
    for (const host::NamedEntry& e : named)
      if (host::wildcard_match(name_part, e.dos_name)) chosen.push_back(&e);

  for (const host::NamedEntry* e : chosen) {
    FindEntry found = entry_of(r.host / e->host_name, *e);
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
    const Listing listing = list_directory(dir, i == 0);
    std::string dos = ascii_upper(cwd_[i]);
    for (const host::NamedEntry& e : host::assign_dos_names(listing.names))
      if (e.host_name == cwd_[i]) dos = e.dos_name;
    if (!directory.empty()) directory += '\\';
    directory += dos;
    dir /= cwd_[i];
  }
  cwd_dos_ = directory;
  cwd_dos_known_ = true;
  return 0;
}

}  // namespace tavir
