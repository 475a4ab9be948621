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

#include "support/forwarding_files.h"
#include "support/scripted_pc.h"

namespace tavir::test {

class CountingFiles : public ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;

  std::vector<std::uint64_t> reads;  // the file position each read started at
  int opens = 0;
  int closes = 0;

  int open(std::string_view path, OpenMode mode, FileHandle& handle) override {
    return counted(inner_.open(path, mode, handle), handle);
  }
  int open_found(std::string_view path, std::string_view host, OpenMode mode, FileHandle& handle) override {
    return counted(inner_.open_found(path, host, mode, handle), handle);
  }
  int close(FileHandle handle) override {
    ++closes;
    position_.erase(handle);
    return inner_.close(handle);
  }
  int discard(FileHandle handle) override {
    ++closes;
    position_.erase(handle);
    return inner_.discard(handle);
  }
  int read(FileHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    reads.push_back(position_[handle]);
    const int e = inner_.read(handle, buffer, count, got);
    position_[handle] += got;
    return e;
  }
  int seek(FileHandle handle, std::uint64_t offset) override {
    position_[handle] = offset;
    return inner_.seek(handle, offset);
  }

 private:
  int counted(int e, FileHandle handle) {
    if (e == 0) ++opens, position_[handle] = 0;
    return e;
  }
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
