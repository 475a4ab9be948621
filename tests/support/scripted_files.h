// A file system whose directory search and current directory follow a
// script, for the cases a real directory cannot produce (DOS errors 17 and
// others, entries in a chosen order with chosen attributes, empty names).
// File services are not scripted: they report "file not found".
//
// Example:
//   ScriptedPlatform pc;
//   pc.scripted.find_error = 17;
//   build_file_list(pc, names, count, 1, 0, "*.*", status);  // status 6
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/test/test_platform.h"

namespace tavir::test {

class ScriptedFiles : public FileSystem {
 public:
  // find first fails with find_error when it is not 0; otherwise it
  // delivers `found` in order (error 18 when the script is empty).
  int find_error = 0;
  std::vector<FindEntry> found;
  // What the last find first was asked, and how many searches ran.
  std::string last_pattern;
  std::uint8_t last_search_attr = 0;
  bool last_details = true;  // what the last search asked for (FindState::details)
  int find_first_calls = 0;
  int find_next_calls = 0;

  // current_directory: directory_error when not 0, else `directory` for
  // every drive; current_drive: `drive` (0 = A).
  int directory_error = 0;
  std::string directory = "WORK";
  int drive = 2;

  int open(std::string_view, OpenMode, FileHandle&) override { return 53; }
  int may_replace(std::string_view) override { return 0; }
  int create(std::string_view, FileHandle&) override { return 53; }
  int close(FileHandle) override { return 0; }
  int discard(FileHandle) override { return 0; }
  int read(FileHandle, std::uint8_t*, std::size_t, std::size_t&) override { return 53; }
  int write(FileHandle, const std::uint8_t*, std::size_t) override { return 53; }
  int seek(FileHandle, std::uint64_t) override { return 53; }
  int length(FileHandle, std::uint64_t&) override { return 53; }
  int remove(std::string_view) override { return 53; }
  int rename(std::string_view, std::string_view) override { return 53; }
  int identify(std::string_view, FileId&) override { return 53; }
  int identify(FileHandle, FileId&) override { return 53; }

  int find_first(std::string_view pattern, std::uint8_t search_attr, FindState& state,
                 FindEntry& entry) override {
    ++find_first_calls;
    last_pattern = std::string(pattern);
    last_search_attr = search_attr;
    last_details = state.details;
    if (find_error != 0) return find_error;
    state.matches = found;
    state.next = 0;
    return next_entry(state, entry);
  }
  int find_next(FindState& state, FindEntry& entry) override {
    ++find_next_calls;
    return next_entry(state, entry);
  }

  int current_drive() override { return drive; }
  int current_directory(int, std::string& text) override {
    if (directory_error != 0) return directory_error;
    text = directory;
    return 0;
  }

 private:
  static int next_entry(FindState& state, FindEntry& entry) {
    if (state.next >= state.matches.size()) return 18;
    entry = state.matches[state.next++];
    return 0;
  }
};

// The test machine with its file system replaced by the script.
class ScriptedPlatform : public TestPlatform {
 public:
  ScriptedFiles scripted;
  FileSystem& files() override { return scripted; }
};

}  // namespace tavir::test
