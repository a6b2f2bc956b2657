#pragma once
// Reading files that come from outside: only a regular file is opened (a FIFO, a
// device or a folder is refused at once, never waited on), and its size is
// bounded, so that a file that never ends cannot fill memory.

#include <cstddef>
#include <string>

#include "platform/file_error.h"

namespace platform {

// Far above any list, map or settings file the programs read.
constexpr size_t kMaxTextFileSize = 16 * 1024 * 1024;
constexpr size_t kMaxTextLine = 64 * 1024;

// Opens path for reading by the rules above: never waits for a FIFO's writer,
// refuses anything but a regular file, and a file longer than maxBytes. Returns the
// descriptor (the caller closes it) and the file's length in *size, or -1.
int OpenRegularFile(const std::string& path, size_t maxBytes, FileError* error = nullptr,
                    size_t* size = nullptr);

// Reads the whole file at path into bytes. A missing file fails with number ENOENT.
bool ReadRegularFile(const std::string& path, std::string& bytes, FileError* error = nullptr,
                     size_t maxBytes = kMaxTextFileSize);

// The reason given for a file longer than its bound, and for a line longer than kMaxTextLine.
extern const char* const kFileTooLarge;
extern const char* const kLineTooLong;

}  // namespace platform
