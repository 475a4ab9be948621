// A file system that hands every call to another one and keeps count: the
// position at which each read started, and the opens and closes, so a test
// can say which rows a viewer read.
//
//   CountingPc pc;                       // ScriptedPc with counted files
//   ... run the viewer ...
//   EXPECT_EQ(pc.counted.reads.size(), 2u);
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "support/scripted_pc.h"

namespace tavir::test {

class CountingFiles : public FileSystem {
 public:
  explicit CountingFiles(FileSystem& inner) : inner_(inner) {}

  std::vector<std::uint64_t> reads;  // the file position each read started at
  int opens = 0;
  int closes = 0;

  int open(std::string_view path, OpenMode mode, FileHandle& handle) override {
    const int e = inner_.open(path, mode, handle);
    if (e == 0) ++opens, position_[handle] = 0;
    return e;
  }
  int create(std::string_view path, FileHandle& handle) override { return inner_.create(path, handle); }
  int close(FileHandle handle) override {
    ++closes;
    position_.erase(handle);
    return inner_.close(handle);
  }
  int read(FileHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    reads.push_back(position_[handle]);
    const int e = inner_.read(handle, buffer, count, got);
    position_[handle] += got;
    return e;
  }
  int write(FileHandle handle, const std::uint8_t* buffer, std::size_t count) override {
    return inner_.write(handle, buffer, count);
  }
  int seek(FileHandle handle, std::uint64_t offset) override {
    position_[handle] = offset;
    return inner_.seek(handle, offset);
  }
  int length(FileHandle handle, std::uint64_t& bytes) override { return inner_.length(handle, bytes); }
  int remove(std::string_view path) override { return inner_.remove(path); }
  int rename(std::string_view from, std::string_view to) override { return inner_.rename(from, to); }
  int identify(std::string_view path, FileId& id) override { return inner_.identify(path, id); }
  int identify(FileHandle handle, FileId& id) override { return inner_.identify(handle, id); }
  int find_first(std::string_view pattern, std::uint8_t attr, FindState& state, FindEntry& entry) override {
    return inner_.find_first(pattern, attr, state, entry);
  }
  int find_next(FindState& state, FindEntry& entry) override { return inner_.find_next(state, entry); }
  int current_drive() override { return inner_.current_drive(); }
  int current_directory(int drive, std::string& directory) override {
    return inner_.current_directory(drive, directory);
  }

 private:
  FileSystem& inner_;
  std::map<FileHandle, std::uint64_t> position_;
};

// The scripted machine with its files counted; idle() is counted too (the
// waits of the program pause there, drawing never does).
class CountingPc : public ScriptedPc {
 public:
  CountingFiles counted{TestPlatform::files()};
  int idles = 0;

  FileSystem& files() override { return counted; }
  void idle(double max_seconds) override {
    ++idles;
    if (on_idle) on_idle(*this);
    ScriptedPc::idle(max_seconds);
  }
  std::function<void(CountingPc&)> on_idle;
};

}  // namespace tavir::test
