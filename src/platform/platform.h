// The machine as the program sees it: a DOS file system on drive C:, a
// console, a keyboard, a time-of-day clock, a speaker, the video adapter and
// the mouse driver.
//
// Contract
//  - Every service the program logic needs from the host goes through this
//    interface; nothing under src/ outside src/platform includes a host header.
//  - File services speak DOS: paths like C:\WORK\A.BMP or IMG\A.BMP, names
//    case-insensitive, 8.3 names (long host names appear through ~N aliases).
//    They return the program's error codes (0 = done), never end the program:
//      53 file not found           76 path not found (a directory on the way,
//      75 path or file access         or a drive other than C:)
//         error (no permission,    61 disk full
//         a directory)             58 file already exists
//      64 bad file name            62 input past end of file
//  - Directory search returns DOS error numbers instead (2, 3, 5, 15, 18 ...),
//    as find first / find next do.
//  - An entry named by its host name (entry_path): a directory in DOS form,
//    the byte kHostEntry, then the entry's own name on the host, taken
//    whole: every byte of it is a byte of that one name (a "\", a blank, a
//    "*" or "?" is no separator, no blank of a source word, no wild card),
//    matched as the host holds it or, failing that, without regard to case,
//    never by an alias. Every service that takes a path takes it; the
//    targets of a run of several files are named so, after their sources'
//    host names. No host name and no typed path holds the byte 0, so the
//    form is never made by mistake.
//  - Threads: the file services may be called from several threads at once.
//    A handle is used by one thread at a time (it may pass to another, as a
//    target made by a worker passes to the thread that closes it, through
//    something that orders the two, a lock or a queue); reads, writes,
//    seeks and lengths of different handles never wait for each other. Opening,
//    creating, closing, removing and renaming, the name lookups they make,
//    identify and the directory search may run beside them and beside each
//    other; they wait only for each other's use of the kept directory
//    listings. A step (begin_step .. end_step) belongs to the thread that
//    began it. Platform::host_name may be called from any thread; the other
//    services of Platform (console, keys, clock, screen) belong to one
//    thread.
//  - Keys are DOS keys: "" (none), one code-page-866 byte, or "\0" followed
//    by the PC scan code of an extended key.
//
// Two back ends implement it: the real one (POSIX files, the terminal, an SDL2
// window) and the test one (a temp-dir drive, captured console, scripted keys,
// a virtual clock that pauses cost nothing on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavir {

class Vga;
class MouseDriver;

// Thrown by a back end that cannot go on (no window can be opened), after it
// has said why on standard error; the entry point ends the program with
// `status`.
struct PlatformStop {
  int status = 1;
};

// The mark between the directory and the host name of an entry path.
inline constexpr char kHostEntry = '\0';

// The path of the entry `host_name` (one name, as the host holds it) in the
// directory `dos_directory` ("C:\IMG\", "IMG\" or "" for the current
// directory): "C:\IMG\" + kHostEntry + "a\b.dib" names the file a\b.dib in
// C:\IMG, never b.dib in C:\IMG\A.
inline std::string entry_path(std::string_view dos_directory, std::string_view host_name) {
  std::string path(dos_directory);
  path += kHostEntry;
  path += host_name;
  return path;
}

using FileHandle = int;                 // -1 = closed
inline constexpr FileHandle kNoFile = -1;

enum class OpenMode { read, write, read_write };

// DOS directory-entry attribute bits.
inline constexpr std::uint8_t kAttrReadOnly = 1;
inline constexpr std::uint8_t kAttrHidden = 2;
inline constexpr std::uint8_t kAttrSystem = 4;
inline constexpr std::uint8_t kAttrVolume = 8;
inline constexpr std::uint8_t kAttrDirectory = 16;
inline constexpr std::uint8_t kAttrArchive = 32;

struct FindEntry {
  std::string name;        // DOS name as the search returns it: upper case 8.3
  std::uint8_t attr = 0;
  std::uint32_t size = 0;
  std::uint16_t time = 0;  // DOS time word: h * 2048 + m * 32 + s / 2
  std::uint16_t date = 0;  // DOS date word: (y - 1980) * 512 + m * 32 + d
  std::string host_name;   // the entry's own name on the host (UTF-8), for showing it
};

// The directory search's answers for a name that finds nothing: no such
// file (find first), no more files (find first and find next).
inline constexpr int kFindNoFile = 2;
inline constexpr int kFindNoMoreFiles = 18;

// The search area of find first / find next. The caller owns it, so several
// searches can be open at once (the caller's area is never disturbed).
struct FindState {
  // Set before find first: false when the caller takes only the names and
  // the kind of each entry (file, directory, hidden, system), so that the
  // host need not look at every entry: size, time, date and the read-only
  // bit may then be 0.
  bool details = true;
  std::vector<FindEntry> matches;
  std::size_t next = 0;
};

// Identity of a host file (device and inode), for "same file" checks.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file; the position is 0.
  virtual int open(std::string_view dos_path, OpenMode mode, FileHandle& handle) = 0;
  // Opens the file that a directory search found as `dos_path` (its
  // directory and the 8.3 name the search gave it) by the host name the
  // search gave it too (FindEntry::host_name): that entry of the directory,
  // whatever the 8.3 name stands for by now (an alias follows the listing,
  // and a name someone adds meanwhile may take it). As open otherwise; 53
  // when the directory holds no entry of that name any more. A file system
  // without host names of its own (an empty `host_name`) opens `dos_path`.
  virtual int open_found(std::string_view dos_path, std::string_view host_name, OpenMode mode,
                         FileHandle& handle) {
    (void)host_name;
    return open(dos_path, mode, handle);
  }
  // 0 when create may put a new file under the name (none there yet, a file
  // that may be written, a device), else why not: 75 for a read-only file
  // (DOS refuses to delete one), a directory or other special entry.
  virtual int may_replace(std::string_view dos_path) = 0;
  // Creates the file afresh, open for writing. A file is written as a new
  // file beside the name and takes the name (and the mode of the file it
  // replaces) only when close succeeds; until then the old file stays as it
  // was. A device is written in place.
  virtual int create(std::string_view dos_path, FileHandle& handle) = 0;
  virtual int close(FileHandle handle) = 0;
  // Gives a file that create is making its name now, as close would; the
  // handle stays open, and close then only closes it (a file system that
  // keeps listings may learn of the new name only then). A failure is that
  // of close: the new file goes (the handle with it) and the name keeps
  // what it held. A file system that names its new files in close alone
  // does nothing here (0).
  virtual int put_in_place(FileHandle handle) {
    (void)handle;
    return 0;
  }
  // Closes a file without finishing it: a file being made by create is
  // removed, and the name keeps what it held before.
  virtual int discard(FileHandle handle) = 0;
  // Reads up to `count` bytes at the current position; `got` receives how
  // many were read (fewer at the end of the file; the rest of `buffer` is
  // left as it was).
  virtual int read(FileHandle handle, std::uint8_t* buffer, std::size_t count,
                   std::size_t& got) = 0;
  virtual int write(FileHandle handle, const std::uint8_t* buffer, std::size_t count) = 0;
  // Reads up to `count` bytes at `offset`, as seek and read would, but
  // leaving the handle's position alone: several threads may read_at one
  // handle at once (while nothing else uses it). A file system without
  // such reads makes them one at a time.
  virtual int read_at(FileHandle handle, std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
                      std::size_t& got) {
    const std::lock_guard<std::mutex> hold(read_at_lock_);
    if (int e = seek(handle, offset); e != 0) {
      got = 0;
      return e;
    }
    return read(handle, buffer, count, got);
  }
  virtual int seek(FileHandle handle, std::uint64_t offset) = 0;
  virtual int length(FileHandle handle, std::uint64_t& bytes) = 0;
  // Removes a named file; a missing file is error 53.
  virtual int remove(std::string_view dos_path) = 0;
  virtual int rename(std::string_view from, std::string_view to) = 0;
  // The host identity of a named file, or of an open one.
  virtual int identify(std::string_view dos_path, FileId& id) = 0;
  virtual int identify(FileHandle handle, FileId& id) = 0;

  // find first: fills `state` with the entries matching `pattern` (wild cards
  // in its last component; an entry matches by its DOS name or by its host
  // name, platform/text/dos_masks.h) whose attributes are allowed by
  // `search_attr` (ordinary files always; hidden, system, directory only
  // when asked), in directory order, and returns 0, or the DOS error: 2 file
  // not found, 3 path not found, 5 access denied, 15 invalid drive, 18 no
  // more files, 206 a name or path longer than the host takes.
  virtual int find_first(std::string_view pattern, std::uint8_t search_attr,
                         FindState& state, FindEntry& entry) = 0;
  // find next: 0 and the next entry, or 18 when there are no more.
  virtual int find_next(FindState& state, FindEntry& entry) = 0;

  // Current drive: 0 = A, 1 = B, 2 = C.
  virtual int current_drive() = 0;
  // Current directory of a drive (0 = current, 1 = A, ...): the text without
  // drive and leading "\", upper case ("" at the root). Returns 0, or DOS
  // error 15 for a drive that does not exist.
  virtual int current_directory(int drive, std::string& directory) = 0;

  // The operating system's words for the failure behind the last status a
  // file service returned to this thread, when that status is `status`
  // ("Is a directory", "No space left on device"); "" when the status came
  // from a rule of the program's own without such a failure, or when the
  // last status was another.
  virtual std::string error_reason(int status) const {
    (void)status;
    return {};
  }

  // A step: the work on one file (or one check over a list of files). Inside
  // it, a directory is checked for changes made by others at most once, at
  // the first answer that the host would not confirm (a name that is not
  // there, when it is to be opened or searched for; a directory search);
  // a name that is there is taken as it is (opening it asks the host), and
  // so is a missing name that is to be made or compared (creating it looks
  // again when the new file takes its name). The next step sees later
  // changes. Steps may nest (the outermost counts).
  virtual void begin_step() {}
  virtual void end_step() {}

  // Whether the directories whose listings the file system keeps are
  // watched for the changes others make (the host's change notices): on,
  // the default, for a caller that lists the same directories again and
  // again (the interactive mode's dialog). A batch run lists its directory
  // once and turns the watch off before it looks at any directory: the
  // listings then learn of others' changes from the directories' stamps
  // alone, and the host has no watch to tear down when the run ends.
  virtual void watch_listings(bool on) { (void)on; }

 private:
  std::mutex read_at_lock_;  // the reads at an offset of a file system without its own
};

// Holds a step of `files` for its lifetime.
class FileStep {
 public:
  explicit FileStep(FileSystem& files) : files_(files) { files_.begin_step(); }
  ~FileStep() { files_.end_step(); }
  FileStep(const FileStep&) = delete;
  FileStep& operator=(const FileStep&) = delete;

 private:
  FileSystem& files_;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The file services: the only service that the worker threads of a
  // batch run use. Every other call comes from the main thread.
  virtual FileSystem& files() = 0;
  // The emulated adapter and mouse driver (platform/emu): the program draws
  // into them; the back end presents them (a window, or headless).
  virtual Vga& vga() = 0;
  virtual MouseDriver& mouse() = 0;

  // The program's arguments joined by single blanks, "/" read as "\" in
  // every argument after the first (except a "/" that ends the whole line),
  // in the case they were typed. A second argument (the source) with a
  // blank comes in its DOS form where its components exist (HOLIDA~1.BMP,
  // MYPICT~1\*.bmp), and every blank that is left (a mask, a name that is
  // not there) as kPathBlank (platform/text/dos_masks.h), which every file
  // service reads as a blank: the source stays one word. A byte kPathBlank
  // that an argument holds of its own comes twice, and the file services
  // read the pair as that one byte.
  virtual std::string command_line() = 0;
  // The program's arguments after its name, as typed; the options of the
  // Linux edition (--help, --jobs=N ...) are the leading ones. A back end
  // that has only a line (the test back end) gives its blank-separated words.
  virtual std::vector<std::string> arguments() {
    std::vector<std::string> words;
    const std::string line = command_line();
    for (std::size_t at = line.find_first_not_of(' '); at != std::string::npos;) {
      const std::size_t end = line.find(' ', at);
      words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return words;
  }
  // command_line() of the arguments after the first `skipped` (the options):
  // the same rules, counted from the first argument that follows them.
  // 0 gives command_line() itself.
  virtual std::string command_line_after(std::size_t skipped) {
    std::string line = command_line();
    std::size_t at = 0;
    for (std::size_t word = 0; word < skipped && at < line.size(); ++word) {
      at = line.find_first_not_of(' ', at);
      at = at == std::string::npos ? line.size() : line.find(' ', at);
      at = at == std::string::npos ? line.size() : at + 1;
    }
    return line.substr(at);
  }
  // The value of the host's environment variable `name`, "" when it is not
  // set (a back end without an environment has none).
  virtual std::string environment(std::string_view /*name*/) { return {}; }

  // Console (batch mode texts; standard output in the real back end).
  virtual void print(std::string_view text) = 0;       // no line end
  virtual void print_line(std::string_view text) = 0;  // text and a line end
  virtual void cursor_to_column_1() = 0;
  virtual void clear_screen() = 0;
  // Standard error: the text and a line end, after everything printed so far
  // on the console has gone out (so a shared terminal shows them in order).
  virtual void print_error_line(std::string_view text) = 0;
  // True when standard error shows on the console itself (both are one
  // terminal): a text written to both would be seen twice.
  virtual bool errors_on_console() { return false; }
  // At the end of the program: puts out what the console still holds and
  // says why some of its text could not be written (the host's words, "No
  // space left on device"), "" when all of it went out or the console's
  // reader went away (a broken pipe is no error).
  virtual std::string finish_console() { return {}; }
  // A DOS path as the user knows it on the host: every component that names
  // an existing entry by its host name, the rest as given, "/" between them.
  // A path as the user wrote it (relative, or from "\") keeps its form, "."
  // and ".." included ("..\IMG\HOLIDA~1.BMP" -> "../img/holiday photo.bmp");
  // a path from the root of its drive, as the program completes names, is
  // shown from the current directory when it lies below it, else from the
  // root (C:\WORK\IMG\HOLIDA~1.BMP with C:\WORK current -> "img/holiday
  // photo.bmp"); a drive typed before a relative path stays ("c:x.bmp"). A
  // path on another drive comes back as given.
  virtual std::string host_name(std::string_view dos_path) = 0;
  virtual void beep() = 0;
  virtual void tone(int frequency_hz, int ticks) = 0;  // ticks of about 55 ms

  // Keyboard.
  virtual std::string poll_key() = 0;  // without waiting, without echo
  // False when no key can come while the program runs (the real back end
  // reads keys only from a terminal that is both its standard input and
  // output, or from its window): no Esc can stop what the run does.
  virtual bool keys_may_come() { return true; }
  // Waits for one key (the usage screen); returns "" when no key can come.
  virtual std::string wait_key() = 0;
  // BIOS shift state: 16 Scroll Lock, 128 Insert, 8 Alt.
  virtual std::uint8_t shift_state() = 0;
  // True once for every Alt+X pressed since the last call.
  virtual bool take_hot_key() = 0;

  // Clock: monotonic seconds; idle() pauses for at most `max_seconds`
  // (the test back end advances its virtual clock instead).
  virtual double clock_seconds() = 0;
  virtual void idle(double max_seconds) = 0;

  // The CPUs this process may run on (its affinity mask, not the machine's
  // total), at least 1: how many files a batch run works on at once.
  virtual int available_cpus() { return 1; }
  // How many more files this process may hold open at once (its limit of
  // open files less those open now): a bound on the files a batch run
  // works on at once. A large number when the host sets no limit.
  virtual int open_file_room() { return 1 << 20; }
  // True when the console (standard output) is a terminal: a person watches
  // the progress line.
  virtual bool console_is_terminal() { return false; }
  // The columns of the console when it is a terminal that tells them, asked
  // anew at every call (a window resized meanwhile counts); 0 otherwise.
  virtual int console_width() { return 0; }
};

}  // namespace tavir
