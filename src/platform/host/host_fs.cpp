#include "platform/host/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/host/directory_cache.h"
#include "platform/host/dos_names.h"
#include "platform/text/dos_chars.h"
#include "platform/text/dos_masks.h"

namespace tavir {
namespace {

// The status a file service of this thread returned last for a failure,
// and the errno behind it (0: a rule of the program's own), for
// error_reason. Per thread: each thread asks about its own calls.
struct LastFailure {
  int status = 0;
  int errno_value = 0;
  const char* words = nullptr;  // what the entry is, where no host call failed
};
thread_local LastFailure t_last;

int refused(int status, int errno_value) {
  t_last = {status, errno_value, nullptr};
  return status;
}

// 75 for an entry that is no file of the kind wanted (a directory, a pipe,
// a socket, a block device), with the host's words for what it is.
int refused_kind(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return refused(75, EISDIR);
  const char* words = S_ISFIFO(st.st_mode)   ? "Is a pipe"
                      : S_ISSOCK(st.st_mode) ? "Is a socket"
                      : S_ISBLK(st.st_mode)  ? "Is a block device"
                                             : nullptr;
  t_last = {75, 0, words};
  return 75;
}

// Every file service starts with no failure of its own: a reason explains
// only the status of the call that met it, never a later status of the
// same number that a rule of the program's own gave, or a success.
void new_call() { t_last = {}; }

// DOS find first / find next error numbers.
constexpr int kDosPathNotFound = 3;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidDrive = 15;
constexpr int kDosNoMoreFiles = 18;
constexpr int kDosNameTooLong = 206;  // a name or path longer than the host takes

// "NAME." is the DOS spelling of NAME: an empty extension.
std::string without_empty_extension(const std::string& c) {
  if (c.size() > 1 && c.back() == '.' && c.find('.') == c.size() - 1) return c.substr(0, c.size() - 1);
  return c;
}

bool bad_component(const std::string& c) {
  return c.size() > NAME_MAX ||
         std::any_of(c.begin(), c.end(), [](char ch) { return ch == '*' || ch == '?' || ch == '\0'; });
}

std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    // One look at each character (find_first_of searches the set for each).
    const auto at = std::find_if(path.begin() + std::ptrdiff_t(start), path.end(),
                                 [](char ch) { return ch == '\\' || ch == '/'; });
    const std::size_t end = at == path.end() ? std::string_view::npos : std::size_t(at - path.begin());
    parts.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// `text` in upper case is `upper` (without making the upper-case copy).
bool upper_equals(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (ascii_upper(text[i]) != upper[i]) return false;
  return true;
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

// `full` is named to the host as call_path_below(full, cwd) names it.
FindEntry entry_of(const std::filesystem::path& full, const std::string& cwd, const host::NamedEntry& e,
                   bool read_only_bit = true) {
  FindEntry found;
  found.name = e.dos_name;
  found.host_name = e.host_name;
  const char* call = call_path_below(full.native(), cwd);
  struct stat st;
  if (::stat(call, &st) != 0) {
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
    if (read_only_bit && read_only(call, st)) found.attr |= kAttrReadOnly;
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

// The entry as a search that wants no details finds it: its kind (a file or
// a directory, as the listing knows it where it can; a link or an entry of
// unknown kind is looked at), size, time and the read-only bit left 0.
FindEntry kind_of_entry(const std::filesystem::path& dir, const std::string& cwd, host::NamedEntry&& e,
                        unsigned char kind) {
  if (kind != DT_REG && kind != DT_DIR) {
    FindEntry found = entry_of(dir / e.host_name, cwd, e, false);
    found.size = 0;
    found.time = found.date = 0;
    return found;
  }
  FindEntry found;
  found.name = std::move(e.dos_name);
  found.host_name = std::move(e.host_name);
  found.attr = kind == DT_DIR ? kAttrDirectory : kAttrArchive;
  if (found.host_name.size() > 1 && found.host_name[0] == '.' && found.host_name != "..") found.attr |= kAttrHidden;
  return found;
}

// The named files of the program that are not complete yet, where the
// signal handlers find them: a file linked under a temporary name for the
// instant before its rename, or (where the host makes no files without a
// name) a replacement written under a temporary name. A slot is `kWriting`
// while its name is being written (the handlers leave it alone), `kReady`
// once it holds the name and the open descriptor of the file (-1 when the
// name was made by this process with O_EXCL, so it is the program's own
// whatever it holds). Several threads may claim slots at once.
constexpr int kUnfinishedSlots = 32;
constexpr int kFree = 0, kWriting = 1, kReady = 2;
struct Unfinished {
  std::atomic<int> state{kFree};
  int fd = 0;  // read only while the slot is kReady
  char path[PATH_MAX] = {};
};
// All zero before the program starts: no start-up code touches the 32
// pages of the table.
constinit Unfinished g_unfinished[kUnfinishedSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers read the slots");

// A free slot, held (kWriting) until mark_unfinished names its file; -1
// when none is free (the file is then made all the same, without the
// clean-up at a signal).
int claim_unfinished() {
  for (int i = 0; i < kUnfinishedSlots; ++i) {
    int expected = kFree;
    if (g_unfinished[i].state.compare_exchange_strong(expected, kWriting)) return i;
  }
  return -1;
}

// The slot stands for `path`, a name of the file open as `fd` (-1: a name
// the program made itself with O_EXCL, whatever it holds now).
void mark_unfinished(int slot, std::string_view text, int fd) {
  if (slot < 0) return;
  Unfinished& u = g_unfinished[slot];
  u.state.store(kWriting);
  if (text.size() >= PATH_MAX) return;  // left out: no such name can be made
  std::memcpy(u.path, text.data(), text.size());
  u.path[text.size()] = '\0';
  u.fd = fd;
  u.state.store(kReady);
}

void release_unfinished(int slot) {
  if (slot >= 0) g_unfinished[slot].state.store(kFree);
}

// A thread that makes a temporary name (or the named file of a host without
// unnamed files) holds off the end of the process until the name is in the
// table above, or gone again: the signal handler that removes the
// unfinished files, on whichever thread it runs, first closes the way to
// new names and waits for the threads on it, so that no name appears after
// it looked (a worker of a batch run names its files while the handler may
// run on another thread).
std::atomic<bool> g_names_closed{false};
std::atomic<int> g_naming{0};  // threads between making a name and settling it
thread_local bool t_naming = false;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handlers read them");

class NamingSection {
 public:
  // False when the process ends: no new name may be made.
  bool enter() {
    t_naming = true;
    g_naming.fetch_add(1);
    if (!g_names_closed.load()) return entered_ = true;
    leave();
    return false;
  }
  void leave() {
    if (!t_naming) return;
    g_naming.fetch_sub(1);
    t_naming = false;
    entered_ = false;
  }
  ~NamingSection() {
    if (entered_) leave();
  }

 private:
  bool entered_ = false;
};

// Waits until no thread but this one is making a name (at most 200 ms: a
// thread held elsewhere must not keep the process from ending).
void wait_for_naming_threads() {
  const int mine = t_naming ? 1 : 0;
  struct timespec start, now;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (g_naming.load() > mine) {
    ::sched_yield();
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec) > 200000000LL) return;
  }
}

std::atomic<std::uint64_t> g_temp_counter{0};
// The process id, asked once (a child made by fork asks again).
std::atomic<pid_t> g_pid{0};

void forget_pid() { g_pid = 0; }

pid_t process_id() {
  if (g_pid == 0) {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, forget_pid) == 0;
    (void)registered;
    g_pid = ::getpid();
  }
  return g_pid;
}

// A name for a new file beside a target: hidden, the process's own, and
// another one at each call (a name taken, by a file some run left behind or
// by another process with the same id in another container, is passed by).
std::filesystem::path temp_name_beside(const std::filesystem::path& target) {
  return target.parent_path() /
         (".tavir-" + std::to_string(process_id()) + "-" + std::to_string(++g_temp_counter) + ".tmp");
}

// How many names a clash may pass by before it is an error of its own.
constexpr int kNameTries = 100;

// The entry a target name stands for, and whether a new file may take its
// place (0) or why not. A symbolic link stands for the file it leads to,
// which is replaced where it lies (the link stays as it is); a link that
// leads nowhere is refused, as it may point anywhere (75). A character
// device is written in place; a directory, FIFO or socket is refused (75),
// and so is a read-only file, as DOS refuses to delete one, or one whose
// directory may not be written.
struct ReplaceTarget {
  std::filesystem::path host;  // the file to replace, or the name to make
  struct stat st {};           // of that file, when it exists
  bool exists = false;
};
int replace_check(const std::filesystem::path& named, const std::string& cwd, bool listed_missing, ReplaceTarget& t) {
  t = ReplaceTarget{};
  t.host = named;
  // A name the kept listing lacks (the usual new target) needs no call: the
  // creation tells the rest (a directory that may not be written refuses
  // the new file; a name taken meanwhile is found when the file is linked).
  if (listed_missing) return 0;
  // Else the name itself first: nothing there needs no more calls.
  if (::lstat(call_path_below(named.native(), cwd), &t.st) != 0) return errno == ENOENT ? 0 : file_error_code(errno);
  if (S_ISLNK(t.st.st_mode)) {
    // What the link leads to first: a pipe or socket (/dev/stdout into a
    // pipe) has no path of its own to resolve.
    if (::stat(call_path_below(named.native(), cwd), &t.st) != 0)
      return errno == ENOENT ? refused(75, ENOENT) : file_error_code(errno);
    if (!S_ISREG(t.st.st_mode) && !S_ISCHR(t.st.st_mode)) return refused_kind(t.st);
    char resolved[PATH_MAX];
    if (::realpath(call_path_below(named.native(), cwd), resolved) == nullptr)
      return errno == ENOENT ? refused(75, ENOENT) : file_error_code(errno);
    t.host = resolved;
    if (::stat(resolved, &t.st) != 0) return errno == ENOENT ? refused(75, ENOENT) : file_error_code(errno);
  }
  t.exists = true;
  if (S_ISCHR(t.st.st_mode)) return 0;
  // A directory, a FIFO, a socket.
  if (!S_ISREG(t.st.st_mode)) return refused_kind(t.st);
  // A read-only file is never replaced, as DOS refuses to delete one.
  if (read_only(call_path_below(t.host.native(), cwd), t.st)) return refused(75, errno);
  // The directory takes the new file in the old one's place.
  const std::filesystem::path dir = t.host.parent_path();
  if (::faccessat(AT_FDCWD, call_path_below(dir.native(), cwd), W_OK, AT_EACCESS) != 0) return refused(75, errno);
  return 0;
}

// True when files without a name can be linked in by /proc/self/fd (asked
// once a process).
bool can_link_unnamed() {
  static const bool yes = ::access("/proc/self/fd", X_OK) == 0;
  return yes;
}

// Whether the host lets this process link an open file by its descriptor
// alone (AT_EMPTY_PATH: a process with CAP_DAC_READ_SEARCH, or since Linux
// 6.10 the one that opened the file); until a refusal says no.
std::atomic<bool> g_link_by_descriptor{true};

// Gives the open file `fd` (made without a name) the name `to`: by its
// descriptor where the host allows it (no path to look up), else through
// /proc/self/fd. -1 and errno as linkat.
int link_descriptor(int fd, const char* to) {
  if (g_link_by_descriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return 0;
    // A refusal of the descriptor form reads as ENOENT (EINVAL on hosts
    // that lack it); any other answer is the link's own.
    if (errno != ENOENT && errno != EINVAL) return -1;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const int made = ::linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
  // The other form worked where the descriptor form did not: the host does
  // not allow it to this process.
  if (made == 0 && g_link_by_descriptor.load(std::memory_order_relaxed))
    g_link_by_descriptor.store(false, std::memory_order_relaxed);
  return made;
}

}  // namespace

void remove_unfinished_files(bool for_good) {
  if (for_good) {
    g_names_closed.store(true);
    wait_for_naming_threads();
  }
  for (Unfinished& u : g_unfinished) {
    if (u.state.load() != kReady) continue;
    // A name linked to an open file is removed only while it still holds
    // that file: a name tried and found taken is someone else's.
    struct stat mine, named;
    if (u.fd >= 0 && (::fstat(u.fd, &mine) != 0 || ::lstat(u.path, &named) != 0 || mine.st_dev != named.st_dev ||
                      mine.st_ino != named.st_ino))
      continue;
    ::unlink(u.path);
  }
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
  if (t_last.status != status) return {};
  if (t_last.words != nullptr) return t_last.words;
  if (t_last.errno_value == 0) return {};
  char buffer[256];
  return ::strerror_r(t_last.errno_value, buffer, sizeof buffer);
}

struct HostFileSystem::OpenFile {
  FileHandle handle = kNoFile;  // set before the file is in the table, never after
  int fd = -1;
  bool readable = false;
  bool writable = false;
  // A file made by create takes `final` when close finds it complete.
  std::filesystem::path final;
  // Made as a file without a name (O_TMPFILE): no name holds it until close
  // links it, so a failure, a signal or even SIGKILL leaves nothing behind.
  // A new name is linked as `final`; an old file (`replaces`) is replaced
  // by a link under a temporary name renamed over it at once.
  bool unnamed = false;
  bool named = false;  // linked already (put_in_place): close only closes it
  bool note_name = false;  // linked as a new name, not yet told to the kept listing
  bool replaces = false;
  // Where the host makes no files without a name: written as `temp` (a
  // slot among the unfinished files), renamed to `final` by close.
  std::filesystem::path temp;
  int slot = -1;
  // The host identity, once known (an open file keeps it).
  bool id_known = false;
  FileId id;
  // The length open found, for the first length asked before any write
  // (a source's check): no second look at the file.
  bool size_fresh = false;
  std::uint64_t size_at_open = 0;
  // A file made without a name is written by nobody else: its length is
  // where the bytes put on the host end (no look at the file).
  bool own_length = false;
  std::uint64_t written_end = 0;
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
    if (error != 0) {
      used = 0;
    } else {
      written_end = std::max(written_end, at + used);
    }
    return error;
  }
};

HostFileSystem::HostFileSystem(std::filesystem::path root, std::vector<std::string> cwd)
    : root_(std::move(root)), cwd_(std::move(cwd)), cwd_host_(host_path_of(cwd_)) {
  note_process_directory();
}

void HostFileSystem::note_process_directory() {
  // Asked of the host at any length (a fixed buffer would miss a current
  // directory deeper than PATH_MAX, the one case that needs it most).
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  process_cwd_ = !error && here.native() == cwd_host_.native() ? cwd_host_.native() : std::string();
  dirs_.set_process_directory(process_cwd_);
}

const char* HostFileSystem::call_path(const std::filesystem::path& host) const {
  return call_path_below(host.native(), process_cwd_);
}

HostFileSystem::~HostFileSystem() {
  // A target still open was never finished: it goes, the old one stays.
  for (std::size_t i = 0; i < kHandleSlots; ++i) {
    const OpenFile* f = handles_[i].load();
    if (f == nullptr) continue;
    if (f->final.empty()) {
      close(f->handle);
    } else {
      discard(f->handle);
    }
  }
}

void HostFileSystem::note_added(const std::filesystem::path& dir, const std::string& name) {
  const std::unique_lock lock(names_mutex_);
  dirs_.added(dir, name);
}

void HostFileSystem::note_removed(const std::filesystem::path& dir, const std::string& name) {
  const std::unique_lock lock(names_mutex_);
  dirs_.removed(dir, name);
}

void HostFileSystem::note_renamed(const std::filesystem::path& from_dir, const std::string& from,
                                  const std::filesystem::path& to_dir, const std::string& to) {
  const std::unique_lock lock(names_mutex_);
  dirs_.renamed(from_dir, from, to_dir, to);
}

namespace {

// The last target that may_replace passed in the calling thread's step,
// for create in the same step (a step belongs to one thread).
struct Passed {
  const void* files = nullptr;  // the file system that passed it
  std::uint64_t step = 0;       // 0: none
  std::uint64_t generation = 0;
  std::filesystem::path named;  // the target's own name
  std::filesystem::path host;   // the file it stands for (through a link)
  struct stat st {};
  bool exists = false;
};
thread_local Passed t_passed;

}  // namespace

void HostFileSystem::begin_step() { dirs_.begin_step(); }  // the thread's own

void HostFileSystem::watch_listings(bool on) {
  const std::unique_lock lock(names_mutex_);
  dirs_.use_notices(on);
}

void HostFileSystem::end_step() {
  dirs_.end_step();
  if (dirs_.step() == 0 && t_passed.files == this) t_passed.step = 0;  // what create did not take
}

namespace {

// The host name that `component` stands for in a listing: the exact name,
// else the first case-insensitive match in byte order, else (a DOS name
// only) the entry with that alias, and "NAME." (an empty extension) stands
// for NAME. "" when none.
std::string find_in(const host::DirectoryNames& names, const std::string& component, NameKind kind) {
  if (names.contains(component)) return component;
  if (kind == NameKind::dos) {
    if (const std::string bare = without_empty_extension(component); bare != component)
      return find_in(names, bare, kind);
  }
  if (const std::string* host = names.first_case_match(component)) return *host;
  if (kind == NameKind::host) return {};  // an entry's own name is never an alias
  if (component.find('~') == std::string::npos) return {};  // aliases all hold a "~"
  if (const std::string* host = names.host_of_dos(ascii_upper(component))) return *host;
  return {};
}

}  // namespace

// The host entry a DOS name component stands for (find_in). A directory
// already kept answers from its listing: a name it holds at once (the host
// is asked when the entry is used); a name it lacks, after a look for
// others' changes (once in a step), except within a step when the caller
// learns from the host anyway (`trust_missing`: a name to be made, compared
// or shown). Any other directory is asked on the host first, and read only
// when the name is not there.
HostFileSystem::Match HostFileSystem::match_component(const std::filesystem::path& dir, bool is_root,
                                                      const std::string& component, bool trust_missing,
                                                      NameKind kind) const {
  bool kept = false;
  {
    const std::shared_lock lock(names_mutex_);
    const DirectoryCache::Lookup listing = dirs_.peek(dir, is_root);
    if (listing.names != nullptr) {
      kept = true;
      if (std::string host = find_in(*listing.names, component, kind); !host.empty()) return {0, std::move(host)};
      if (trust_missing && dirs_.step() != 0) return {0, {}, true};
    }
  }
  if (!kept) {
    const std::string bare = kind == NameKind::dos ? without_empty_extension(component) : component;
    for (const std::string* name : {&component, &bare}) {
      if (name == &bare && bare == component) break;
      struct stat st;
      if (::lstat(call_path(dir / *name), &st) == 0) return {0, *name};
      switch (errno) {
        case ENOENT: break;
        case EACCES: return {75, {}};
        case ENAMETOOLONG: return {64, {}};
        default: return {76, {}};
      }
    }
  }
  const std::unique_lock lock(names_mutex_);
  const DirectoryCache::Lookup listing = dirs_.names(dir, is_root, DirectoryCache::Use::lookup);
  if (listing.names == nullptr) return {};
  if (std::string host = find_in(*listing.names, component, kind); !host.empty()) return {0, std::move(host)};
  return {0, {}, true};  // nothing of that name, as the kept listing says
}

namespace {

// Splits an entry path (platform.h) into its directory and the entry's host
// name; false for any other path.
bool split_entry_path(std::string_view path, std::string_view& directory, std::string_view& entry) {
  const std::size_t mark = path.find(kHostEntry);
  if (mark == std::string_view::npos) return false;
  directory = path.substr(0, mark);
  entry = path.substr(mark + 1);
  return true;
}

// A name no directory can hold as one entry.
bool bad_entry_name(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.size() > NAME_MAX ||
         name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos;
}

}  // namespace

HostFileSystem::Resolved HostFileSystem::resolve_entry(std::string_view dos_directory, std::string_view host_name,
                                                       bool trust_missing) const {
  Resolved out;
  if (bad_entry_name(host_name)) {
    out.error = refused(64, host_name.size() > NAME_MAX ? ENAMETOOLONG : 0);
    return out;
  }
  Resolved dir = resolve(dos_directory.empty() ? std::string_view(".") : dos_directory);
  if (dir.error != 0) return dir;
  if (!dir.exists) {
    out.error = refused(76, ENOENT);
    return out;
  }
  const std::string name(host_name);
  const Match m = match_component(dir.host, dir.depth == 0, name, trust_missing, NameKind::host);
  if (m.error != 0) {
    out.error = m.error;
    return out;
  }
  out.host = dir.host / (m.host.empty() ? name : m.host);
  out.exists = !m.host.empty();
  out.depth = dir.depth + 1;
  out.listed_missing = m.listed_missing;
  return out;
}

HostFileSystem::Resolved HostFileSystem::resolve(std::string_view dos_path, bool trust_missing,
                                                 bool missing_host) const {
  // An entry by its host name: the directory as any path, then the name
  // whole (never split, never read for blanks or aliases).
  if (std::string_view directory, entry; split_entry_path(dos_path, directory, entry))
    return resolve_entry(directory, entry, trust_missing);
  Resolved out;
  std::string spelled;
  if (dos_path.find(kPathBlank) != std::string_view::npos) dos_path = spelled = with_blanks(dos_path);
  if (is_other_drive(dos_path)) {
    out.error = refused(76, 0);
    return out;
  }
  if (dos_path.size() >= 2 && dos_path[1] == ':') dos_path.remove_prefix(2);
  // How deep below the root the path has led so far, and where.
  std::size_t depth = 0;
  bool from_cwd = true;
  if (!dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/')) {
    dos_path.remove_prefix(1);
    from_cwd = false;
    // The current directory spelt in its DOS form (as split_path completes
    // every name) leads to the current directory: no need to look for it.
    static const std::string kUnknown;
    const std::string& cwd_dos = cwd_dos_known_.load(std::memory_order_acquire) ? cwd_dos_ : kUnknown;
    if (!cwd_dos.empty() && dos_path.size() > cwd_dos.size() &&
        (dos_path[cwd_dos.size()] == '\\' || dos_path[cwd_dos.size()] == '/') &&
        upper_equals(dos_path.substr(0, cwd_dos.size()), cwd_dos)) {
      dos_path.remove_prefix(cwd_dos.size() + 1);
      from_cwd = true;
    }
  }
  // The directory reached so far: the start itself until a component
  // leads on (a path is costly to copy: each of its components is a path
  // of its own).
  std::filesystem::path walked;
  const std::filesystem::path* dir = from_cwd ? &cwd_host_ : &root_;
  if (from_cwd) depth = cwd_.size();
  const auto lead_to = [&](std::filesystem::path next) {
    walked = std::move(next);
    dir = &walked;
  };
  const std::vector<std::string> parts = split_components(dos_path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& c = parts[i];
    const bool last = i + 1 == parts.size();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (depth > 0) {
        --depth;
        lead_to(dir->parent_path());
      }
      continue;
    }
    if (bad_component(c)) {
      out.error = refused(last ? 64 : 76, c.size() > NAME_MAX ? ENAMETOOLONG : 0);
      return out;
    }
    const Match m = match_component(*dir, depth == 0, c, last && trust_missing);
    if (m.error != 0) {
      out.error = m.error;
      return out;
    }
    if (m.host.empty()) {
      if (!last) {
        out.error = refused(76, ENOENT);
        return out;
      }
      if (missing_host) out.host = *dir / without_empty_extension(c);
      out.depth = depth + 1;
      out.listed_missing = m.listed_missing;
      return out;
    }
    lead_to(*dir / m.host);
    ++depth;
    if (last) break;
    struct stat st;
    if (::stat(call_path(*dir), &st) != 0) {
      out.error = errno == EACCES ? refused(75, EACCES) : refused(76, errno);
      return out;
    }
    if (!S_ISDIR(st.st_mode)) {
      out.error = refused(76, ENOTDIR);
      return out;
    }
  }
  out.host = *dir;
  out.exists = true;
  out.depth = depth;
  return out;
}

std::string HostFileSystem::host_name(std::string_view dos_path) const {
  if (is_other_drive(dos_path)) return std::string(dos_path);
  // An entry by its host name is shown as the last component of its
  // directory's path.
  std::string_view entry;
  const bool has_entry = split_entry_path(dos_path, dos_path, entry);
  std::string spelled;
  if (dos_path.find(kPathBlank) != std::string_view::npos) dos_path = spelled = with_blanks(dos_path);
  // A path from the root of its drive ("C:\...") is the program's own
  // (split_path completes names so): shown from the current directory when
  // it lies below it, else
  // from the root. Any other is shown as the user wrote it, relative or from
  // the root, "." and ".." included, and a drive typed before a relative
  // path ("c:x.bmp", which the drive rule reads as x.bmp) with it.
  const bool has_drive = dos_path.size() >= 2 && dos_path[1] == ':';
  const bool completed = has_drive && dos_path.size() >= 3 && (dos_path[2] == '\\' || dos_path[2] == '/');
  const std::string typed_drive(has_drive && !completed ? dos_path.substr(0, 2) : std::string_view());
  if (has_drive) dos_path.remove_prefix(2);
  std::vector<std::string> resolved;  // where the path leads, for the lookups
  std::vector<std::string> shown;     // the components as they are shown
  const bool from_root = !dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/');
  if (from_root) {
    dos_path.remove_prefix(1);
  } else {
    resolved = cwd_;
  }
  bool on_host = true;  // every component so far names a host entry
  for (const std::string& c : split_components(dos_path)) {
    if (c.empty()) continue;
    if (c == "." || c == "..") {
      if (c == ".." && !resolved.empty()) resolved.pop_back();
      if (!completed) shown.push_back(c);
      continue;
    }
    std::string name = c;
    if (on_host && !bad_component(c)) {
      const std::filesystem::path dir = host_path_of(resolved);
      const Match m = match_component(dir, resolved.empty(), c, true);  // only shown
      if (m.error == 0 && !m.host.empty()) {
        name = m.host;
      } else {
        on_host = false;
      }
    } else {
      on_host = false;
    }
    resolved.push_back(name);
    shown.push_back(std::move(name));
  }
  if (has_entry) {
    std::string name(entry);
    if (on_host && !bad_entry_name(entry)) {
      const std::filesystem::path dir = host_path_of(resolved);
      const Match m = match_component(dir, resolved.empty(), name, true, NameKind::host);  // only shown
      if (m.error == 0 && !m.host.empty()) name = m.host;
    }
    resolved.push_back(name);
    shown.push_back(std::move(name));
  }
  std::string out;
  if (!completed) {
    for (const std::string& c : shown) out += (out.empty() && !from_root ? "" : "/") + c;
    return typed_drive + (out.empty() && from_root ? "/" : out);
  }
  const bool below_cwd = resolved.size() > cwd_.size() && std::equal(cwd_.begin(), cwd_.end(), resolved.begin());
  for (std::size_t i = below_cwd ? cwd_.size() : 0; i < resolved.size(); ++i) {
    if (!out.empty()) out += '/';
    out += resolved[i];
  }
  return below_cwd ? out : (root_ / out).string();
}

HostFileSystem::OpenFile* HostFileSystem::file(FileHandle handle) {
  if (handle < kFirstHandle) return nullptr;
  OpenFile* f = handles_[std::size_t(handle) % kHandleSlots].load(std::memory_order_acquire);
  return f != nullptr && f->handle == handle ? f : nullptr;
}

FileHandle HostFileSystem::add(int fd, bool readable, bool writable) {
  auto f = std::make_unique<OpenFile>();
  f->fd = fd;
  f->readable = readable;
  f->writable = writable;
  // Handles count up (a handle closed is not soon given again); each takes
  // the slot of its number in the table, and passes by a slot in use.
  for (std::size_t tries = 0; tries < kHandleSlots; ++tries) {
    FileHandle handle = next_handle_.fetch_add(1);
    if (handle < kFirstHandle) {  // after 2^31 files
      next_handle_ = kFirstHandle + 1;
      handle = kFirstHandle;
    }
    f->handle = handle;
    OpenFile* expected = nullptr;
    if (handles_[std::size_t(handle) % kHandleSlots].compare_exchange_strong(expected, f.get(),
                                                                             std::memory_order_acq_rel)) {
      f.release();
      return handle;
    }
  }
  ::close(fd);  // every slot holds an open file
  return kNoFile;
}

void HostFileSystem::erase(FileHandle handle) {
  std::atomic<OpenFile*>& slot = handles_[std::size_t(handle) % kHandleSlots];
  const std::unique_ptr<OpenFile> f(slot.load(std::memory_order_acquire));
  slot.store(nullptr, std::memory_order_release);
}

int HostFileSystem::open(std::string_view dos_path, OpenMode mode, FileHandle& handle) {
  new_call();
  handle = kNoFile;
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  if (!r.exists) return 53;
  return open_host(r.host, mode, handle);
}

int HostFileSystem::open_found(std::string_view dos_path, std::string_view host_name, OpenMode mode,
                               FileHandle& handle) {
  // A name that no search gives to a file of a directory stands for nothing
  // of its own: the 8.3 name is all there is.
  if (host_name.empty() || host_name == "." || host_name == ".." || host_name.find('/') != std::string_view::npos)
    return open(dos_path, mode, handle);
  new_call();
  handle = kNoFile;
  std::size_t cut = dos_path.find_last_of("\\/");
  cut = cut != std::string_view::npos ? cut + 1 : (dos_path.size() >= 2 && dos_path[1] == ':') ? 2 : 0;
  const std::string_view dir_part = dos_path.substr(0, cut);
  // The directory as open finds it; the entry by its own name, asked of the
  // host alone (no listing: the name is the entry's whatever the listing
  // makes of its aliases).
  const Resolved dir = resolve(dir_part.empty() ? std::string_view(".") : dir_part);
  if (dir.error != 0) return dir.error;
  if (!dir.exists) return refused(76, ENOENT);
  return open_host(dir.host / std::string(host_name), mode, handle);
}

int HostFileSystem::open_host(const std::filesystem::path& host, OpenMode mode, FileHandle& handle) {
  const int access = mode == OpenMode::read ? O_RDONLY : mode == OpenMode::write ? O_WRONLY : O_RDWR;
  // Non-blocking, so that a FIFO without a writer cannot hang the open.
  const int fd = ::open(call_path(host), access | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return file_error_code(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Directories, pipes and devices are not files the program can read.
    ::close(fd);
    return refused_kind(st);
  }
  // A regular file ignores O_NONBLOCK: it may stay set.
  handle = add(fd, mode != OpenMode::write, mode != OpenMode::read);
  if (handle == kNoFile) return kTooManyFiles;
  OpenFile* f = file(handle);
  f->id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  f->id_known = true;
  f->size_fresh = true;
  f->size_at_open = std::uint64_t(st.st_size);
  return 0;
}

int HostFileSystem::may_replace(std::string_view dos_path) {
  new_call();
  const Resolved r = resolve(dos_path, true);
  if (r.error != 0) return r.error;
  ReplaceTarget t;
  const int error = replace_check(r.host, process_cwd_, r.listed_missing, t);
  // create in the same step takes this answer: a file replaced is in any
  // case only replaced when the new one is complete.
  const std::uint64_t step = dirs_.step();
  if (step == 0) return error;
  if (error == 0) {
    t_passed = {this, step, passed_generation_.load(), r.host, t.host, t.st, t.exists};
  } else {
    t_passed.step = 0;
  }
  return error;
}

namespace {

// A replacement takes the owner (where the host lets us) and the mode of the
// file it replaces, never its setuid and setgid bits.
void take_owner_and_mode(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not the owner: the new file is ours.
  }
  ::fchmod(fd, old.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID));
}

// O_TMPFILE answers these where the file system (or the kernel) makes no
// files without a name.
bool no_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

int HostFileSystem::create(std::string_view dos_path, FileHandle& handle) {
  new_call();
  handle = kNoFile;
  const Resolved r = resolve(dos_path, true);
  if (r.error != 0) return r.error;
  ReplaceTarget t;
  bool passed = false;
  if (const std::uint64_t step = dirs_.step(); step != 0 && t_passed.step == step && t_passed.files == this) {
    if (t_passed.named == r.host && t_passed.generation == passed_generation_.load()) {
      t = {t_passed.host, t_passed.st, t_passed.exists};
      passed = true;
    }
    t_passed.step = 0;
  }
  if (!passed) {
    if (int e = replace_check(r.host, process_cwd_, r.listed_missing, t); e != 0) return e;
  }
  if (t.exists && S_ISCHR(t.st.st_mode)) {
    // A device (/dev/null, a terminal) is written in place, as on DOS.
    const int fd = ::open(call_path(t.host), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return file_error_code(errno);
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode)) {
      ::close(fd);
      return refused(75, 0);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle = add(fd, false, true);
    return handle == kNoFile ? kTooManyFiles : 0;
  }
  // Open for reading too, as DOS creates. A new name gets the mode the
  // umask leaves of 0666 from the host itself; a replacement is kept to the
  // owner until it has the old file's mode.
  const mode_t mode = t.exists ? 0600 : 0666;
  if (unnamed_files_ && can_link_unnamed()) {
    const std::filesystem::path dir = t.host.parent_path();
    const int fd = ::open(call_path(dir), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) {
      if (t.exists) take_owner_and_mode(fd, t.st);
      handle = add(fd, true, true);
      if (handle == kNoFile) return kTooManyFiles;
      OpenFile* f = file(handle);
      f->final = t.host;
      f->unnamed = true;
      f->own_length = true;
      f->replaces = t.exists;
      return 0;
    }
    if (!no_unnamed_files(errno)) return file_error_code(errno);
  }
  // No files without a name here: a named new file, renamed by close.
  NamingSection naming;
  if (!naming.enter()) return refused(75, EINTR);  // the process ends
  const int slot = claim_unfinished();
  for (int tries = 0;; ++tries) {
    const std::filesystem::path temp = temp_name_beside(t.host);
    const int fd = ::open(call_path(temp), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST && tries < kNameTries) continue;  // a name left by another run
      const int error = file_error_code(errno);
      release_unfinished(slot);
      return error;
    }
    mark_unfinished(slot, call_path(temp), fd);
    naming.leave();  // the handlers know the name from here
    if (t.exists) take_owner_and_mode(fd, t.st);
    handle = add(fd, true, true);
    if (handle == kNoFile) {
      ::unlink(call_path(temp));
      release_unfinished(slot);
      return kTooManyFiles;
    }
    OpenFile* f = file(handle);
    f->temp = temp;
    f->final = t.host;
    f->replaces = t.exists;
    f->slot = slot;
    note_added(temp.parent_path(), temp.filename());
    return 0;
  }
}

// Gives a complete file made without a name its name: a new name is linked
// as it is; an old file (or a name someone else took meanwhile) is replaced
// by a link under a temporary name, renamed over it at once. The temporary
// name is in the signal handlers' list from before it is linked, so a
// signal that ends the program removes it; only SIGKILL between the link
// and the rename leaves it behind.
int HostFileSystem::link_unnamed(OpenFile& f) {
  if (!f.replaces) {
    if (link_descriptor(f.fd, call_path(f.final)) == 0) {
      f.note_name = true;  // the kept listing learns of it when the file is closed
      return 0;
    }
    if (errno != EEXIST) return file_error_code(errno);
    if (int e = take_late_name(f); e != 0) return e;
  }
  NamingSection naming;
  if (!naming.enter()) return refused(75, EINTR);  // the process ends
  const int slot = claim_unfinished();
  std::filesystem::path temp;
  for (int tries = 0;; ++tries) {
    temp = temp_name_beside(f.final);
    mark_unfinished(slot, call_path(temp), f.fd);
    if (link_descriptor(f.fd, call_path(temp)) == 0) break;
    if (errno == EEXIST && tries < kNameTries) continue;  // a name left by another run
    const int error = file_error_code(errno);
    release_unfinished(slot);
    return error;
  }
  int error = 0;
  const bool renamed = ::rename(call_path(temp), call_path(f.final)) == 0;
  if (!renamed) {
    error = file_error_code(errno);
    ::unlink(call_path(temp));
  }
  release_unfinished(slot);
  naming.leave();
  // The kept listing learns of it after the name is settled (its lock is
  // never waited for while a name is being made).
  note_added(temp.parent_path(), temp.filename());
  if (renamed) {
    note_renamed(temp.parent_path(), temp.filename(), f.final.parent_path(), f.final.filename());
  } else {
    note_removed(temp.parent_path(), temp.filename());
  }
  return error;
}

// A name that was free when the file was made and that someone else took
// meanwhile: the new file replaces what is there as an old target is, after
// the same checks (a read-only file stays), where a link leads, with the
// owner and mode of the file replaced.
int HostFileSystem::take_late_name(OpenFile& f) {
  ReplaceTarget t;
  if (int e = replace_check(f.final, process_cwd_, false, t); e != 0) return e;
  if (!t.exists) return 0;
  if (S_ISCHR(t.st.st_mode)) return 75;  // no device is replaced by a file
  take_owner_and_mode(f.fd, t.st);
  f.final = t.host;
  return 0;
}

int HostFileSystem::put_in_place(FileHandle handle) {
  new_call();
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (!f->unnamed || f->named) return 0;  // a named file takes its name in close
  int error = f->flush();
  if (error == 0) error = link_unnamed(*f);
  if (error != 0) {
    ::close(f->fd);  // the new file goes; the name keeps what it held
    erase(handle);
    return error;
  }
  f->named = true;
  return 0;
}

int HostFileSystem::close(FileHandle handle) {
  new_call();
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  int error = f->flush();
  if (f->unnamed && !f->named && error == 0) error = link_unnamed(*f);
  if (f->note_name) note_added(f->final.parent_path(), f->final.filename());
  if (!f->temp.empty() && !f->replaces && error == 0) error = take_late_name(*f);
  // From here the temporary name is the program's own whatever the
  // descriptor becomes.
  if (!f->temp.empty()) mark_unfinished(f->slot, call_path(f->temp), -1);
  if (::close(f->fd) != 0 && error == 0 && errno != EINTR) error = file_error_code(errno);
  if (!f->temp.empty()) {
    // The new file takes the name only when all of it is there.
    if (error == 0 && ::rename(call_path(f->temp), call_path(f->final)) != 0) error = file_error_code(errno);
    if (error != 0) {
      ::unlink(call_path(f->temp));
      note_removed(f->temp.parent_path(), f->temp.filename());
    } else {
      note_renamed(f->temp.parent_path(), f->temp.filename(), f->final.parent_path(), f->final.filename());
    }
    release_unfinished(f->slot);
  }
  erase(handle);
  return error;
}

int HostFileSystem::discard(FileHandle handle) {
  new_call();
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (f->final.empty()) f->flush();  // a device takes what it was given
  if (!f->temp.empty()) {
    ::unlink(call_path(f->temp));
    note_removed(f->temp.parent_path(), f->temp.filename());
    release_unfinished(f->slot);
  }
  if (f->note_name) note_added(f->final.parent_path(), f->final.filename());  // put in place already
  ::close(f->fd);
  erase(handle);
  return 0;
}

int HostFileSystem::read(FileHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  new_call();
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

int HostFileSystem::read_at(FileHandle handle, std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
                            std::size_t& got) {
  new_call();
  got = 0;
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (!f->readable) return 54;
  if (f->dirty) return 54;  // writes not on the host yet: only read may see them
  while (got < count) {
    const ssize_t n = ::pread(f->fd, buffer + got, count - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return file_error_code(errno);
    if (n == 0) break;
    got += std::size_t(n);
  }
  return 0;
}

int HostFileSystem::write(FileHandle handle, const std::uint8_t* buffer, std::size_t count) {
  new_call();
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (!f->writable) return 54;
  f->size_fresh = false;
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
      f->written_end = std::max(f->written_end, f->pos);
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
  new_call();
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
  new_call();
  bytes = 0;
  OpenFile* f = file(handle);
  if (f == nullptr) return 52;
  if (f->size_fresh) {
    f->size_fresh = false;
    bytes = f->size_at_open;
    return 0;
  }
  if (int e = f->flush(); e != 0) return e;
  if (f->own_length) {
    bytes = f->written_end;
    return 0;
  }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return file_error_code(errno);
  bytes = std::uint64_t(st.st_size);
  return 0;
}

// After the program removed or renamed something, a target passed before
// is checked again by create.
void HostFileSystem::forget_passed() { passed_generation_.fetch_add(1); }

int HostFileSystem::remove(std::string_view dos_path) {
  new_call();
  forget_passed();
  const Resolved r = resolve(dos_path);
  if (r.error != 0) return r.error;
  if (!r.exists) return 53;
  struct stat st;
  if (::lstat(call_path(r.host), &st) != 0) return file_error_code(errno);
  // Only files are ever deleted. A character device (/dev/null, a terminal)
  // stays what it is, as DOS devices do, and is written to in place.
  if (S_ISCHR(st.st_mode)) return 0;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return refused_kind(st);
  if (::unlink(call_path(r.host)) != 0) return file_error_code(errno);
  note_removed(r.host.parent_path(), r.host.filename());
  return 0;
}

int HostFileSystem::rename(std::string_view from, std::string_view to) {
  new_call();
  forget_passed();
  const Resolved a = resolve(from);
  if (a.error != 0) return a.error;
  if (!a.exists) return 53;
  const Resolved b = resolve(to);
  if (b.error != 0) return b.error;
  if (b.exists) return 58;
  if (::rename(call_path(a.host), call_path(b.host)) != 0) return file_error_code(errno);
  note_renamed(a.host.parent_path(), a.host.filename(), b.host.parent_path(), b.host.filename());
  return 0;
}

int HostFileSystem::dos_form(std::string_view path, std::string& dos) const {
  new_call();
  dos.clear();
  std::vector<std::string> resolved;
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
    path.remove_prefix(1);
    dos = "\\";
  } else {
    resolved = cwd_;
  }
  std::filesystem::path dir = resolved.empty() ? root_ : cwd_host_;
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
    {
      const std::unique_lock lock(names_mutex_);
      const DirectoryCache::Lookup listing = dirs_.names(dir, resolved.empty(), DirectoryCache::Use::lookup);
      if (listing.names != nullptr && listing.names->contains(m.host)) name = listing.names->dos_name_of(m.host);
    }
    dos += name;
    dir /= m.host;
    resolved.push_back(m.host);
  }
  return 0;
}

int HostFileSystem::identify(std::string_view dos_path, FileId& id) {
  new_call();
  const Resolved r = resolve(dos_path, true, false);
  if (r.error != 0) return r.error;
  if (!r.exists) return 53;
  struct stat st;
  if (::stat(call_path(r.host), &st) != 0) return file_error_code(errno);
  id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  return 0;
}

int HostFileSystem::identify(FileHandle handle, FileId& id) {
  new_call();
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
  new_call();
  const bool details = state.details;
  state = FindState{};
  state.details = details;
  if (is_other_drive(pattern)) return kDosInvalidDrive;
  std::size_t cut = pattern.find_last_of("\\/");
  cut = cut != std::string_view::npos ? cut + 1 : (pattern.size() >= 2 && pattern[1] == ':') ? 2 : 0;
  const std::string_view dir_part = pattern.substr(0, cut);
  const std::string name_part = with_blanks(pattern.substr(cut));
  for (const std::string& c : split_components(dir_part))
    if (c.size() > NAME_MAX) return kDosNameTooLong;
  if (name_part.size() > NAME_MAX) return kDosNameTooLong;
  const Resolved r = resolve(dir_part.empty() ? std::string_view(".") : dir_part);
  if (r.error == 75) return kDosAccessDenied;
  if (r.error != 0 || !r.exists) return kDosPathNotFound;
  if (std::strlen(call_path(r.host)) + 1 + name_part.size() >= PATH_MAX) return kDosNameTooLong;
  struct stat st;
  if (::stat(call_path(r.host), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
  if (name_part.empty()) return kDosNoMoreFiles;
  const bool is_root = r.depth == 0;
  // One search is one step: the look for the exact name and the listing
  // share one check of the directory (a directory changed a moment ago,
  // without change notices, is otherwise read again at each use).
  const FileStep search_step(*this);

  // A name without wild cards finds the entry it opens (so a long host name
  // typed in full is found); otherwise the 8.3 pattern rules apply.
  const bool exact = name_part.find_first_of("*?") == std::string::npos && name_part != "." && name_part != "..";
  const Match m = exact ? match_component(r.host, is_root, name_part) : Match{};
  struct Chosen {
    host::NamedEntry names;
    unsigned char kind = DT_UNKNOWN;
  };
  std::vector<Chosen> chosen;
  {
    // The names are taken from the kept listing; their entries are looked
    // at on the host without holding it.
    const std::unique_lock lock(names_mutex_);
    const DirectoryCache::Lookup listing = dirs_.names(r.host, is_root);
    if (listing.names == nullptr)
      return listing.error == EACCES || listing.error == EPERM ? kDosAccessDenied : kDosPathNotFound;
    const auto kind_of = [&](const std::string& host) {
      const auto it = listing.kinds->find(host);
      return it == listing.kinds->end() ? static_cast<unsigned char>(DT_UNKNOWN) : it->second;
    };
    if (!m.host.empty()) {
      if (std::string dos = listing.names->dos_name_of(m.host); !dos.empty())
        chosen.push_back({{m.host, std::move(dos)}, kind_of(m.host)});
    }
    if (chosen.empty()) {
      // The pattern read once; one that every name matches ("*.*") needs no
      // look at the names.
      const WildcardPattern wanted(name_part);
      const bool every_name = wanted.matches_every_name();
      if (every_name) chosen.reserve(listing.names->entries().size());
      for (const host::DirectoryNames::Entry& e : listing.names->entries())
        if (e.present && (every_name || wanted.matches(e.dos_name) ||
                          (e.host_name != e.dos_name && host_name_match(name_part, e.host_name))))
          chosen.push_back({{e.host_name, e.dos_name}, kind_of(e.host_name)});
    }
  }

  state.matches.reserve(chosen.size());
  for (Chosen& c : chosen) {
    FindEntry found = details ? entry_of(r.host / c.names.host_name, process_cwd_, c.names)
                              : kind_of_entry(r.host, process_cwd_, std::move(c.names), c.kind);
    const std::uint8_t special = found.attr & (kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume);
    if ((special & ~search_attr) != 0) continue;
    state.matches.push_back(std::move(found));
  }
  // Listings made in byte order of their names come sorted mostly.
  const auto by_name = [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; };
  if (!std::is_sorted(state.matches.begin(), state.matches.end(), by_name))
    std::sort(state.matches.begin(), state.matches.end(), by_name);
  if (state.matches.empty()) return kDosNoMoreFiles;
  return find_next(state, entry);
}

int HostFileSystem::find_next(FindState& state, FindEntry& entry) {
  new_call();
  if (state.next >= state.matches.size()) return kDosNoMoreFiles;
  entry = state.matches[state.next++];
  return 0;
}

int HostFileSystem::current_directory(int drive, std::string& directory) {
  new_call();
  directory.clear();
  if (drive != 0 && drive != 3) return kDosInvalidDrive;
  // Worked out once (under the lock, which its lookups need), then read
  // by every thread without it.
  if (cwd_dos_known_.load(std::memory_order_acquire)) {
    directory = cwd_dos_;
    return 0;
  }
  const std::unique_lock lock(names_mutex_);
  if (cwd_dos_known_.load(std::memory_order_acquire)) {
    directory = cwd_dos_;
    return 0;
  }
  std::filesystem::path dir = root_;
  for (std::size_t i = 0; i < cwd_.size(); ++i) {
    std::string dos = ascii_upper(cwd_[i]);
    const DirectoryCache::Lookup listing = dirs_.names(dir, i == 0, DirectoryCache::Use::lookup);
    if (listing.names != nullptr && listing.names->contains(cwd_[i])) dos = listing.names->dos_name_of(cwd_[i]);
    if (!directory.empty()) directory += '\\';
    directory += dos;
    dir /= cwd_[i];
  }
  cwd_dos_ = directory;
  cwd_dos_known_.store(true, std::memory_order_release);
  return 0;
}

}  // namespace tavir
