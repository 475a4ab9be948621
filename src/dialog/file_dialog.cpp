#include "dialog/file_dialog.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "core/program_state.h"
#include "dialog/directory_listing.h"
#include "dialog/list_select.h"
#include "dialog/shown_path.h"
#include "files/dos_path.h"
#include "files/file_list.h"
#include "platform/text/cp866.h"
#include "platform/text/dos_chars.h"
#include "screen/cut_to_width.h"
#include "screen/edit_line.h"
#include "screen/put_text.h"

namespace tavir {
namespace {

using Opt = DialogOption;

constexpr int kColourOptions = 28;
constexpr int kNoLimit = 127;       // options 21 and 22: every entry
constexpr int kMostEntries = 32767;  // what a 16-bit count holds
// The input line holds any path the host takes: PATH_MAX (4096) bytes with
// the end, so never more characters.
constexpr std::int16_t kLongestPath = 4095;
constexpr int kNameWidth = 12;
constexpr int kListRight = 76;       // list_select: left + width stays within it
constexpr std::int16_t kDirectoryFlags = 0x1310;  // keep the entries with the directory bit
constexpr std::uint8_t kAllAttributes = 0x3f;
constexpr int kMostLookUps = 8;  // chosen entries in a row that vanish

bool has_wild_cards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

std::string without_dot(const std::string& extension) { return extension == "." ? "" : extension; }

// A name (or mask) under the DOS rules: it is then taken in their case and
// form (lower case, the extension cut to three); any other name is a host
// name, taken as typed.
bool is_dos_component(const std::string& component) { return check_name(0, component) != 0; }

// "." and ".." components taken away: the path completed with the current
// directory when it is relative, a final "." or ".." leaving a directory
// (ending in "\"). Paths without such components stay as they are.
std::string without_dot_components(Platform& pc, const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  const std::string drive = path.substr(0, start);
  const std::string rest = path.substr(start);
  bool dotted = false;
  for (std::size_t from = 0;;) {
    const std::size_t end = rest.find('\\', from);
    parts.push_back(rest.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (parts.back() == "." || parts.back() == "..") dotted = true;
    if (end == std::string::npos) break;
    from = end + 1;
  }
  if (!dotted) return path;

  std::string prefix = drive;
  std::vector<std::string> kept;
  if (rest.empty() || rest[0] != '\\') {
    std::string current;
    PathStatus status{};
    const std::int16_t drive_number =
        drive.empty() ? 0 : std::int16_t(ascii_upper(drive.substr(0, 1))[0] - 'A' + 1);
    current_directory(pc, drive_number, current, status);
    if (status != PathStatus::ok) return path;  // the split reports it
    prefix = current.substr(0, 2);
    for (std::size_t from = 3; from < current.size();) {
      const std::size_t end = current.find('\\', from);
      kept.push_back(current.substr(from, end - from));
      from = end + 1;
    }
  }
  const std::string last = parts.back();
  parts.pop_back();
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(part);
    }
  }
  if (last == "..") {
    if (!kept.empty()) kept.pop_back();
  }
  std::string out = prefix + "\\";
  for (const std::string& part : kept) out += part + "\\";
  if (last != "." && last != "..") out += last;
  return out;
}

// A listing failed for another reason than finding nothing.
bool listing_failed(ListStatus status) { return status != ListStatus::no_match && std::int16_t(status) > 0; }

// What a step of the dialog ends with: a status, or nothing when the dialog
// goes on.
using Outcome = std::optional<DialogStatus>;

// One listing of the directory: the files of the mask and the
// subdirectories, merged in the order the list shows them (slot 0 unused),
// and every entry of the directory (host names, kinds) in DOS name order.
struct Listed {
  std::vector<std::string> entries = std::vector<std::string>(1);
  int files = 0;
  int dirs = 0;
  ListStatus file_status = ListStatus::no_match;
  ListStatus dir_status = ListStatus::no_match;
  std::vector<FindEntry> directory;
  int total() const { return int(entries.size()) - 1; }

  // The directory's entry of a DOS name (upper case), or nullptr. Names
  // asked for in order are found next to the one before.
  const FindEntry* entry_of(const std::string& dos_name) const {
    for (std::size_t i = hint; i < directory.size() && i < hint + 4; ++i)
      if (directory[i].name == dos_name) return &directory[(hint = i)];
    const auto it = std::lower_bound(directory.begin(), directory.end(), dos_name,
                                     [](const FindEntry& e, const std::string& name) { return e.name < name; });
    if (it == directory.end() || it->name != dos_name) return nullptr;
    hint = std::size_t(it - directory.begin());
    return &*it;
  }
  mutable std::size_t hint = 0;
};

// The entry of one name, found by the drive's own search.
struct LookUp {
  int error = kFindNoMoreFiles;
  FindEntry entry;
  bool found() const { return error == 0; }
  bool missing() const { return error == kFindNoFile || error == kFindNoMoreFiles; }
};

class Dialog {
 public:
  Dialog(ProgramState& state, std::int16_t kind, std::string& path, std::string& options, std::int16_t& backup,
         std::int16_t& is_new)
      : state_(state), pc_(*state.pc), kind_(kind), path_(path), options_(options), backup_(backup),
        is_new_(is_new) {
    for (std::size_t i = 1; i <= kDialogOptionCount; ++i) option_[i] = std::int8_t(options[i - 1]);
    if (options.size() == kColourOptions) colours_ = options.substr(kDialogOptionCount, 5);
    max_files_ = option(Opt::most_files) == kNoLimit ? kMostEntries : option(Opt::most_files);
    max_dirs_ = option(Opt::most_directories) == kNoLimit ? kMostEntries : option(Opt::most_directories);
  }

  std::int16_t option(Opt o) const { return option_[std::size_t(o)]; }

  // The input line, with the caller's path each time; then the list of what
  // the line names, until a choice, a cancel or a failure.
  DialogStatus run() {
    for (;;) {
      std::string work = path_;
      // Room for any path the host takes, and for the caller's whatever it is.
      const std::int16_t capacity =
          std::int16_t(std::clamp<std::size_t>(utf8_to_cp866(work, '?').size(), kLongestPath, kMostEntries));
      std::int16_t edited = 0;
      edit_host_line(state_, work, option(Opt::input_row), option(Opt::input_column), option(Opt::input_width),
                     capacity, option(Opt::input_fg), option(Opt::input_bg), option(Opt::screen), edited);
      if (edited > 0) return DialogStatus::bad_arguments;
      if (work.empty()) return DialogStatus::cancelled;
      if (const Outcome taken = take_path(work)) return *taken;
      is_new_ = 0;
      found_name_.clear();
      if (const Outcome chosen = list_and_choose(true)) return *chosen;
    }
  }

 private:
  // The typed path as the directory (its DOS form, complete) and the last
  // component: a DOS name or mask in the DOS case, any other name or mask
  // (a host name) as typed.
  Outcome take_path(std::string work) {
    std::replace(work.begin(), work.end(), '/', '\\');
    work = without_dot_components(pc_, work);
    const std::size_t start = name_start(work);
    std::string component = work.substr(start);
    const bool dos_component = is_dos_component(component);
    std::string name, extension;
    PathStatus split{};
    split_path(pc_, dos_directory(work.substr(0, start)) + (dos_component ? component : "X"), dir_, name,
               extension, split);
    if (split == PathStatus::not_run) return DialogStatus::memory;
    if (split != PathStatus::ok) return DialogStatus::bad_path;
    mask_ = dos_component ? name + without_dot(extension) : component;
    return std::nullopt;
  }

  // A directory path in its DOS form: each component that is no DOS name
  // replaced by the DOS name of the directory it names ("My Pictures" ->
  // MYPICT~1), the others as they are.
  std::string dos_directory(const std::string& directory) {
    std::string out;
    std::size_t from = 0;
    if (directory.size() >= 2 && directory[1] == ':') {
      out = directory.substr(0, 2);
      from = 2;
    }
    while (from < directory.size()) {
      const std::size_t end = directory.find('\\', from);
      const std::string part = directory.substr(from, end - from);
      if (!part.empty() && !has_wild_cards(part) && !is_dos_component(part)) {
        const LookUp look = look_up(out + part);
        out += look.found() && (look.entry.attr & kAttrDirectory) != 0 ? look.entry.name : part;
      } else {
        out += part;
      }
      if (end == std::string::npos) break;
      out += '\\';
      from = end + 1;
    }
    return out;
  }

  // The list of the directory and the mask, and what the choice does:
  // "." lists again, ".." goes up (the cursor on the directory left), a
  // directory goes down, a file ends the dialog. Nothing after an Esc in
  // the list (back to the input line).
  Outcome list_and_choose(bool typed) {
    show_field();
    int vanished = 0;
    for (;;) {
      Listed listed;
      if (const Outcome failed = list_files(listed)) return failed;
      if (listed.file_status == ListStatus::no_match && !has_wild_cards(mask_)) {
        // A typed name of a directory (or a path ending in "\") moves there.
        const std::optional<std::string> directory = mask_.empty() ? "" : directory_named(mask_);
        if (typed && directory) {
          typed = false;
          if (const Outcome moved = enter_typed_directory(*directory)) return moved;
          continue;
        }
        return new_name();
      }
      if (listed.files == 0 && listed.dirs == 0) {
        const bool failed = listing_failed(listed.file_status) || listing_failed(listed.dir_status);
        return failed || !has_wild_cards(mask_) ? DialogStatus::bad_path : DialogStatus::bad_name;
      }

      int choice = 1;
      if (listed.files > 1 || listed.dirs > 0) {
        const std::int16_t chosen = show_list(listed);
        if (chosen == 0) return std::nullopt;
        if (chosen < 0) return DialogStatus::list_failed;
        choice = chosen;
      }
      if (const Outcome end = take_choice(listed, choice, vanished)) return end;
      show_field();
    }
  }

  // What the chosen entry does: a file ends the dialog (its status); ".."
  // and a directory change dir_, "." keeps it, a file gone meanwhile lists
  // again (nothing: list again).
  Outcome take_choice(const Listed& listed, int choice, int& vanished) {
    found_name_.clear();
    std::string name = name_field(listed.entries[std::size_t(choice)]);
    name = name.substr(0, name.find(' '));
    if (name == "..") return go_up();
    const LookUp look = look_up(dir_ + name);
    if (!look.found()) {
      // A name the listing keeps showing but the look-up never finds
      // would list again for ever when no list is shown.
      return ++vanished > kMostLookUps ? Outcome(DialogStatus::bad_path) : std::nullopt;
    }
    vanished = 0;
    if ((look.entry.attr & kAttrDirectory) != 0) {
      if (name != ".") dir_ += name + "\\";
      return std::nullopt;
    }
    remembered_position() = std::int16_t(choice);
    if (option(Opt::list_again) != 0) return std::nullopt;
    return file_chosen(name, look.entry);
  }

  // The files of the mask and the subdirectories, from one search of the
  // directory; a failure of the memory reserve as its status.
  Outcome list_files(Listed& listed) {
    // A name without wild cards is looked up first: a new name needs no
    // listing (and may be longer than a listing's mask); a host name is
    // listed under its DOS name.
    std::string mask = mask_;
    if (!has_wild_cards(mask_)) {
      const LookUp look = look_up(dir_ + mask_);
      if (look.missing()) return std::nullopt;
      if (look.found() && !is_dos_component(mask_)) mask = look.entry.name;
    }
    DirectoryListing listing(pc_.files(), dir_);
    // Tables as large as the listings can fill: a name finds one entry.
    const int entries = has_wild_cards(mask_) ? int(listing.entries().size()) + 1 : 2;
    std::vector<std::string> files(std::size_t(std::min(max_files_, entries)) + 1);
    std::int16_t file_count = std::int16_t(files.size() - 1);
    build_file_list(listing, files.data(), file_count, option(Opt::entry_format), listing_flags(), dir_ + mask,
                    listed.file_status);
    if (listed.file_status == ListStatus::not_run) return DialogStatus::memory;
    if (listed.file_status == ListStatus::no_match && !has_wild_cards(mask_)) return std::nullopt;

    std::vector<std::string> dirs;
    std::int16_t dir_count = 0;
    if (option(Opt::directories) != 0 && max_dirs_ > 0) {
      dirs.resize(std::size_t(std::min(max_dirs_, int(listing.entries().size()) + 1)) + 1);
      dir_count = std::int16_t(dirs.size() - 1);
      build_file_list(listing, dirs.data(), dir_count, option(Opt::entry_format), kDirectoryFlags, dir_ + "*.*",
                      listed.dir_status);
      if (listed.dir_status == ListStatus::not_run) return DialogStatus::memory;
    }
    listed.directory = listing.take_entries();
    const auto by_name = [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; };
    if (!std::is_sorted(listed.directory.begin(), listed.directory.end(), by_name))
      std::sort(listed.directory.begin(), listed.directory.end(), by_name);
    drop_hidden(dirs, dir_count, listed);
    merge(files, file_count, dirs, dir_count, listed);
    return std::nullopt;
  }

  // Hidden directories (on the host: names starting with ".") are left out;
  // "." and ".." stay.
  void drop_hidden(std::vector<std::string>& dirs, std::int16_t& count, const Listed& listed) const {
    int kept = 0;
    for (int i = 1; i <= count; ++i) {
      const std::string name = ascii_upper(without_trailing_blanks(name_field(dirs[std::size_t(i)])));
      const FindEntry* entry = listed.entry_of(name);
      if (name != "." && name != ".." && entry != nullptr && (entry->attr & kAttrHidden) != 0) continue;
      if (++kept != i) dirs[std::size_t(kept)] = std::move(dirs[std::size_t(i)]);
    }
    count = std::int16_t(kept);
  }

  // The files and the directories in one table: option 20 negative puts
  // directory i at position i and moves the entry there behind the others.
  void merge(std::vector<std::string>& files, int file_count, std::vector<std::string>& dirs, int dir_count,
             Listed& listed) const {
    const int limit = std::min(kMostEntries, max_files_ + max_dirs_ + 3);
    std::vector<std::string>& out = listed.entries;
    out.resize(std::size_t(file_count) + 1);
    for (int i = 1; i <= file_count; ++i) out[std::size_t(i)] = std::move(files[std::size_t(i)]);
    int merged = 0;
    for (int i = 1; i <= dir_count; ++i) {
      const int p = file_count + i;
      if (p > limit) break;
      out.emplace_back();
      if (option(Opt::directories) < 0) {
        out[std::size_t(p)] = std::move(out[std::size_t(i)]);
        out[std::size_t(i)] = std::move(dirs[std::size_t(i)]);
      } else {
        out[std::size_t(p)] = std::move(dirs[std::size_t(i)]);
      }
      ++merged;
    }
    listed.files = file_count;
    listed.dirs = merged;
  }

  // The list on the screen, from the remembered position (or, after going
  // up, on the directory just left); the widget's result.
  std::int16_t show_list(Listed& listed) {
    const int total = listed.total();
    int start = remembered_position();
    if (start < 1 || start > total) {
      start = 1;
      remembered_position() = 1;
    }
    if (!found_name_.empty())
      for (int i = 1; i <= total; ++i)
        if (name_field(listed.entries[std::size_t(i)]) == found_name_) {
          start = i;
          break;
        }
    add_host_names(listed);
    std::int16_t chosen = 0;
    list_select(state_, listed.entries, std::int16_t(total), option(Opt::list_rows), option(Opt::list_top),
                option(Opt::list_left), option(Opt::after_choice), option(Opt::after_cancel),
                option(Opt::save_background), option(Opt::level), std::int16_t(start), option(Opt::screen),
                colours_, chosen);
    return chosen;
  }

  // The entries as the list shows them: a name that is not the host's own
  // is followed by the host name in code page 866, cut in its middle so
  // that the list stays on the screen. A cut name keeps its end (the last
  // characters and the extension, where names of a series differ) and
  // shows kCutMark where it was cut, so that two names never look alike.
  // The entry's own name field stays as it was (the choice reads it).
  void add_host_names(Listed& listed) const {
    const std::size_t room = std::size_t(std::max(kListRight - std::max<int>(option(Opt::list_left), 0), 0));
    std::string key, host;
    for (std::size_t i = 1; i < listed.entries.size(); ++i) {
      std::string& text = listed.entries[i];
      const FindEntry* entry = listed.entry_of(dos_name_of(text, key));
      if (entry == nullptr || entry->host_name.empty() || same_ignoring_case(entry->host_name, entry->name)) continue;
      if (text.size() + 2 >= room) continue;
      text += "  ";
      host.clear();
      append_cp866(host, entry->host_name, '?');
      cut_to_width(host, room - text.size(), CutKeep::middle);
      text += host;
    }
  }

  // ".." chosen: the parent directory, listed with the cursor on the
  // directory just left.
  Outcome go_up() {
    if (dir_.size() <= 3) return DialogStatus::bad_name;
    std::string parent, last, last_extension;
    PathStatus split{};
    split_path(pc_, dir_.substr(0, dir_.size() - 1), parent, last, last_extension, split);
    if (split == PathStatus::not_run) return DialogStatus::memory;
    if (split != PathStatus::ok) return DialogStatus::bad_name;
    dir_ = parent;
    found_name_ = ascii_upper(last + without_dot(last_extension));
    found_name_.resize(kNameWidth, ' ');
    return std::nullopt;
  }

  // A typed directory (its DOS name, "" for the one listed): listed with
  // the name and extension of the path the dialog was called with.
  Outcome enter_typed_directory(const std::string& directory) {
    if (!directory.empty()) dir_ += ascii_upper(directory) + "\\";
    std::string callers = path_;
    std::replace(callers.begin(), callers.end(), '/', '\\');
    callers = without_dot_components(pc_, callers);
    const std::string component = callers.substr(name_start(callers));
    if (is_dos_component(component)) {
      std::string dir, name, extension;
      PathStatus split{};
      split_path(pc_, component, dir, name, extension, split);
      if (split != PathStatus::ok) return DialogStatus::bad_path;
      mask_ = name + without_dot(extension);
    } else {
      mask_ = component;
    }
    show_field();
    return std::nullopt;
  }

  // A name that matches nothing: a new file under it, as typed (a target
  // only where this user can create it).
  Outcome new_name() {
    if (mask_.empty()) return DialogStatus::bad_name;
    is_new_ = -1;
    const std::string work = dir_ + mask_;
    if (kind_ > 0 && !can_create(work)) return DialogStatus::bad_path;
    return finish(work, mask_.substr(0, mask_.find('.')));
  }

  // A chosen file: its attributes decide.
  DialogStatus file_chosen(const std::string& name, const FindEntry& entry) {
    if (entry.size == 0) backup_ = 0;
    std::string dir, file, extension;
    PathStatus split{};
    split_path(pc_, dir_ + name, dir, file, extension, split);
    if (split == PathStatus::not_run) return DialogStatus::memory;
    if (split != PathStatus::ok) return DialogStatus::bad_path;
    dir_ = dir;
    if ((entry.attr & (kAttrDirectory | kAttrVolume)) != 0) return DialogStatus::bad_attributes;
    if ((entry.attr & kAttrReadOnly) != 0 && option(Opt::refuse_read_only) != 0) return DialogStatus::bad_attributes;
    return finish(dir + file + without_dot(extension), file);
  }

  // The end of a choice: the backup, the chosen path, the remembered
  // positions.
  DialogStatus finish(const std::string& work, const std::string& name) {
    if (backup_ != 0 && kind_ < 0) {
      const std::string bak = dir_ + name + ".bak";
      const LookUp found = look_up(bak);
      if (found.found()) {
        if ((found.entry.attr & (kAttrDirectory | kAttrVolume | kAttrReadOnly)) != 0 || pc_.files().remove(bak) != 0)
          backup_ = 0;
      } else if (!found.missing()) {
        backup_ = 0;
      }
      if (backup_ != 0 && is_new_ == 0 && pc_.files().rename(work, bak) != 0) backup_ = 0;
    }
    path_ = work;
    option_byte(options_, Opt::source_position) = remembered(option(Opt::source_position));
    option_byte(options_, Opt::target_position) = remembered(option(Opt::target_position));
    return DialogStatus::done;
  }

  // A position as one option byte: 1 to 127; larger ones (and any other)
  // come back as 1.
  static char remembered(int position) { return char(position >= 1 && position <= 127 ? position : 1); }

  // The entry of one name, every attribute allowed.
  LookUp look_up(const std::string& path) {
    LookUp out;
    FindState search;
    out.error = pc_.files().find_first(path, kAllAttributes, search, out.entry);
    return out;
  }

  // The DOS name of the directory a component of dir_ names, if it names one.
  std::optional<std::string> directory_named(const std::string& component) {
    const LookUp look = look_up(dir_ + component);
    if (!look.found() || (look.entry.attr & kAttrDirectory) == 0) return std::nullopt;
    return look.entry.name;
  }

  // A new name must be one this user can create: tried by creating it. A
  // name the file listing does not show but that exists (a hidden or system
  // file) is no new name and is never touched.
  bool can_create(const std::string& work) {
    if (!look_up(work).missing()) return false;
    FileHandle handle = kNoFile;
    if (pc_.files().create(work, handle) != 0) return false;
    pc_.files().discard(handle);  // nothing is left under the name
    return true;
  }

  // The DOS name of an entry as the drive spells it (upper case, no
  // blanks), made in `key`.
  const std::string& dos_name_of(const std::string& entry, std::string& key) const {
    const std::size_t from = option(Opt::entry_format) == 1 ? 0 : 1;
    key = without_trailing_blanks(std::string_view(entry).substr(std::min(from, entry.size()), kNameWidth));
    for (char& c : key) c = ascii_upper(c);
    return key;
  }

  // The 12-character name of an entry: the entry itself (format 1) or its
  // characters 2 to 13.
  std::string name_field(const std::string& entry) const {
    std::string name = option(Opt::entry_format) == 1 ? entry.substr(0, kNameWidth) : entry.substr(1, kNameWidth);
    name.resize(kNameWidth, ' ');
    return name;
  }

  // The input field cleared, with the end of the directory and the mask
  // listed, as the user knows them (the directory by its host names): the
  // last characters in code page 866, one cell each, as the line editor
  // shows the end of a long line.
  void show_field() {
    const std::size_t width = std::size_t(std::abs(option(Opt::input_width)));
    const std::int16_t row = option(Opt::input_row), column = option(Opt::input_column);
    const std::int16_t fg = std::int16_t(option(Opt::input_fg) % 16);
    const std::string cells = utf8_to_cp866(shown_path(pc_, dir_) + mask_, '?');
    put_text(state_, std::string(width, ' '), row, column, fg, option(Opt::input_bg), option(Opt::screen),
             state_.text_status);
    put_text(state_, cells.size() > width ? cells.substr(cells.size() - width) : cells, row, column, fg,
             option(Opt::input_bg), option(Opt::screen), state_.text_status);
  }

  // The remembered list position of this kind of dialog.
  std::int16_t& remembered_position() {
    return option_[std::size_t(kind_ < 0 ? Opt::source_position : Opt::target_position)];
  }
  // The attribute flags of the file listing, from their two option bytes.
  std::int16_t listing_flags() const {
    return std::int16_t((option(Opt::flags_low) & 255) | ((option(Opt::flags_high) & 255) << 8));
  }

  ProgramState& state_;
  Platform& pc_;
  std::int16_t kind_;
  std::string& path_;
  std::string& options_;
  std::int16_t& backup_;
  std::int16_t& is_new_;
  std::array<std::int16_t, kDialogOptionCount + 1> option_{};
  std::string colours_;
  int max_files_ = 0;
  int max_dirs_ = 0;
  std::string dir_;          // the directory listed, DOS form: "C:\WORK\"
  std::string mask_;         // the name or mask listed in it
  std::string found_name_;   // after going up: the directory left, 12 characters
};

}  // namespace

void file_dialog(ProgramState& state, std::int16_t kind, std::string& path, std::string& options,
                 std::int16_t& backup, std::int16_t& is_new, DialogStatus& status) {
  is_new = 0;
  if (kind == 0 || options.size() < kDialogOptionCount) {
    status = DialogStatus::bad_arguments;
    return;
  }
  Dialog dialog(state, kind, path, options, backup, is_new);
  if (dialog.option(Opt::most_files) < 1 || dialog.option(Opt::most_directories) < 0) {
    status = DialogStatus::bad_arguments;
    return;
  }
  status = dialog.run();
}

}  // namespace tavir
