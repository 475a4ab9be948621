// DirectoryCache: one listing per host directory for the whole run, with
// the DOS names of its entries (dos_names.h).
//
// A directory is read the first time its names are needed and then kept.
// The kept listing is always the one a fresh reading of the directory would
// give, names and aliases alike (DirectoryNames). The program's own changes
// (a file created, removed or renamed through HostFileSystem) are made in
// the kept listing, so nothing is read again. Changes made by anyone else
// are noticed, and the directory is read again before its names are next
// used:
//  - through the host's change notices (inotify), watched from before the
//    directory is read: every entry that appears or goes away is checked
//    against the listing, so nothing that happened before a lookup is ever
//    missed;
//  - by the directory's stamp (identity, modification and change times,
//    size, link count), taken again after each change of the program's own
//    where notices come but may not tell everything: a stamp that moved
//    means a re-reading, with or without notices (a file system whose other
//    clients send no notices still moves it);
//  - on a local file system (ext2-4, tmpfs, ramfs, xfs, btrfs, f2fs) the
//    notices tell every change, the program's own ones too: its changes
//    take no new stamp, a stamp counts only for another directory under the
//    same path, and a lookup of names (Use::lookup, not a directory search)
//    reads the notices only, once a step for every directory;
//  - without notices (none left to the user, or `use_notices(false)`), also
//    by reading the directory again on every use while its modification
//    time lies within 2 s before the last reading or after it (time stamps
//    are coarse, up to 2 s on some file systems, so a change in the same
//    tick as the last one leaves the stamp as it was).
// A directory replaced by another of the same path (another inode) is read
// afresh.
//
// Threads: one at a time, but for peek (const), which several threads may
// call at once while nobody else uses the cache (HostFileSystem calls it
// under its lock, shared for peek, and keeps the lock while it uses the
// names a lookup returned); the steps are the calling thread's own and
// need no lock.
//
// A step (begin_step .. end_step: the work on one file of a batch) checks
// each directory at most once, at the first names() call in the step: the
// stamp and the notices that have arrived (the notices only for a lookup on
// a local file system). Changes by others during the step are seen by the
// next step. peek() never checks: HostFileSystem uses it for the answers
// the host confirms (platform.h). The notices of the program's own
// changes are expected (each change names its entry), so reading them later
// does not make a listing stale.
//
// Example:
//   DirectoryCache cache;
//   const DirectoryCache::Lookup l = cache.names("/tmp/drive/WORK", false);
//   if (l.error == 0 && l.names->host_of_dos("HOLIDA~1.BMP")) ...
//   // after creating /tmp/drive/WORK/out.bmp:
//   cache.added("/tmp/drive/WORK", "out.bmp");
#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/host/dos_names.h"

namespace tavir {

// The name by which a host call reaches `path`: relative to `cwd` when
// `path` is `cwd` itself (".") or lies below it, else `path` as it is; an
// empty `cwd` never shortens. With `cwd` the process's current directory the
// host walks only what lies below it, and a current directory deeper than
// the longest path the host takes (PATH_MAX) still works.
const char* call_path_below(const std::string& path, const std::string& cwd);

class DirectoryCache {
 public:
  DirectoryCache();
  ~DirectoryCache();
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;

  // The kinds of entry (DT_REG, DT_DIR) that the listing knows without
  // asking the host, by host name; a name not in it is of unknown kind.
  using Kinds = std::unordered_map<std::string, unsigned char>;
  struct Lookup {
    int error = 0;  // errno of reading the directory
    host::DirectoryNames* names = nullptr;
    const Kinds* kinds = nullptr;
  };
  // What a listing is used for: a directory search checks the directory
  // itself (its stamp) and the notices; a lookup of names, in a directory
  // whose notices tell everything (local file systems), the notices only.
  enum class Use { lookup, search };
  // The names of `dir` ("." and ".." left out when `is_root`); valid until
  // the next call on this cache.
  Lookup names(const std::filesystem::path& dir, bool is_root, Use use = Use::search);
  // The process's current directory (a key), for the host calls below it
  // (call_path_below); "" when the paths are not to be shortened.
  void set_process_directory(std::string cwd) { process_cwd_ = std::move(cwd); }
  // True when `dir` has a kept listing (read before, not yet dropped).
  bool keeps(const std::filesystem::path& dir) const { return listings_.count(key_of(dir)) != 0; }
  // The kept listing as it is, without any look for changes (names nullptr
  // when there is none).
  Lookup peek(const std::filesystem::path& dir, bool is_root) const;

  // The program itself made `host_name` appear in `dir`, or go away.
  void added(const std::filesystem::path& dir, const std::string& host_name);
  void removed(const std::filesystem::path& dir, const std::string& host_name);
  void renamed(const std::filesystem::path& from_dir, const std::string& from, const std::filesystem::path& to_dir,
               const std::string& to);

  // Within a step, a listing checked once is used as it is (see above). A
  // step belongs to the thread that began it (steps nest in it).
  void begin_step();
  void end_step();
  // The calling thread's current step (0 outside steps): equal numbers mean
  // the same step.
  std::uint64_t step() const;

  // Change notices on (the default, where the host has them) or off. They
  // are opened when the first directory is looked at; has_notices tells,
  // from then on, whether the host gave them.
  void use_notices(bool on);
  bool has_notices() const { return notify_fd_ >= 0; }
  // How many times a directory has been read (for the tests).
  std::size_t reads() const { return reads_; }

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec mtime{};
    timespec ctime{};
    off_t size = 0;
    nlink_t links = 0;
  };
  struct Listing {
    host::DirectoryNames names;
    bool is_root = false;
    bool stale = false;
    int watch = -1;
    Stamp stamp;
    timespec read_at{};  // when the stamp was taken
    std::uint64_t checked_in = 0;  // the step that last checked it
    Kinds kinds;
    // On a local file system every change is noticed: the program's own
    // changes need no new stamp, and a lookup needs no look at the stamp.
    bool complete_notices = false;
  };
  // A notice the program's own change will bring: the listing's key, whether
  // the entry appeared (created, moved in) or went (deleted, moved out), its
  // name.
  struct Expected {
    std::string key;
    bool present;
    std::string name;
    bool operator<(const Expected& o) const {
      return key != o.key ? key < o.key : present != o.present ? present < o.present : name < o.name;
    }
  };

  static std::string key_of(const std::filesystem::path& dir);
  static Stamp stamp_of(const struct stat& st);
  // Applies the program's own change to the listing of `dir`; the key of the
  // listing, "" when there is none.
  std::string change(const std::filesystem::path& dir, const std::string& host_name, bool present);
  void restamp(const std::string& key);
  void start_notices();
  void drain_notices();
  void forget_watch(int watch, const std::string& key);
  bool trusted(const Listing& l, const Stamp& now) const;

  int notify_fd_ = -1;
  bool notices_wanted_ = true;
  std::string process_cwd_;
  std::map<std::string, std::unique_ptr<Listing>> listings_;
  std::multimap<int, std::string> watched_;  // watch -> keys of listings_
  std::multiset<Expected> expected_;
  std::uint64_t drained_in_ = 0;  // the step whose notices were read last
  std::size_t reads_ = 0;
};

}  // namespace tavir
