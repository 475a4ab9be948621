#include "platform/host/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host/dos_names.h"

namespace tavir {
namespace {

// 64 KiB a file: large enough that a row costs no system call, small enough
// that the sixteen members of a mix stay in the cache together.
constexpr std::size_t kBufferBytes = 64 * 1024;

int code_of(int err) {
  switch (err) {
    case ENOENT: return 53;
    case ENOTDIR: return 76;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return 75;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 61;
    case EEXIST: return 58;
    case ENAMETOOLONG:
    case EINVAL: return 64;
    default: return 75;
  }
}

struct Listing {
  int error = 0;  // errno of opendir
  std::vector<host::NamedEntry> entries;
};

Listing list_directory(const std::filesystem::path& dir, bool is_root) {
  Listing out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    out.error = errno;
    return out;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (is_root && (name == "." || name == "..")) continue;
    names.push_back(std::move(name));
  }
  ::closedir(d);
  out.entries = host::assign_dos_names(std::move(names));
  return out;
}

// The host entry a DOS name component stands for, or "".
std::string match_component(const std::filesystem::path& dir, bool is_root, const std::string& component) {
  if (component == "." || component == "..") return component;
  struct stat st;
  if (::lstat((dir / component).c_str(), &st) == 0) return component;  // exact match first
  const Listing listing = list_directory(dir, is_root);
  const std::string wanted = host::upper(component);
  for (const auto& e : listing.entries)
    if (host::upper(e.host_name) == wanted) return e.host_name;
  for (const auto& e : listing.entries)
    if (e.dos_name == wanted) return e.host_name;
  return {};
}

bool bad_component(const std::string& c) {
  if (c.find('/') != std::string::npos || c.find('\0') != std::string::npos) return true;
  return c.find('*') != std::string::npos || c.find('?') != std::string::npos;
}

std::uint16_t dos_time(const std::tm& t) { return std::uint16_t(t.tm_hour * 2048 + t.tm_min * 32 + t.tm_sec / 2); }
std::uint16_t dos_date(const std::tm& t) {
  const int year = std::clamp(t.tm_year + 1900, 1980, 2107);
  return std::uint16_t((year - 1980) * 512 + (t.tm_mon + 1) * 32 + t.tm_mday);
}

}  // namespace

struct HostFileSystem::OpenFile {
  int fd = -1;
  bool writable = false;
  std::uint64_t pos = 0;
  // Read window: bytes [read_at, read_at + read_buf.size()) of the file.
  std::vector<std::uint8_t> read_buf;
  std::uint64_t read_at = 0;
  // Pending writes: bytes starting at write_at.
  std::vector<std::uint8_t> write_buf;
  std::uint64_t write_at = 0;
};

HostFileSystem::HostFileSystem(std::filesystem::path root, std::vector<std::string> cwd)
    : root_(std::move(root)), cwd_(std::move(cwd)) {}

HostFileSystem::~HostFileSystem() {
  for (auto& [handle, f] : files_) {
    flush(*f);
    ::close(f->fd);
  }
}

HostFileSystem::Resolved HostFileSystem::resolve(std::string_view dos_path) const {
  Resolved out;
  std::string path(dos_path);
  std::vector<std::string> parts;
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] != 'C' && path[0] != 'c') {
      out.error = 76;
      return out;
    }
    path = path.substr(2);
  }
  std::vector<std::string> components;
  if (!path.empty() && path[0] == '\\') {
    path = path.substr(1);
  } else {
    components = cwd_;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('\\', start);
    parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The host directory of the components so far, re-resolved as we go.
  std::filesystem::path dir = root_;
  std::vector<std::string> resolved;
  for (const std::string& c : components) {
    dir /= c;
    resolved.push_back(c);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& c = parts[i];
    const bool last = i + 1 == parts.size();
    if (c.empty() || c == ".") {
      if (last) {
        out.host = dir;
        out.exists = true;
        return out;
      }
      continue;
    }
    if (c == "..") {
      if (!resolved.empty()) {
        resolved.pop_back();
        dir = dir.parent_path();
      }
      if (last) {
        out.host = dir;
        out.exists = true;
      }
      continue;
    }
    if (bad_component(c)) {
      out.error = last ? 64 : 76;
      return out;
    }
    const std::string host = match_component(dir, resolved.empty(), c);
    if (host.empty()) {
      if (!last) {
        out.error = 76;
        return out;
      }
      out.host = dir / c;
      return out;
    }
    dir /= host;
    resolved.push_back(host);
    if (last) {
      out.host = dir;
      out.exists = true;
      return out;
    }
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      out.error = 76;
      return out;
    }
  }
  out.host = dir;
  out.exists = true;
  return out;
}

HostFileSystem::OpenFile* HostFileSystem::file(FileHandle handle) {
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : it->second.get();
}

int HostFileSystem::flush(OpenFile& f) {
  std::size_t done = 0;
  while (done < f.write_buf.size()) {
    ssize_t n = ::pwrite(f.fd, f.write_buf.data() + done, f.write_buf.size() - done, off_t(f.write_at + done));
    if (n < 0 && errno == ESPIPE) n = ::write(f.fd, f.write_buf.data() + done, f.write_buf.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      f.write_buf.clear();
      return code_of(err);
    }
    done += std::size_t(n);
  }
  f.write_buf.clear();
  return 0;
}

int HostFileSystem::open(std::string_view dos_path, OpenMode mode, FileHandle& handle) {
  handle = kNoFile;
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  if (!r.exists) return 53;
  const int flags = mode == OpenMode::read ? O_RDONLY : mode == OpenMode::write ? O_WRONLY : O_RDWR;
  const int fd = ::open(r.host.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return code_of(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Directories, pipes and devices are not files the program can read.
    ::close(fd);
    return 75;
  }
  ::fcntl(fd, F_SETFL, flags | O_CLOEXEC);
  auto f = std::make_unique<OpenFile>();
  f->fd = fd;
  f->writable = mode != OpenMode::read;
  handle = next_handle_++;
  files_[handle] = std::move(f);
  return 0;
}

int HostFileSystem::create(std::string_view dos_path, FileHandle& handle) {
  handle = kNoFile;
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  // Non-blocking, so that a pipe without a reader fails instead of hanging.
  const int fd = ::open(r.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return code_of(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    ::close(fd);  // never write over a disk device, a pipe or a socket
    return 75;
  }
  ::fcntl(fd, F_SETFL, O_WRONLY);
  auto f = std::make_unique<OpenFile>();
  f->fd = fd;
  f->writable = true;
  handle = next_handle_++;
  files_[handle] = std::move(f);
  return 0;
}

int HostFileSystem::close(FileHandle handle) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  int error = flush(*f);
  if (::close(f->fd) != 0 && error == 0 && errno != EINTR) error = code_of(errno);
  files_.erase(handle);
  return error;
}

int HostFileSystem::read(FileHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (!f->write_buf.empty()) {
    if (int e = flush(*f); e != 0) return e;
    f->read_buf.clear();
  }
  while (got < count) {
    const std::uint64_t window_end = f->read_at + f->read_buf.size();
    if (f->pos >= f->read_at && f->pos < window_end) {
      const std::size_t n = std::min<std::size_t>(count - got, std::size_t(window_end - f->pos));
      std::memcpy(buffer + got, f->read_buf.data() + (f->pos - f->read_at), n);
      got += n;
      f->pos += n;
      continue;
    }
    if (count - got >= kBufferBytes) {
      const ssize_t n = ::pread(f->fd, buffer + got, count - got, off_t(f->pos));
      if (n < 0) {
        if (errno == EINTR) continue;
        return code_of(errno);
      }
      if (n == 0) break;
      got += std::size_t(n);
      f->pos += std::uint64_t(n);
      continue;
    }
    f->read_buf.resize(kBufferBytes);
    const ssize_t n = ::pread(f->fd, f->read_buf.data(), kBufferBytes, off_t(f->pos));
    if (n < 0) {
      f->read_buf.clear();
      if (errno == EINTR) continue;
      return code_of(errno);
    }
    f->read_buf.resize(std::size_t(n));
    f->read_at = f->pos;
    if (n == 0) break;
  }
  return 0;
}

int HostFileSystem::write(FileHandle handle, const std::uint8_t* buffer, std::size_t count) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (!f->writable) return 54;
  f->read_buf.clear();
  if (!f->write_buf.empty() && f->write_at + f->write_buf.size() != f->pos) {
    if (int e = flush(*f); e != 0) return e;
  }
  if (f->write_buf.empty()) f->write_at = f->pos;
  f->write_buf.insert(f->write_buf.end(), buffer, buffer + count);
  f->pos += count;
  if (f->write_buf.size() >= kBufferBytes) return flush(*f);
  return 0;
}

int HostFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (offset > std::uint64_t(INT64_MAX)) return 63;
  f->pos = offset;
  return 0;
}

int HostFileSystem::length(FileHandle handle, std::uint64_t& bytes) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (int e = flush(*f); e != 0) return e;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return code_of(errno);
  bytes = std::uint64_t(st.st_size);
  return 0;
}

int HostFileSystem::remove(std::string_view dos_path) {
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  if (!r.exists) return 53;
  struct stat st;
  if (::lstat(r.host.c_str(), &st) != 0) return code_of(errno);
  // Only files are ever deleted. A character device (/dev/null, a terminal)
  // stays what it is, as DOS devices do, and is written to in place.
  if (S_ISCHR(st.st_mode)) return 0;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return 75;
  if (::unlink(r.host.c_str()) != 0) return code_of(errno);
  return 0;
}

int HostFileSystem::rename(std::string_view from, std::string_view to) {
  const Resolved a = resolve(from);
  if (a.error != 0) return a.error;
  if (!a.exists) return 53;
  const Resolved b = resolve(to);
  if (b.error != 0) return b.error;
  if (b.exists) return 58;
  if (::rename(a.host.c_str(), b.host.c_str()) != 0) return code_of(errno);
  return 0;
}

int HostFileSystem::identify(std::string_view dos_path, FileId& id) {
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  if (!r.exists) return 53;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return code_of(errno);
  id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  return 0;
}

int HostFileSystem::identify(FileHandle handle, FileId& id) {
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return code_of(errno);
  id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  return 0;
}

int HostFileSystem::find_first(std::string_view pattern, std::uint8_t search_attr, FindState& state,
                               FindEntry& entry) {
  state = FindState{};
  std::string p(pattern);
  std::string dir_part, name_part;
  const std::size_t slash = p.rfind('\\');
  if (slash != std::string::npos) {
    dir_part = p.substr(0, slash + 1);
    name_part = p.substr(slash + 1);
  } else if (p.size() >= 2 && p[1] == ':') {
    dir_part = p.substr(0, 2);
    name_part = p.substr(2);
  } else {
    name_part = p;
  }
  if (dir_part.size() >= 2 && dir_part[1] == ':' && dir_part[0] != 'C' && dir_part[0] != 'c') return 15;
  Resolved r = resolve(dir_part.empty() ? std::string_view(".") : std::string_view(dir_part));
  if (r.error != 0 || !r.exists) return 3;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
  if (name_part.empty()) return 18;
  const bool is_root = std::filesystem::weakly_canonical(r.host) == std::filesystem::weakly_canonical(root_);
  const Listing listing = list_directory(r.host, is_root);
  if (listing.error != 0) return listing.error == EACCES || listing.error == EPERM ? 5 : 3;
  for (const auto& e : listing.entries) {
    if (!host::wildcard_match(name_part, e.dos_name)) continue;
    const std::filesystem::path full = r.host / e.host_name;
    FindEntry found;
    found.name = e.dos_name;
    struct stat es;
    if (::stat(full.c_str(), &es) != 0) {
      found.attr = kAttrSystem;  // a dangling or looping link
    } else {
      if (S_ISDIR(es.st_mode)) found.attr |= kAttrDirectory;
      else if (S_ISREG(es.st_mode)) found.attr |= kAttrArchive;
      else found.attr |= kAttrSystem;
      if (::access(full.c_str(), W_OK) != 0) found.attr |= kAttrReadOnly;
      found.size = S_ISREG(es.st_mode) ? std::uint32_t(std::min<std::uint64_t>(std::uint64_t(es.st_size), 0xffffffffu)) : 0;
      std::tm t{};
      const std::time_t mtime = es.st_mtime;
      ::localtime_r(&mtime, &t);
      found.time = dos_time(t);
      found.date = dos_date(t);
    }
    if (e.host_name.size() > 1 && e.host_name[0] == '.' && e.host_name != "..") found.attr |= kAttrHidden;
    const std::uint8_t special = found.attr & (kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume);
    if ((special & ~search_attr) != 0) continue;
    state.matches.push_back(std::move(found));
  }
  std::stable_sort(state.matches.begin(), state.matches.end(),
                   [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  if (state.matches.empty()) return 18;
  return find_next(state, entry);
}

int HostFileSystem::find_next(FindState& state, FindEntry& entry) {
  if (state.next >= state.matches.size()) return 18;
  entry = state.matches[state.next++];
  return 0;
}

int HostFileSystem::current_directory(int drive, std::string& directory) {
  directory.clear();
  if (drive != 0 && drive != 3) return 15;
  std::filesystem::path dir = root_;
  for (std::size_t i = 0; i < cwd_.size(); ++i) {
    const Listing listing = list_directory(dir, i == 0);
    std::string dos = host::upper(cwd_[i]);
    for (const auto& e : listing.entries)
      if (e.host_name == cwd_[i]) dos = e.dos_name;
    if (!directory.empty()) directory += '\\';
    directory += dos;
    dir /= cwd_[i];
  }
  return 0;
}

}  // namespace tavir
