// ForwardingFiles: a file service that hands every call to another one, the
// base of the services that change one or two calls and leave the rest to
// the drive (the file dialog's one listing of a directory; the tests' full
// disks, vanishing files and counted reads).
//
// Example:
//   class FullDisk : public ForwardingFiles {
//    public:
//     using ForwardingFiles::ForwardingFiles;
//     int write(FileHandle, const std::uint8_t*, std::size_t) override { return 61; }
//   };
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tavir {

class ForwardingFiles : public FileSystem {
 public:
  explicit ForwardingFiles(FileSystem& inner) : inner_(inner) {}

  int open(std::string_view p, OpenMode m, FileHandle& h) override { return inner_.open(p, m, h); }
  int open_found(std::string_view p, std::string_view host, OpenMode m, FileHandle& h) override {
    return inner_.open_found(p, host, m, h);
  }
  int may_replace(std::string_view p) override { return inner_.may_replace(p); }
  int create(std::string_view p, FileHandle& h) override { return inner_.create(p, h); }
  int close(FileHandle h) override { return inner_.close(h); }
  int put_in_place(FileHandle h) override { return inner_.put_in_place(h); }
  int discard(FileHandle h) override { return inner_.discard(h); }
  int read(FileHandle h, std::uint8_t* b, std::size_t n, std::size_t& got) override {
    return inner_.read(h, b, n, got);
  }
  int write(FileHandle h, const std::uint8_t* b, std::size_t n) override { return inner_.write(h, b, n); }
  int read_at(FileHandle h, std::uint64_t at, std::uint8_t* b, std::size_t n, std::size_t& got) override {
    return inner_.read_at(h, at, b, n, got);
  }
  int seek(FileHandle h, std::uint64_t o) override { return inner_.seek(h, o); }
  int length(FileHandle h, std::uint64_t& n) override { return inner_.length(h, n); }
  int remove(std::string_view p) override { return inner_.remove(p); }
  int rename(std::string_view a, std::string_view b) override { return inner_.rename(a, b); }
  int identify(std::string_view p, FileId& id) override { return inner_.identify(p, id); }
  int identify(FileHandle h, FileId& id) override { return inner_.identify(h, id); }
  int find_first(std::string_view p, std::uint8_t a, FindState& s, FindEntry& e) override {
    return inner_.find_first(p, a, s, e);
  }
  int find_next(FindState& s, FindEntry& e) override { return inner_.find_next(s, e); }
  int current_drive() override { return inner_.current_drive(); }
  int current_directory(int d, std::string& t) override { return inner_.current_directory(d, t); }
  std::string error_reason(int status) const override { return inner_.error_reason(status); }
  void begin_step() override { inner_.begin_step(); }
  void end_step() override { inner_.end_step(); }
  void watch_listings(bool on) override { inner_.watch_listings(on); }

 protected:
  FileSystem& inner_;
};

}  // namespace tavir
