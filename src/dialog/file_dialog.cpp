#include "dialog/file_dialog.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/program_state.h"
#include "dialog/directory_listing.h"
#include "dialog/list_select.h"
#include "files/dos_path.h"
#include "files/file_list.h"
#include "platform/text/cp866.h"
#include "platform/text/dos_chars.h"
#include "screen/edit_line.h"
#include "screen/put_text.h"

namespace tavir {
namespace {

constexpr int kColourOptions = 28;
constexpr int kNoLimit = 127;       // options 21 and 22: every entry
constexpr int kMostEntries = 32767;  // what a 16-bit count holds
constexpr int kLongestPath = 127;    // the longest mask a listing takes
constexpr int kNameWidth = 12;
constexpr int kListRight = 76;       // list_select: left + width stays within it
constexpr std::int16_t kDirectoryFlags = 0x1310;  // keep the entries with the directory bit
constexpr std::int16_t kAllAttributes = 0x3f;
constexpr std::int16_t kAttributeFormat = 3;
constexpr std::size_t kAttributeColumn = 14;  // 0-based: "│" name "│" then 6 letters
constexpr std::size_t kSizeColumn = 21;
constexpr int kMostLookUps = 8;  // chosen entries in a row that vanish

bool has_wild_cards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

std::string without_dot(const std::string& extension) { return extension == "." ? "" : extension; }

std::string trimmed(std::string text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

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
bool listing_failed(ListStatus status) {
  return status != ListStatus::no_match && std::int16_t(status) > 0;
}

// What a step of the dialog ends with: a status, or nothing to go on (back
// to the input line, or list again).
using Outcome = std::optional<DialogStatus>;

using Opt = DialogOption;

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

  DialogStatus run() {
    for (;;) {
      // Step 2: the input line, with the caller's path each time.
      std::string work = path_;
      std::int16_t edited = 0;
      edit_long_line(state_, work, option(Opt::input_row), option(Opt::input_column), option(Opt::input_width),
                     kLongestPath, option(Opt::input_fg), option(Opt::input_bg), option(Opt::screen), edited);
      if (edited > 0) return edited == 3 ? DialogStatus::bad_path : DialogStatus::bad_arguments;
      if (work.empty()) return DialogStatus::cancelled;
      std::replace(work.begin(), work.end(), '/', '\\');
      work = without_dot_components(pc_, work);

      // Step 3: the mask's directory, name and extension.
      PathStatus split{};
      split_path(pc_, work, dir_, mask_name_, mask_extension_, split);
      if (split == PathStatus::bad_name && kind_ > 0) {
        if (const Outcome taken = host_named_target(work)) return *taken;
      }
      if (split == PathStatus::not_run) return DialogStatus::memory;
      if (split != PathStatus::ok) return DialogStatus::bad_path;
      is_new_ = 0;
      found_name_.clear();
      if (const Outcome result = list_and_choose(true)) return *result;
    }
  }

 private:
  struct HostEntry {
    std::string name;
    std::uint8_t attr = 0;
  };

  // Steps 4 to 13, from the directory and mask of the edited path; returns
  // the status, or nothing after an Esc in the list (back to the line).
  Outcome list_and_choose(bool typed) {
    std::string work = dir_ + mask_name_ + without_dot(mask_extension_);
    show_field(work);
    int failed_look_ups = 0;
    for (;;) {
      // The files, the subdirectories and the host names from one search.
      DirectoryListing listing(pc_.files(), dir_);
      // Tables as large as the listings can fill: a name finds one entry.
      const int most_files =
          std::min(max_files_, has_wild_cards(work) ? int(listing.entries().size()) + 1 : 2);
      std::vector<std::string> files(std::size_t(most_files) + 1);
      std::int16_t file_count = std::int16_t(most_files);
      ListStatus file_status{};
      build_file_list(listing, files.data(), file_count, option(Opt::entry_format), listing_flags(), work,
                      file_status);
      if (file_status == ListStatus::not_run) return DialogStatus::memory;

      if (file_status == ListStatus::no_match && !has_wild_cards(work)) {
        const std::string component = mask_name_ + without_dot(mask_extension_);
        // A typed name of a directory (or a path ending in "\") moves there.
        if (typed && (component.empty() || names_directory(component))) {
          if (!component.empty()) dir_ += ascii_upper(component) + "\\";
          typed = false;
          if (!take_callers_mask()) return DialogStatus::bad_path;
          work = dir_ + mask_name_ + without_dot(mask_extension_);
          show_field(work);
          continue;
        }
        if (component.empty()) return DialogStatus::bad_name;
        is_new_ = -1;
        if (kind_ > 0 && !can_create(work)) return DialogStatus::bad_path;
        return finish(work, mask_name_);
      }

      std::vector<std::string> dirs;
      std::int16_t dir_count = 0;
      ListStatus dir_status = ListStatus::no_match;
      if (option(Opt::directories) != 0 && max_dirs_ > 0) {
        const int most_dirs = std::min(max_dirs_, int(listing.entries().size()) + 1);
        dirs.resize(std::size_t(most_dirs) + 1);
        dir_count = std::int16_t(most_dirs);
        build_file_list(listing, dirs.data(), dir_count, option(Opt::entry_format), kDirectoryFlags, dir_ + "*.*",
                        dir_status);
        if (dir_status == ListStatus::not_run) return DialogStatus::memory;
      }
      const std::unordered_map<std::string, HostEntry> host = host_entries(listing);
      drop_hidden(dirs, dir_count, host);

      if (file_count == 0 && dir_count == 0) {
        const bool failed = listing_failed(file_status) || listing_failed(dir_status);
        if (failed || !has_wild_cards(work)) return DialogStatus::bad_path;
        return DialogStatus::bad_name;
      }

      // Step 8: the merged list, or the one file.
      std::vector<std::string> entries = merged(files, file_count, dirs, dir_count);
      const int total = int(entries.size()) - 1;
      int choice = 1;
      if (file_count > 1 || dir_count > 0) {
        int start = remembered_position();
        if (start < 1 || start > total) {
          start = 1;
          remembered_position() = 1;
        }
        if (!found_name_.empty())
          for (int i = 1; i <= total; ++i)
            if (name_field(entries[std::size_t(i)]) == found_name_) {
              start = i;
              break;
            }
        const std::vector<std::string> shown = with_host_names(entries, host);
        std::int16_t chosen = 0;
        list_select(state_, shown, std::int16_t(total), option(Opt::list_rows), option(Opt::list_top),
                    option(Opt::list_left), option(Opt::after_choice), option(Opt::after_cancel),
                    option(Opt::save_background), option(Opt::level), std::int16_t(start), option(Opt::screen),
                    colours_, chosen);
        if (chosen == 0) return std::nullopt;
        if (chosen < 0) return DialogStatus::memory;
        choice = chosen;
      }

      // Step 9: the chosen name, up to its first blank.
      found_name_.clear();
      std::string name = name_field(entries[std::size_t(choice)]);
      name = name.substr(0, name.find(' '));

      if (name == "..") {
        if (dir_.size() <= 3) return DialogStatus::bad_name;
        std::string parent, last, last_extension;
        PathStatus split{};
        split_path(pc_, dir_.substr(0, dir_.size() - 1), parent, last, last_extension, split);
        if (split == PathStatus::not_run) return DialogStatus::memory;
        if (split != PathStatus::ok) return DialogStatus::bad_name;
        dir_ = parent;
        found_name_ = ascii_upper(last + without_dot(last_extension));
        found_name_.resize(kNameWidth, ' ');
      } else {
        std::string entry;
        const ListStatus looked = look_up(dir_ + name, entry);
        if (looked == ListStatus::not_run) return DialogStatus::memory;
        if (!found_entries(looked)) {  // gone: list again
          // A name the listing keeps showing but the look-up never finds
          // would list again for ever when no list is shown.
          if (++failed_look_ups > kMostLookUps) return DialogStatus::bad_path;
          continue;
        }
        failed_look_ups = 0;
        if (entry[kAttributeColumn + 1] != 'P') {
          if (const Outcome result = file_chosen(name, entry, choice, work)) return result;
          continue;
        }
        if (name != ".") dir_ += name + "\\";
      }
      // Step 11: the new directory with the same mask.
      work = dir_ + mask_name_ + without_dot(mask_extension_);
      show_field(work);
    }
  }

  // Step 13; nothing here means "list again" (option 19).
  Outcome file_chosen(const std::string& name, const std::string& entry, int choice, std::string& work) {
    remembered_position() = std::int16_t(choice);
    if (option(Opt::list_again) != 0) return std::nullopt;
    if (std::atol(entry.substr(kSizeColumn, 9).c_str()) == 0) backup_ = 0;
    std::string dir, file, extension;
    PathStatus split{};
    split_path(pc_, dir_ + name, dir, file, extension, split);
    if (split == PathStatus::not_run) return DialogStatus::memory;
    if (split != PathStatus::ok) return DialogStatus::bad_path;
    dir_ = dir;
    work = dir + file + without_dot(extension);
    const std::string attributes = entry.substr(kAttributeColumn, 6);
    if (attributes[1] == 'P' || attributes[2] == 'M') return DialogStatus::bad_attributes;
    if (attributes[5] == 'R' && option(Opt::refuse_read_only) != 0) return DialogStatus::bad_attributes;
    return finish(work, file);
  }

  // Step 12: the backup, the chosen path, the remembered positions.
  DialogStatus finish(const std::string& work, const std::string& name) {
    if (backup_ != 0 && kind_ < 0) {
      const std::string bak = dir_ + name + ".bak";
      std::string entry;
      const ListStatus found = look_up(bak, entry);
      if (found == ListStatus::not_run) return DialogStatus::memory;
      if (found_entries(found)) {
        const std::string attributes = entry.substr(kAttributeColumn, 6);
        if (attributes[1] == 'P' || attributes[2] == 'M' || attributes[5] == 'R' ||
            pc_.files().remove(bak) != 0)
          backup_ = 0;
      } else if (found != ListStatus::no_match) {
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

  // The entry of one name with its attributes (format 3).
  ListStatus look_up(const std::string& mask, std::string& entry) {
    std::vector<std::string> found(3);
    std::int16_t count = 2;
    ListStatus status{};
    build_file_list(pc_, found.data(), count, kAttributeFormat, kAllAttributes, mask, status);
    if (count >= 1) entry = found[1];
    return status;
  }

  bool names_directory(const std::string& component) {
    std::string entry;
    return found_entries(look_up(dir_ + component, entry)) && entry[kAttributeColumn + 1] == 'P';
  }

  // After moving into a typed directory: the name and extension of the
  // path the dialog was called with.
  bool take_callers_mask() {
    std::string dir;
    PathStatus split{};
    split_path(pc_, without_dot_components(pc_, path_), dir, mask_name_, mask_extension_, split);
    return split == PathStatus::ok;
  }

  // A target under a host name that is no 8.3 name ("holiday photo.dib",
  // "фото.dib", as the menu proposes for a long-named source): taken as it
  // stands, without a list, in a directory that splits. A new name must be
  // one this user can create; an existing file one that may be replaced
  // (else "Bad file attributes"). Nothing when the text is no such name.
  Outcome host_named_target(const std::string& work) {
    const std::size_t slash = work.rfind('\\');
    if (slash == std::string::npos) return std::nullopt;
    const std::string name = work.substr(slash + 1);
    if (name.empty() || has_wild_cards(name)) return std::nullopt;
    std::string dir, file, extension;
    PathStatus split{};
    split_path(pc_, work.substr(0, slash + 1) + "X", dir, file, extension, split);
    if (split != PathStatus::ok) return std::nullopt;
    dir_ = dir;
    const std::string target = dir + name;
    FileId id;
    is_new_ = pc_.files().identify(target, id) == 0 ? 0 : -1;
    if (is_new_ == 0) {
      if (pc_.files().may_replace(target) != 0) return DialogStatus::bad_attributes;
    } else {
      FileHandle handle = kNoFile;
      if (pc_.files().create(target, handle) != 0) return DialogStatus::bad_path;
      pc_.files().discard(handle);
    }
    return finish(target, name);
  }

  // A new name must be one this user can create: tried by creating it. A
  // name the file listing does not show but that exists (a hidden or system
  // file) is no new name and is never touched.
  bool can_create(const std::string& work) {
    std::string entry;
    if (look_up(work, entry) != ListStatus::no_match) return false;
    FileHandle handle = kNoFile;
    if (pc_.files().create(work, handle) != 0) return false;
    pc_.files().discard(handle);  // nothing is left under the name
    return true;
  }

  // The host names and attributes of the directory's entries, by DOS name.
  static std::unordered_map<std::string, HostEntry> host_entries(DirectoryListing& listing) {
    std::unordered_map<std::string, HostEntry> out;
    for (const FindEntry& entry : listing.entries())
      out.emplace(ascii_upper(entry.name), HostEntry{entry.host_name, entry.attr});
    return out;
  }

  // Hidden directories (on the host: names starting with ".") are left out;
  // "." and ".." stay.
  void drop_hidden(std::vector<std::string>& dirs, std::int16_t& count,
                   const std::unordered_map<std::string, HostEntry>& host) const {
    int kept = 0;
    for (int i = 1; i <= count; ++i) {
      const std::string name = ascii_upper(trimmed(name_field(dirs[std::size_t(i)])));
      const auto it = host.find(name);
      if (name != "." && name != ".." && it != host.end() && (it->second.attr & kAttrHidden) != 0) continue;
      if (++kept != i) dirs[std::size_t(kept)] = std::move(dirs[std::size_t(i)]);
    }
    count = std::int16_t(kept);
  }

  // The files and the directories in one table: option 20 negative puts
  // directory i at position i and moves the entry there behind the others.
  std::vector<std::string> merged(std::vector<std::string>& files, int file_count, std::vector<std::string>& dirs,
                                  int dir_count) const {
    const int limit = std::min(kMostEntries, max_files_ + max_dirs_ + 3);
    std::vector<std::string> out(std::size_t(file_count) + 1);
    for (int i = 1; i <= file_count; ++i) out[std::size_t(i)] = std::move(files[std::size_t(i)]);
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
    }
    return out;
  }

  // The entries as the list shows them: a name that is not the host's own
  // is followed by the host name, cut so that the list stays on the screen.
  std::vector<std::string> with_host_names(const std::vector<std::string>& entries,
                                           const std::unordered_map<std::string, HostEntry>& host) const {
    std::vector<std::string> shown(entries);
    const std::size_t room = std::size_t(std::max(kListRight - std::max<int>(option(Opt::list_left), 0), 0));
    for (std::size_t i = 1; i < shown.size(); ++i) {
      const auto it = host.find(ascii_upper(trimmed(name_field(shown[i]))));
      if (it == host.end() || it->second.name.empty() || ascii_upper(it->second.name) == it->first) continue;
      std::string& text = shown[i];
      if (text.size() + 2 >= room) continue;
      text += "  " + utf8_to_cp866(it->second.name, '?');
      if (text.size() > room) text.resize(room);
    }
    return shown;
  }

  // The 12-character name of an entry: the entry itself (format 1) or its
  // characters 2 to 13.
  std::string name_field(const std::string& entry) const {
    std::string name = option(Opt::entry_format) == 1 ? entry.substr(0, kNameWidth) : entry.substr(1, kNameWidth);
    name.resize(kNameWidth, ' ');
    return name;
  }

  // The input field cleared, with the rightmost part of `work`.
  void show_field(const std::string& work) {
    const std::size_t width = std::size_t(std::abs(option(Opt::input_width)));
    const std::int16_t row = option(Opt::input_row), column = option(Opt::input_column);
    const std::int16_t fg = std::int16_t(option(Opt::input_fg) % 16);
    put_text(state_, std::string(width, ' '), row, column, fg, option(Opt::input_bg), option(Opt::screen),
             state_.text_status);
    put_text(state_, work.size() > width ? work.substr(work.size() - width) : work, row, column, fg,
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
  std::string dir_;
  std::string mask_name_;
  std::string mask_extension_;
  std::string found_name_;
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
