// File helpers and the whole-file advisory lock.
#pragma once

#include <string>

namespace quorvane::base {

// Whole file as bytes. Throws std::runtime_error "{path}: cannot read: {reason}".
std::string read_file(const std::string& path);
// Writes the whole file, replacing it. Throws std::runtime_error on failure.
void write_file(const std::string& path, const std::string& data);

// Holds an exclusive advisory lock on a whole file (created when missing) for
// its lifetime; blocks until the lock is granted. Throws std::runtime_error
// when the file cannot be opened or locked.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace quorvane::base
