#include "platform/host/directory_cache.h"

#include <dirent.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tavir {
namespace {

constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR;
// Without notices, a listing read within this long of the directory's last
// change is read again at each use.
constexpr long kSettleSeconds = 2;

struct HostNames {
  int error = 0;  // errno of opendir
  std::vector<std::string> names;
  DirectoryCache::Kinds kinds;
};

// The host names of a directory, with "." and ".." except at the root of C:
// (as DOS lists them), and the kinds of entry the reading tells.
HostNames read_directory(const char* dir, bool is_root) {
  HostNames out;
  DIR* d = ::opendir(dir);
  if (d == nullptr) {
    out.error = errno;
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (is_root && (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)) continue;
    out.names.emplace_back(name);
    if (e->d_type == DT_REG || e->d_type == DT_DIR) out.kinds.emplace(out.names.back(), e->d_type);
  }
  ::closedir(d);
  return out;
}

// File systems whose change notices tell every change to a directory (no
// other machine writes them behind the kernel's back).
bool notices_tell_everything(const char* dir) {
  struct statfs fs;
  if (::statfs(dir, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A step belongs to the thread that began it; its number is unique in the
// process, so a listing checked in one thread's step is checked again in
// any other thread's.
struct ThreadStep {
  std::uint64_t id = 0;
  int depth = 0;
};
thread_local ThreadStep t_step;
std::atomic<std::uint64_t> g_last_step{0};

}  // namespace

const char* call_path_below(const std::string& path, const std::string& cwd) {
  if (cwd.empty() || path.size() < cwd.size() || path.compare(0, cwd.size(), cwd) != 0) return path.c_str();
  if (path.size() == cwd.size()) return ".";
  if (cwd.size() > 1 && path[cwd.size()] == '/') return path.c_str() + cwd.size() + 1;
  return path.c_str();
}

DirectoryCache::Stamp DirectoryCache::stamp_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, st.st_size, st.st_nlink};
}

DirectoryCache::DirectoryCache() = default;

DirectoryCache::~DirectoryCache() {
  if (notify_fd_ >= 0) ::close(notify_fd_);
}

namespace {

// The usual path (made by the file system from host names) is already in
// its normal form: no "." or ".." component, no doubled or trailing "/".
bool is_normal_key(const std::string& given) {
  return !given.empty() && given.find("//") == std::string::npos && given.find("/.") == std::string::npos &&
         given[0] != '.' && (given.size() == 1 || given.back() != '/');
}

}  // namespace

std::string DirectoryCache::key_of(const std::filesystem::path& dir) {
  const std::string& given = dir.native();
  if (is_normal_key(given)) return given;
  std::string key = dir.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// The host's change notices, asked for when a directory is first looked at
// (a file system that never lists one never opens them; closing them once
// a watch was set costs the kernel milliseconds).
void DirectoryCache::start_notices() {
  if (!notices_wanted_ || notify_fd_ >= 0) return;
  notify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify_fd_ < 0) notices_wanted_ = false;  // none left to the user: the stamps alone
}

void DirectoryCache::use_notices(bool on) {
  notices_wanted_ = on;
  if (!on && notify_fd_ >= 0) {
    ::close(notify_fd_);
    notify_fd_ = -1;
    watched_.clear();
  }
  expected_.clear();
  for (auto& [key, listing] : listings_) {
    listing->watch = -1;
    listing->stale = true;
  }
}

void DirectoryCache::forget_watch(int watch, const std::string& key) {
  if (watch < 0) return;
  const auto [first, last] = watched_.equal_range(watch);
  for (auto it = first; it != last; ++it) {
    if (it->second == key) {
      watched_.erase(it);
      break;
    }
  }
  // The same directory may be watched under another path.
  if (watched_.count(watch) == 0 && notify_fd_ >= 0) ::inotify_rm_watch(notify_fd_, watch);
}

// Reads every notice that has arrived and marks the listings it contradicts.
// The program's own changes are already in the listings, so their notices
// agree with them; only someone else's change makes a listing stale.
void DirectoryCache::drain_notices() {
  if (notify_fd_ < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(notify_fd_, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      // EAGAIN: nothing more. Notices are queued by the calls that cause
      // them, so an expected one that has not come never will.
      if (got == 0 || errno == EAGAIN) expected_.clear();
      return;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        for (auto& [key, listing] : listings_) listing->stale = true;
        expected_.clear();  // the notices of the program's own changes are lost too
        continue;
      }
      const std::string name = event->len > 0 ? std::string(event->name) : std::string();
      const bool appeared = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
      const bool went = (event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      const auto [first, last] = watched_.equal_range(event->wd);
      for (auto it = first; it != last; ++it) {
        const auto found = listings_.find(it->second);
        if (found == listings_.end()) continue;
        Listing& l = *found->second;
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) l.stale = true;
        if (event->mask & IN_IGNORED) l.watch = -1;
        if (!appeared && !went) continue;
        // The program's own change is in the listing already.
        if (const auto own = expected_.find({it->second, appeared, name}); own != expected_.end()) {
          expected_.erase(own);
          continue;
        }
        if (appeared && !l.names.contains(name)) l.stale = true;
        if (went && l.names.contains(name)) l.stale = true;
        if (appeared) l.kinds.erase(name);  // another entry may have taken the name
      }
      if (event->mask & IN_IGNORED) watched_.erase(event->wd);
    }
    // A read that left room for another event emptied the queue; whatever
    // comes after is read by the next drain.
    if (std::size_t(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) {
      expected_.clear();
      return;
    }
  }
}

bool DirectoryCache::trusted(const Listing& l, const Stamp& now) const {
  const Stamp& was = l.stamp;
  // Where the notices tell everything, they tell the program's own changes
  // too: only another directory under the same path is left to see.
  if (l.watch >= 0 && l.complete_notices) return was.device == now.device && was.inode == now.inode;
  if (was.device != now.device || was.inode != now.inode || !same_time(was.mtime, now.mtime) ||
      !same_time(was.ctime, now.ctime) || was.size != now.size || was.links != now.links)
    return false;
  if (l.watch >= 0) return true;  // the notices tell the rest
  // A change in the same tick as the last one leaves the stamp as it was:
  // only a listing read well after the last change can be trusted.
  const long long since = (l.read_at.tv_sec - was.mtime.tv_sec) * 1000000000LL + (l.read_at.tv_nsec - was.mtime.tv_nsec);
  return since >= kSettleSeconds * 1000000000LL;
}

void DirectoryCache::begin_step() {
  if (t_step.depth++ == 0) t_step.id = ++g_last_step;
}

void DirectoryCache::end_step() {
  if (t_step.depth > 0) --t_step.depth;
}

std::uint64_t DirectoryCache::step() const { return t_step.depth > 0 ? t_step.id : 0; }

DirectoryCache::Lookup DirectoryCache::peek(const std::filesystem::path& dir, bool is_root) const {
  // Every file's lookups peek: the usual path is its own key, uncopied.
  const std::string& given = dir.native();
  const auto it = is_normal_key(given) ? listings_.find(given) : listings_.find(key_of(dir));
  if (it == listings_.end() || it->second->is_root != is_root || it->second->stale) return {};
  return {0, &it->second->names, &it->second->kinds};
}

DirectoryCache::Lookup DirectoryCache::names(const std::filesystem::path& dir, bool is_root, Use use) {
  const std::string key = key_of(dir);
  const std::uint64_t step = this->step();
  const auto kept = listings_.find(key);
  if (kept != listings_.end() && kept->second->is_root == is_root) {
    Listing& l = *kept->second;
    // Checked already in this step.
    if (step != 0 && l.checked_in == step && !l.stale) return {0, &l.names, &l.kinds};
    // A lookup in a directory whose notices tell everything asks the
    // notices only (one read covers every directory of the step).
    if (use == Use::lookup && l.watch >= 0 && l.complete_notices) {
      if (step == 0 || drained_in_ != step) drain_notices();
      drained_in_ = step;
      if (!l.stale && l.watch >= 0) {
        l.checked_in = step;
        return {0, &l.names, &l.kinds};
      }
    }
  }
  timespec read_at{};
  ::clock_gettime(CLOCK_REALTIME, &read_at);
  struct stat st;
  if (::stat(call_path_below(key, process_cwd_), &st) != 0) {
    const int error = errno;
    if (const auto it = listings_.find(key); it != listings_.end()) {
      forget_watch(it->second->watch, key);
      listings_.erase(it);
    }
    return {error, nullptr};
  }
  const Stamp now = stamp_of(st);
  start_notices();
  drain_notices();
  std::unique_ptr<Listing>& slot = listings_[key];
  if (slot && (slot->stamp.device != now.device || slot->stamp.inode != now.inode || slot->is_root != is_root)) {
    forget_watch(slot->watch, key);  // another directory now has this path
    slot.reset();
  }
  drained_in_ = step;
  if (slot && !slot->stale && trusted(*slot, now)) {
    slot->checked_in = step;
    return {0, &slot->names, &slot->kinds};
  }

  const bool fresh = !slot;
  if (fresh) {
    slot = std::make_unique<Listing>();
    slot->is_root = is_root;
    slot->complete_notices = notices_tell_everything(call_path_below(key, process_cwd_));
  }
  // Watched from before the reading: whatever changes from here on is told.
  if (notify_fd_ >= 0 && slot->watch < 0) {
    const int watch = ::inotify_add_watch(notify_fd_, call_path_below(key, process_cwd_), kWatched);
    if (watch >= 0) {
      slot->watch = watch;
      watched_.emplace(watch, key);
    }
  }
  HostNames read = read_directory(call_path_below(key, process_cwd_), is_root);
  if (read.error != 0) {
    forget_watch(slot->watch, key);
    listings_.erase(key);
    return {read.error, nullptr};
  }
  ++reads_;
  if (fresh) {
    slot->names = host::DirectoryNames(std::move(read.names));
  } else {
    slot->names.update_to(std::move(read.names));
  }
  slot->kinds = std::move(read.kinds);
  slot->stale = false;
  slot->stamp = now;
  slot->read_at = read_at;
  slot->checked_in = step;
  return {0, &slot->names, &slot->kinds};
}

// The stamp is taken again (restamp), so that the program's own change does
// not read as someone else's; the notices (or, without them, the rule of the
// recent change) still tell any other change. The notice of the change
// itself is expected: whenever it is read, it agrees with the listing.
std::string DirectoryCache::change(const std::filesystem::path& dir, const std::string& host_name, bool present) {
  std::string key = key_of(dir);
  const auto it = listings_.find(key);
  if (it == listings_.end()) return {};
  Listing& l = *it->second;
  if (present) {
    l.names.add(host_name);
    l.kinds[host_name] = DT_REG;  // the program makes files only
  } else {
    l.names.remove(host_name);
    l.kinds.erase(host_name);
  }
  if (l.watch >= 0) expected_.insert({key, present, host_name});
  return key;
}

void DirectoryCache::restamp(const std::string& key) {
  if (key.empty()) return;
  const auto it = listings_.find(key);
  if (it == listings_.end()) return;
  // Where the notices tell everything, they tell this change too. Without
  // notices a new stamp would change nothing: the change has just moved the
  // directory's modification time, so the listing is read again at its
  // next use however it is stamped (trusted).
  if (it->second->watch < 0 || it->second->complete_notices) return;
  struct stat st;
  if (::stat(call_path_below(key, process_cwd_), &st) == 0) it->second->stamp = stamp_of(st);
}

void DirectoryCache::added(const std::filesystem::path& dir, const std::string& host_name) {
  restamp(change(dir, host_name, true));
}

void DirectoryCache::removed(const std::filesystem::path& dir, const std::string& host_name) {
  restamp(change(dir, host_name, false));
}

void DirectoryCache::renamed(const std::filesystem::path& from_dir, const std::string& from,
                             const std::filesystem::path& to_dir, const std::string& to) {
  const std::string from_key = change(from_dir, from, false);
  const std::string to_key = change(to_dir, to, true);
  restamp(from_key);
  if (to_key != from_key) restamp(to_key);
}

}  // namespace tavir
