// HostFileSystem: the DOS file services on a POSIX directory tree.
//
// One drive, C:, whose root C:\ is a host directory ("/" for the real
// machine, a temp dir in tests), with a current directory below it. Paths
// may be "C:\X", "\X" (root of C:), "X\Y" (relative to the current
// directory) or "C:X", with "\" or "/" between components (as DOS takes
// both); "." and ".." components are taken lexically (".." at the root
// stays there). Another drive letter is error 76 for the file
// services and DOS error 15 for the directory search and current_directory.
// Trailing blanks are part of the name (callers drop them).
//
// The host is given every path below the process's working directory
// relative to it, when the current directory of C: is that directory (the
// real machine): a working directory deeper than PATH_MAX works.
//
// Each component is resolved against the host directory: an exact host
// name first, else the first case-insensitive match in byte order, else a
// short alias (dos_names.h), so a listed name always opens the entry it was
// listed for. "NAME." (an empty extension) is the name NAME. A name that
// resolves to nothing is created as the program holds it (out.bmp as
// typed); one that resolves to an existing file replaces that file under its
// host name. An entry path (platform.h: a directory, kHostEntry, a host
// name) names its last component by that name alone: the exact entry, else
// the first case-insensitive match, never an alias, and no byte of it is
// read as a separator, a blank or a wild card. A path through the current directory's DOS form
// (C:\HOME\ANN\X.BMP with C:\HOME\ANN current) starts at the current
// directory without looking its components up again.
//
// Directories are read once a run and kept (directory_cache.h): every
// entry the file system itself creates, removes or renames (the temporary
// files of a replacement too) updates the kept listing in place, which stays
// the listing a fresh reading would give; a change made by anyone else is
// noticed and the directory read again (within a step, at most once:
// platform.h), through the host's change notices, or only through the
// directories' stamps after watch_listings(false).
//
// Replacement is safe: create makes the new file without a name in the
// target's directory (O_TMPFILE), so that no name holds it while it is
// written; close links it in once every byte is on the host (by its
// descriptor where the host lets the process, else through /proc/self/fd;
// without /proc the file is made as on a host without unnamed files,
// below). A new name is
// linked as it is. An old file is replaced through a link under a
// temporary name (".tavir-PID-N.tmp"; a name that is taken, left by another
// run, is passed by for the next) renamed over the old file at once: the
// temporary name exists only between those two calls, and the signals that
// end the program remove it (remove_unfinished_files, called by the
// keyboard's handlers); only SIGKILL in that instant leaves it behind. A
// failed close, discard and the destructor drop the new file, so the old
// target stays whole. Where the host makes no files without a name, the new
// file is written under the temporary name instead (and removed the same
// way). The replacement takes the owner (where the host allows) and the
// mode of the file replaced, never its setuid and setgid bits. A target
// that is a symbolic link stands for the file it leads to, which is
// replaced where it lies (the link stays); a link that leads nowhere is
// refused (75), as it may point anywhere. A hard-linked target is split:
// its name takes the new file, the other names keep the old one. Character
// devices are written in place. may_replace and create refuse a file that
// may not be written, or whose directory may not be written (75).
//
// Status words (platform.h): 53 the file is missing; 76 a directory on the
// way is missing or not a directory (or another drive); 75 no permission, a
// directory, pipe or socket where a file is wanted (open reads regular files
// only; create writes regular files and character devices, in place); 64 a bad name (wild cards, a
// component longer than the host allows); 61 disk full; 58 the rename
// target exists; 54 reading a file opened for writing only, or the reverse;
// 52 a handle that is not open. error_reason(status) gives the host's
// words for the failure behind the status of the calling thread's last
// file service, "" after a success or a status of the program's own rules
// (strerror of the failed call's errno; EISDIR for a directory where a file
// is wanted, "Is a pipe", "Is a socket" or "Is a block device" for such an
// entry, also where a link leads (/dev/stdout into a pipe); EACCES for a
// file that may not be written, also by its mode,
// ENOENT or ENOTDIR for a directory on the way that is missing or none).
//
// remove deletes files and symbolic links only: a character device "removed"
// stays (0), a directory or other special file is 75.
//
// Threads (platform.h): the open files sit in a table read without a lock,
// and each file's window, position and descriptor are its own, so the reads
// and writes of different files run side by side; one lock guards the kept
// listings, the DOS form of the current directory and what may_replace
// passed, and it is held only for lookups in them (with the readings and
// checks of directories they need), never over a read or a write of a file. set_current_directory and directories() only while no
// other thread uses the file system. remove_unfinished_files may run in a
// signal handler on any thread (its list is a table of atomic slots).
//
// read_at reads straight from the host (pread), past the window: the reads
// of several threads at once on one handle never touch its shared state.
//
// length: the first call after open gives the length open found (no second
// look at the file); later calls, and any after a write, ask the host,
// except for a file made without a name, which nobody else can write: its
// length is the end of what was written to it.
//
// Buffering: every open file has one window of kBufferBytes. Reads fill it
// around the position (backwards when the reader moves backwards), so rows
// read by seek + read cost nothing while they lie inside it; writes gather
// in it and go to the host when it is full, on a seek away from its end, on
// a read, on length and on close. A write failure found at that point
// (ENOSPC -> 61) is the status of that call; close reports it too.
//
// Example:
//   HostFileSystem fs("/tmp/drive", {"WORK"});   // C:\WORK is current
//   FileHandle h;
//   if (fs.create("OUT.BMP", h) == 0) { fs.write(h, bytes, n); fs.close(h); }
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/host/directory_cache.h"
#include "platform/platform.h"

namespace tavir {

// How a path component names an entry: as a DOS name (an exact host name,
// a case-insensitive one or an alias; "NAME." is NAME), or as the entry's
// own host name (exact, else case-insensitive; nothing else).
enum class NameKind { dos, host };

class HostFileSystem : public FileSystem {
 public:
  // 64 KiB a file: large enough that a row costs no system call, small
  // enough that the sixteen members of a mix stay in the cache together.
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  // `root` stands for C:\ ; `cwd` is the current directory below it as host
  // components (e.g. {"home", "ann"}).
  HostFileSystem(std::filesystem::path root, std::vector<std::string> cwd);
  ~HostFileSystem() override;
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;

  // New files made without a name where the host has them (the default),
  // or always under a temporary name as on a host without them (for the
  // tests).
  void use_unnamed_files(bool on) { unnamed_files_ = on; }

  // Only while no other thread uses the file system.
  void set_current_directory(std::vector<std::string> cwd) {
    cwd_ = std::move(cwd);
    cwd_host_ = host_path_of(cwd_);
    note_process_directory();
    cwd_dos_.clear();
    cwd_dos_known_.store(false);
  }

  int open(std::string_view dos_path, OpenMode mode, FileHandle& handle) override;
  int open_found(std::string_view dos_path, std::string_view host_name, OpenMode mode,
                 FileHandle& handle) override;
  int may_replace(std::string_view dos_path) override;
  int create(std::string_view dos_path, FileHandle& handle) override;
  int close(FileHandle handle) override;
  int put_in_place(FileHandle handle) override;
  int discard(FileHandle handle) override;
  int read(FileHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
  int write(FileHandle handle, const std::uint8_t* buffer, std::size_t count) override;
  int read_at(FileHandle handle, std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
              std::size_t& got) override;
  int seek(FileHandle handle, std::uint64_t offset) override;
  int length(FileHandle handle, std::uint64_t& bytes) override;
  int remove(std::string_view dos_path) override;
  int rename(std::string_view from, std::string_view to) override;
  int identify(std::string_view dos_path, FileId& id) override;
  int identify(FileHandle handle, FileId& id) override;
  int find_first(std::string_view pattern, std::uint8_t search_attr, FindState& state,
                 FindEntry& entry) override;
  int find_next(FindState& state, FindEntry& entry) override;
  int current_drive() override { return 2; }
  int current_directory(int drive, std::string& directory) override;
  std::string error_reason(int status) const override;
  void begin_step() override;
  void end_step() override;
  void watch_listings(bool on) override;

  // Where a DOS path leads on the host: 0 and the host path (the last
  // component as given when it does not exist: `exists` false), or the
  // status (76, 75 or 64 as above). `depth` counts the host components
  // below the root.
  struct Resolved {
    int error = 0;
    std::filesystem::path host;
    bool exists = false;
    std::size_t depth = 0;
    bool listed_missing = false;  // not there, as the kept listing of its directory says
  };
  // `trust_missing`: within a step, a last component that the kept listing
  // lacks is taken as missing without a look for others' changes (for
  // callers that learn the rest from the host: create, may_replace,
  // identify).
  // `missing_host` false: a last component that does not exist leaves
  // `host` empty (for callers that only ask whether it exists).
  Resolved resolve(std::string_view dos_path, bool trust_missing = false, bool missing_host = true) const;

  // The host name of a DOS path for messages (Platform::host_name); never
  // fails: components that resolve to nothing stay as given.
  std::string host_name(std::string_view dos_path) const;
  // The DOS form of a path as the host user writes it ("/" or "\" between
  // components, "/" first for the root of C:): every existing component by
  // its DOS name, a last component that does not exist (a mask) as given:
  // "My Pictures/*.bmp" -> "MYPICT~1\*.bmp". 0, or 76 when a directory on
  // the way does not exist (75, 64 as for resolve).
  int dos_form(std::string_view path, std::string& dos) const;

  // The listings of the directories this file system has read (for the
  // tests, while no other thread uses the file system).
  DirectoryCache& directories() { return dirs_; }

 private:
  struct Match {
    int error = 0;
    std::string host;  // "" when nothing matches
    bool listed_missing = false;  // nothing, as a kept listing says
  };
  Match match_component(const std::filesystem::path& dir, bool is_root, const std::string& component,
                        bool trust_missing = false, NameKind kind = NameKind::dos) const;
  // resolve for an entry path (platform.h): the directory, then the entry
  // by its host name.
  Resolved resolve_entry(std::string_view dos_directory, std::string_view host_name, bool trust_missing) const;

  struct OpenFile;
  OpenFile* file(FileHandle handle);
  int open_host(const std::filesystem::path& host, OpenMode mode, FileHandle& handle);
  int link_unnamed(OpenFile& f);
  int take_late_name(OpenFile& f);
  FileHandle add(int fd, bool readable, bool writable);  // kNoFile (fd closed) when the table is full
  void erase(FileHandle handle);
  // The program's own changes, told to the kept listings.
  void note_added(const std::filesystem::path& dir, const std::string& name);
  void note_removed(const std::filesystem::path& dir, const std::string& name);
  void note_renamed(const std::filesystem::path& from_dir, const std::string& from,
                    const std::filesystem::path& to_dir, const std::string& to);
  void forget_passed();

  std::filesystem::path root_;
  std::vector<std::string> cwd_;
  std::filesystem::path cwd_host_;  // root_ / cwd_, made once
  // cwd_host_ when the current directory of C: is the process's own working
  // directory (the real machine, started in it), else "": the host calls
  // name what lies in it relative to it (call_path), so that the host need
  // not walk the whole path at each call, and a working directory deeper
  // than PATH_MAX works as it does for every other program.
  std::string process_cwd_;
  void note_process_directory();
  const char* call_path(const std::filesystem::path& host) const;
  std::filesystem::path host_path_of(const std::vector<std::string>& components) const {
    std::filesystem::path path = root_;
    for (const std::string& c : components) path /= c;
    return path;
  }

  // Guards the kept listings (dirs_, and every pointer into them while it is
  // used): shared by the lookups of names in them, held alone by whatever
  // changes them (a reading, a check for others' changes, the program's own
  // changes). Nothing else is shared between threads but the handle table,
  // which is read without a lock, and cwd_dos_, written once under the lock
  // before cwd_dos_known_ says so.
  mutable std::shared_mutex names_mutex_;
  // The DOS form of cwd_, worked out once: every file of a run asks for it.
  std::string cwd_dos_;
  std::atomic<bool> cwd_dos_known_{false};
  // Counts the program's removals and renames: a target that may_replace
  // passed before one of them is checked again by create (the pass itself
  // is kept by the thread whose step it belongs to).
  std::atomic<std::uint64_t> passed_generation_{0};
  // One listing a directory for the run, kept up to date (resolve reads it).
  mutable DirectoryCache dirs_;

  // The open files: handle h is in slot h % kHandleSlots; a slot is taken
  // and given up with one atomic step, and read without a lock, so the
  // reads and writes of different files never wait for each other.
  static constexpr FileHandle kFirstHandle = 5;  // after DOS's own five standard handles
  static constexpr std::size_t kHandleSlots = 4096;
  static constexpr int kTooManyFiles = 75;  // every slot in use
  std::unique_ptr<std::atomic<OpenFile*>[]> handles_ = std::make_unique<std::atomic<OpenFile*>[]>(kHandleSlots);
  std::atomic<FileHandle> next_handle_{kFirstHandle};
  bool unnamed_files_ = true;
};

// The status word of a failed host call (its errno) for the file services;
// remembered with the errno for this thread (error_reason).
int file_error_code(int errno_value);

// Removes the new files that create is still making, in every file system
// of the process. Async-signal-safe: for the handlers of the signals that
// end the program, on any thread. `for_good` (the handlers): no thread
// makes a temporary name any more (create and close then refuse one with
// 75), and those making one are waited for, so that none appears after the
// removal, before the process ends.
void remove_unfinished_files(bool for_good = true);

}  // namespace tavir
