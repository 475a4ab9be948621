/*
 * Wraps one read handle of the file service and passes each failure code, with a location, to
 * on_runtime_error. The destructor is the exception: it ignores the result of closing.
 */
#include "display/viewer_file.h"

#include "core/program_state.h"
#include "report/runtime_error.h"

namespace tavir {

ViewerFile::ViewerFile(ProgramState& state, const std::string& name) : state_(state) {
  if (int e = state_.pc->files().open(name, OpenMode::read, handle_); e != 0) {
    handle_ = kNoFile;
    on_runtime_error(state_, e, kAtOpenSource);
  }
}

ViewerFile::~ViewerFile() {
  if (handle_ != kNoFile) state_.pc->files().close(handle_);
}

std::uint64_t ViewerFile::length() {
  std::uint64_t bytes = 0;
  if (int e = state_.pc->files().length(handle_, bytes); e != 0) on_runtime_error(state_, e, kAtReadRow);
  return bytes;
}

// Seeks before each read, so calls may come in any order of offsets.
std::size_t ViewerFile::read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  FileSystem& files = state_.pc->files();
  std::size_t got = 0;
  if (int e = files.seek(handle_, offset); e != 0) on_runtime_error(state_, e, kAtReadRow);
  if (int e = files.read(handle_, buffer, count, got); e != 0) on_runtime_error(state_, e, kAtReadRow);
  return got;
}

void ViewerFile::close() {
  if (handle_ == kNoFile) return;
  const FileHandle handle = handle_;
  // Cleared before the close, so neither a second call nor the destructor closes the same handle
  // again, even if the handler unwinds.
  handle_ = kNoFile;
  if (int e = state_.pc->files().close(handle); e != 0) on_runtime_error(state_, e, kAtCloseFile);
}

}  // namespace tavir
