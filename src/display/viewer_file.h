// ViewerFile: the file a viewer reads, under a handle of its own (the
// driver's source and target handles are left alone). It is opened for
// reading when the object is made and closed when it goes, also when the
// program ends through the hot key while it is open.
//
// Failures of the file service end the program through the runtime-error
// handler ("Access or Data error! <code> <location>"): opening at location 1,
// the length and reading at 7, closing at 9. close() reports a failure;
// the destructor closes quietly.
//
// Example:
//   ViewerFile file(state, "C:\\IMG\\A.BMP");
//   std::uint8_t header[54];
//   if (file.length() >= 54) file.read_at(0, header, 54);
//   file.close();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tavir {

struct ProgramState;

class ViewerFile {
 public:
  ViewerFile(ProgramState& state, const std::string& name);
  ~ViewerFile();
  ViewerFile(const ViewerFile&) = delete;
  ViewerFile& operator=(const ViewerFile&) = delete;

  // The exact length in bytes.
  std::uint64_t length();
  // Reads up to `count` bytes from `offset` into `buffer` with one read of
  // the file service; returns how many came (fewer at the end of the file;
  // the rest of `buffer` is left as it was).
  std::size_t read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t count);
  void close();

 private:
  ProgramState& state_;
  FileHandle handle_ = kNoFile;
};

}  // namespace tavir
