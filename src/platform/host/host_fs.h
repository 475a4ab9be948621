// HostFileSystem: the DOS file services on a POSIX directory tree. One drive,
// C:, whose root C:\ is a host directory ("/" for the real machine, a temp
// dir in tests). Paths are resolved component by component: an exact host
// name first, else the first case-insensitive match in byte order, else a
// short alias (see dos_names.h). Reads and writes go through a buffer per
// open file, so a row-by-row reader or writer costs about one system call
// per buffer, not per row.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavir {

class HostFileSystem : public FileSystem {
 public:
  // `root` stands for C:\ ; `cwd` is the current directory below it as host
  // components (e.g. {"home", "ann"}).
  HostFileSystem(std::filesystem::path root, std::vector<std::string> cwd);
  ~HostFileSystem() override;

  void set_current_directory(std::vector<std::string> cwd) { cwd_ = std::move(cwd); }

  int open(std::string_view dos_path, OpenMode mode, FileHandle& handle) override;
  int create(std::string_view dos_path, FileHandle& handle) override;
  int close(FileHandle handle) override;
  int read(FileHandle handle, std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
  int write(FileHandle handle, const std::uint8_t* buffer, std::size_t count) override;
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

  // Where a DOS path leads on the host: 0 and the host path (the last
  // component as given when it does not exist: `exists` false), or the
  // error (76 for a directory on the way or another drive, 64 for a bad name).
  struct Resolved {
    int error = 0;
    std::filesystem::path host;
    bool exists = false;
  };
  Resolved resolve(std::string_view dos_path) const;

 private:
  struct OpenFile;
  OpenFile* file(FileHandle handle);
  int flush(OpenFile& f);

  std::filesystem::path root_;
  std::vector<std::string> cwd_;
  std::map<FileHandle, std::unique_ptr<OpenFile>> files_;
  FileHandle next_handle_ = 5;
};

}  // namespace tavir
